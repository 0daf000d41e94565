// A Graphics Output protocol with a list of modes. QueryMode hands out a new
// pool block per call, as firmware does (the caller frees it); SetMode
// switches the current mode. Every call is recorded; a mode's query can be
// made to fail. Blt is not simulated (EFI_UNSUPPORTED, noted).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/host/HostFirmware.h"
#include "platform/host/doubles/DoubleSupport.h"

namespace host {

class GraphicsOutputDouble {
 public:
  struct Mode {
    uint32_t Width;
    uint32_t Height;
    EFI_GRAPHICS_PIXEL_FORMAT Format = PixelBlueGreenRedReserved8BitPerColor;
  };
  explicit GraphicsOutputDouble(std::vector<Mode> Modes, uint32_t CurrentMode = 0);
  ~GraphicsOutputDouble();
  GraphicsOutputDouble(const GraphicsOutputDouble &) = delete;
  GraphicsOutputDouble &operator=(const GraphicsOutputDouble &) = delete;

  EFI_GRAPHICS_OUTPUT_PROTOCOL *Protocol() { return &Table_.Protocol; }
  // Installs the protocol on Handle, by default the console-output handle.
  EFI_HANDLE Install(HostFirmware &Firmware, EFI_HANDLE Handle = nullptr);

  // QueryMode of ModeNumber answers Status (EFI_SUCCESS clears it).
  void FailQueryMode(uint32_t ModeNumber, EFI_STATUS Status);
  // SetMode answers Status without switching (EFI_SUCCESS clears it).
  void FailSetMode(EFI_STATUS Status);

  uint32_t CurrentMode() const { return ModeData_.Mode; }
  struct QueryCall {
    uint32_t ModeNumber;
    EFI_STATUS Status;
    const void *Info;        // the block handed out, null on failure
  };
  std::vector<QueryCall> QueryCalls() const { return Queries_; }
  std::vector<uint32_t> SetModeCalls() const { return SetModes_; }

 private:
  struct Table {
    EFI_GRAPHICS_OUTPUT_PROTOCOL Protocol;
    GraphicsOutputDouble *Owner;
  };
  static GraphicsOutputDouble *OwnerOf(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, const char *Operation);
  static EFI_STATUS EFIAPI QueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber, UINTN *SizeOfInfo,
                                     EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info);
  static EFI_STATUS EFIAPI SetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber);
  static EFI_STATUS EFIAPI Blt(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer,
                               EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation, UINTN SourceX, UINTN SourceY,
                               UINTN DestinationX, UINTN DestinationY, UINTN Width, UINTN Height, UINTN Delta);
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION InfoOf(uint32_t ModeNumber) const;

  Table Table_{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE ModeData_{};
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION CurrentInfo_{};
  std::vector<Mode> Modes_;
  std::map<uint32_t, EFI_STATUS> QueryFailures_;
  EFI_STATUS SetModeFailure_ = EFI_SUCCESS;
  std::vector<QueryCall> Queries_;
  std::vector<uint32_t> SetModes_;
  Installation Installed_;
};

}  // namespace host

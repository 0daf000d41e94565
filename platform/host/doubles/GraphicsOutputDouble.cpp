#include "platform/host/doubles/GraphicsOutputDouble.h"

#include <cstring>
#include <set>

#include "platform/host/OutsideCalls.h"
#include "platform/host/doubles/DoubleSupport.h"

namespace host {

namespace {
// Addresses of the tables whose objects exist, so that OwnerOf can reject a stale or foreign
// pointer without reading through it.
std::set<const void *> &LiveTables() {
  static std::set<const void *> Tables;
  return Tables;
}
}  // namespace

GraphicsOutputDouble::GraphicsOutputDouble(std::vector<Mode> Modes, uint32_t CurrentMode) : Modes_(std::move(Modes)) {
  Table_.Protocol.QueryMode = QueryMode;
  Table_.Protocol.SetMode = SetMode;
  Table_.Protocol.Blt = Blt;
  HOST_OUTSIDE_CALL(Table_.Protocol, EFI_GRAPHICS_OUTPUT_PROTOCOL, QueryMode);
  HOST_OUTSIDE_CALL(Table_.Protocol, EFI_GRAPHICS_OUTPUT_PROTOCOL, SetMode);
  HOST_OUTSIDE_CALL(Table_.Protocol, EFI_GRAPHICS_OUTPUT_PROTOCOL, Blt);
  Table_.Protocol.Mode = &ModeData_;
  Table_.Owner = this;
  ModeData_.MaxMode = static_cast<uint32_t>(Modes_.size());
  ModeData_.Mode = CurrentMode;
  ModeData_.Info = &CurrentInfo_;
  ModeData_.SizeOfInfo = sizeof(CurrentInfo_);
  if (CurrentMode < Modes_.size()) CurrentInfo_ = InfoOf(CurrentMode);
  LiveTables().insert(&Table_);
}

GraphicsOutputDouble::~GraphicsOutputDouble() { LiveTables().erase(&Table_); }

EFI_HANDLE GraphicsOutputDouble::Install(HostFirmware &Firmware, EFI_HANDLE Handle) {
  return Installed_.Install(Firmware, EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, &Table_.Protocol,
                            Handle != nullptr ? Handle : Firmware.ConsoleOutHandle());
}

void GraphicsOutputDouble::FailQueryMode(uint32_t ModeNumber, EFI_STATUS Status) {
  if (Status == EFI_SUCCESS)
    QueryFailures_.erase(ModeNumber);
  else
    QueryFailures_[ModeNumber] = Status;
}

void GraphicsOutputDouble::FailSetMode(EFI_STATUS Status) { SetModeFailure_ = Status; }

// Does no range check: the caller must ensure ModeNumber is below Modes_.size().
EFI_GRAPHICS_OUTPUT_MODE_INFORMATION GraphicsOutputDouble::InfoOf(uint32_t ModeNumber) const {
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION Info{};
  const Mode &M = Modes_[ModeNumber];
  Info.Version = 0;
  Info.HorizontalResolution = M.Width;
  Info.VerticalResolution = M.Height;
  Info.PixelFormat = M.Format;
  // Scan lines have no padding: a mode 1920 wide reports 1920 pixels per line.
  Info.PixelsPerScanLine = M.Width;
  return Info;
}

GraphicsOutputDouble *GraphicsOutputDouble::OwnerOf(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, const char *Operation) {
  if (This == nullptr || LiveTables().count(This) == 0) {
    DoubleError("Graphics Output %s called with a This that is not a live interface (%p)", Operation,
                static_cast<void *>(This));
    return nullptr;
  }
  // Protocol is the first member of Table, so both share one address and the cast reaches Owner.
  return reinterpret_cast<Table *>(This)->Owner;
}

EFI_STATUS EFIAPI GraphicsOutputDouble::QueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber, UINTN *SizeOfInfo,
                                                  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info) {
  GraphicsOutputDouble *Self = OwnerOf(This, "QueryMode");
  if (Self == nullptr) return EFI_INVALID_PARAMETER;
  QueryCall Call{ModeNumber, EFI_SUCCESS, nullptr};
  auto Failure = Self->QueryFailures_.find(ModeNumber);
  // A bad argument wins over a scripted failure, and the range check is what keeps InfoOf within
  // the list. On failure the caller's outputs stay untouched.
  if (SizeOfInfo == nullptr || Info == nullptr || ModeNumber >= Self->ModeData_.MaxMode) {
    Call.Status = EFI_INVALID_PARAMETER;
  } else if (Failure != Self->QueryFailures_.end()) {
    Call.Status = Failure->second;
  } else {
    auto *Block = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *>(DoubleAllocatePool(sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION)));
    if (Block == nullptr) {
      Call.Status = EFI_OUT_OF_RESOURCES;
    } else {
      *Block = Self->InfoOf(ModeNumber);
      *SizeOfInfo = sizeof(*Block);
      *Info = Block;
      Call.Info = Block;
    }
  }
  Self->Queries_.push_back(Call);
  return Call.Status;
}

EFI_STATUS EFIAPI GraphicsOutputDouble::SetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber) {
  GraphicsOutputDouble *Self = OwnerOf(This, "SetMode");
  if (Self == nullptr) return EFI_INVALID_PARAMETER;
  // Recorded before the checks, so refused switches appear too.
  Self->SetModes_.push_back(ModeNumber);
  if (ModeNumber >= Self->ModeData_.MaxMode) return EFI_UNSUPPORTED;
  if (Self->SetModeFailure_ != EFI_SUCCESS) return Self->SetModeFailure_;
  Self->ModeData_.Mode = ModeNumber;
  Self->CurrentInfo_ = Self->InfoOf(ModeNumber);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GraphicsOutputDouble::Blt(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *, EFI_GRAPHICS_OUTPUT_BLT_OPERATION,
                                            UINTN, UINTN, UINTN, UINTN, UINTN, UINTN, UINTN) {
  if (OwnerOf(This, "Blt") == nullptr) return EFI_INVALID_PARAMETER;
  DoubleUnsupported("GraphicsOutput.Blt");
  return EFI_UNSUPPORTED;
}

}  // namespace host

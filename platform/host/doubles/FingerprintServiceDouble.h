// Double of FingerprintService (contracts/FingerprintService.h). Each
// Capture call plays one scripted pass: the progress reports it makes
// (pictures handed over as fresh pool blocks of the firmware, which the
// callback takes over), then the capture results it writes through the
// slots and the status it answers. A report the callback answers with
// EFI_ABORTED ends the reports of that pass, as the real component stops
// capturing when asked.
//
// A capture that replaces one still in the slots wipes and releases the old
// blocks first, as a careful component that owns its hand-over would. Every block handed out
// is listed, so a test can check that the driver wiped and released it.
// Without a scripted pass Capture answers EFI_UNSUPPORTED: a sensor that is
// gone, which ends every screen.
#pragma once

#include <functional>

#include "contracts/FingerprintService.h"
#include "platform/host/doubles/ComponentDouble.h"

namespace host {

class FingerprintServiceDouble : public ComponentDouble<FingerprintServiceDouble> {
 public:
  static constexpr const EFI_GUID &kGuid = FingerprintServiceGuid;
  static constexpr const char *kName = "FingerprintServiceDouble";

  struct Report {
    UINT8 Code = 0;
    std::optional<std::vector<uint8_t>> Picture;  // handed as a new pool block
  };
  // A swipe: the capture and its candidate entries, written as new pool
  // blocks into the slots.
  struct Swipe {
    std::vector<uint8_t> Data;
    UINT16 CandidateCount = 1;
    uint8_t CandidateFill = 0xC5;  // every byte of the count x 128 candidate bytes
  };
  struct Pass {
    std::vector<Report> Reports;
    EFI_STATUS Status = EFI_SUCCESS;
    std::optional<UINT16> State;   // written to *State when given
    std::optional<Swipe> Captured; // written with State 0 unless State says otherwise
    // Runs when the pass begins, before its reports (to script what the
    // screen answers during this pass, say).
    std::function<void()> Starting;

    // Reports the codes, then answers Status with State (no capture).
    static Pass Progress(std::vector<UINT8> Codes, UINT16 State = 7, EFI_STATUS Status = EFI_SUCCESS);
    // Reports the codes, then hands over a swipe with state 0.
    static Pass SwipeOf(std::vector<uint8_t> Data, std::vector<UINT8> Codes = {});
    static Pass Failing(EFI_STATUS Status);
  };

  // One Capture call as the driver made it.
  struct Call {
    UINTN Reserved1 = 0, Reserved2 = 0, Reserved3 = 0, Reserved4 = 0;
    bool SlotNull = false;           // any of the seven result pointers null
    UINT16 StateOnEntry = 0;
    const void *CaptureOnEntry = nullptr;
    UINT32 CaptureSizeOnEntry = 0;
    UINT16 CountOnEntry = 0;
    FingerprintProgressCallback Progress = nullptr;
    std::vector<EFI_STATUS> ReportResults;  // what the callback answered, per report made
    EFI_STATUS Status = EFI_SUCCESS;
  };
  enum class BlockKind { Capture, Candidates, SecondList, Picture };
  struct HandedBlock {
    BlockKind Kind;
    const void *Address;
    size_t Size;
  };

  FingerprintServiceDouble();

  FingerprintService &Table() { return Table_; }

  Script<std::optional<Pass>> Passes;  // empty: EFI_UNSUPPORTED
  // Runs inside each Capture call, before its reports (to look at the PCD
  // while capturing, say).
  std::function<void(const Call &)> OnCapture;

  const std::vector<Call> &Calls() const { return Calls_; }
  const std::vector<HandedBlock> &Handed() const { return Handed_; }
  std::vector<HandedBlock> HandedOf(BlockKind Kind) const;

 private:
  struct Forward;
  void *Hand(BlockKind Kind, const std::vector<uint8_t> &Bytes);

  FingerprintService Table_{};
  std::vector<Call> Calls_;
  std::vector<HandedBlock> Handed_;
};

}  // namespace host

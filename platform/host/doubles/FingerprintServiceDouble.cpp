#include "platform/host/doubles/FingerprintServiceDouble.h"

#include <cstring>

#include "platform/host/OutsideCalls.h"

namespace host {

FingerprintServiceDouble::Pass FingerprintServiceDouble::Pass::Progress(std::vector<UINT8> Codes, UINT16 State,
                                                                        EFI_STATUS Status) {
  Pass P;
  for (UINT8 Code : Codes) P.Reports.push_back(Report{Code, std::nullopt});
  P.State = State;
  P.Status = Status;
  return P;
}

// Builds on Progress and adds the capture. CandidateCount and CandidateFill keep their defaults,
// so one entry of 128 bytes, each 0xC5, goes with the data.
FingerprintServiceDouble::Pass FingerprintServiceDouble::Pass::SwipeOf(std::vector<uint8_t> Data, std::vector<UINT8> Codes) {
  Pass P = Progress(std::move(Codes), kCaptureTaken);
  P.Captured = Swipe{std::move(Data)};
  return P;
}

// State stays unset, so Capture leaves the caller's *State as it was and answers only the status,
// with no reports.
FingerprintServiceDouble::Pass FingerprintServiceDouble::Pass::Failing(EFI_STATUS Status) {
  Pass P;
  P.Status = Status;
  return P;
}

struct FingerprintServiceDouble::Forward {
  // Wipes and releases what a slot holds, as a careful component does with
  // a capture it replaces.
  static VOID FreeSlot(VOID **Slot, size_t Size) {
    if (*Slot == nullptr) return;
    std::memset(*Slot, 0, Size);
    HostFirmware::Current().BootServices()->FreePool(*Slot);
    *Slot = nullptr;
  }

  static EFI_STATUS EFIAPI Capture(UINTN Reserved1, UINTN Reserved2, UINT16 *State, VOID **CaptureSlot, UINT32 *CaptureSize,
                                   UINT16 *CandidateCount, VOID **Candidates, VOID **SecondList,
                                   FingerprintProgressCallback Progress, UINTN Reserved3, UINTN Reserved4) {
    FingerprintServiceDouble &Self = Live();
    Call C;
    C.Reserved1 = Reserved1, C.Reserved2 = Reserved2, C.Reserved3 = Reserved3, C.Reserved4 = Reserved4;
    C.SlotNull = State == nullptr || CaptureSlot == nullptr || CaptureSize == nullptr || CandidateCount == nullptr ||
                 Candidates == nullptr || SecondList == nullptr;
    C.Progress = Progress;
    // Checked before any slot is read, since the lines below dereference them. A refused call is
    // still recorded but uses up no scripted pass.
    if (C.SlotNull || Progress == nullptr) {
      Self.Error("Capture called with a null result pointer or callback");
      C.Status = EFI_INVALID_PARAMETER;
      Self.Calls_.push_back(C);
      return C.Status;
    }
    C.StateOnEntry = *State;
    C.CaptureOnEntry = *CaptureSlot;
    C.CaptureSizeOnEntry = *CaptureSize;
    C.CountOnEntry = *CandidateCount;
    if (Self.OnCapture) Self.OnCapture(C);

    std::optional<Pass> Scripted = Self.Passes.Next();
    if (!Scripted) {
      C.Status = EFI_UNSUPPORTED;
      Self.Calls_.push_back(C);
      return C.Status;
    }
    if (Scripted->Starting) Scripted->Starting();
    for (const Report &R : Scripted->Reports) {
      void *Picture = R.Picture ? Self.Hand(BlockKind::Picture, *R.Picture) : nullptr;
      const EFI_STATUS Answer = Progress(R.Code, Picture, 0, 0);
      C.ReportResults.push_back(Answer);
      // Only the reports stop here: a scripted capture, state and status are still delivered.
      if (Answer == EFI_ABORTED) break;
    }
    if (Scripted->Captured) {
      const Swipe &S = *Scripted->Captured;
      // The old sizes are read from *CaptureSize and *CandidateCount, so all three slots must be
      // freed before those are overwritten. With an old count of 2, 256 candidate bytes and 2
      // second-list bytes are wiped.
      FreeSlot(CaptureSlot, *CaptureSize);
      FreeSlot(Candidates, *CandidateCount * kCandidateEntrySize);
      FreeSlot(SecondList, *CandidateCount);
      *CaptureSlot = Self.Hand(BlockKind::Capture, S.Data);
      *CaptureSize = static_cast<UINT32>(S.Data.size());
      *Candidates = Self.Hand(BlockKind::Candidates, std::vector<uint8_t>(S.CandidateCount * kCandidateEntrySize, S.CandidateFill));
      *SecondList = Self.Hand(BlockKind::SecondList, std::vector<uint8_t>(S.CandidateCount, 0x5C));
      *CandidateCount = S.CandidateCount;
      *State = kCaptureTaken;
    }
    // Comes after the capture so that a scripted state replaces kCaptureTaken.
    if (Scripted->State) *State = *Scripted->State;
    C.Status = Scripted->Status;
    Self.Calls_.push_back(C);
    return C.Status;
  }
};

FingerprintServiceDouble::FingerprintServiceDouble() {
  Table_.Capture = Forward::Capture;
  HOST_OUTSIDE_CALL(Table_, FingerprintService, Capture);
}

void *FingerprintServiceDouble::Hand(BlockKind Kind, const std::vector<uint8_t> &Bytes) {
  // Empty data still gets a one-byte block, so the receiver can tell an empty picture from none;
  // the list records its size as 0.
  void *Block = AllocatePool(Bytes.empty() ? 1 : Bytes.size());
  // A component without pool hands nothing over.
  if (Block == nullptr) return nullptr;
  if (!Bytes.empty()) std::memcpy(Block, Bytes.data(), Bytes.size());
  Handed_.push_back(HandedBlock{Kind, Block, Bytes.size()});
  return Block;
}

std::vector<FingerprintServiceDouble::HandedBlock> FingerprintServiceDouble::HandedOf(BlockKind Kind) const {
  std::vector<HandedBlock> Out;
  for (const HandedBlock &B : Handed_)
    if (B.Kind == Kind) Out.push_back(B);
  return Out;
}

}  // namespace host

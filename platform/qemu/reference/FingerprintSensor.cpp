// FingerprintService simulated on the console. A capture waits for a key:
//
//   1 ... 8   a swipe of the finger enrolled for the 1st ... 8th record of
//             the password store that has one (in store order); a position
//             without an enrolled finger swipes an unknown finger
//   9         a swipe of a finger nobody enrolled
//   f, s, p   a swipe the sensor could not read: too slow (progress 13),
//             too fast (12), only part of the finger (10); capturing goes on
//   Escape    handed to the screen, then the capture ends (state 6)
//   others    handed to the screen (TextPromptService) for its choices
//
// A swipe makes the capture the password store matches: the first 32 bytes
// of the capture and of its single 128-byte candidate entry are the finger's
// template (SimulatedFingerprintTemplate), so IdentifyRecord finds its owner
// and VerifyCredential accepts it for that owner only. Each swipe also sends
// the screen one picture of the swipe, a small BMP file in pool that the
// callee takes over.
#include "contracts/FingerprintService.h"
#include "contracts/PcdTokens.h"
#include "platform/qemu/reference/PasswordStoreService.h"
#include "platform/qemu/reference/PcdInterposer.h"
#include "platform/qemu/reference/ReferencePlatform.h"
#include "platform/qemu/report/RefReport.h"
#include "support/Globals.h"
#include "support/Memory.h"
#include "support/Pool.h"

namespace {

// Capture states beyond the contract's: the person left the screen.
constexpr UINT16 kCaptureCancelled = 6;

// Progress codes this sensor reports.
constexpr UINT8 kProgressWaiting = 0;     // "Swipe your finger"
constexpr UINT8 kProgressProcessing = 4;  // a swipe was read, matching follows

constexpr UINT32 kCaptureBytes = 64;
constexpr UINT16 kCandidatesPerSwipe = 1;
constexpr UINT8 kSwipeQuality = 100;  // the one byte of the second list per candidate
constexpr CHAR8 kUnknownFingerLabel[] = "finger nobody enrolled";

struct BadSwipe {
  CHAR16       Key;
  UINT8        Progress;
  const CHAR8 *Name;
};
constexpr BadSwipe kBadSwipes[] = {
    {u'f', 13, "too-slow"},
    {u's', 12, "too-fast"},
    {u'p', 10, "partial"},
};

// The picture of a swipe: ridges of a stylised fingerprint, dark on light.
constexpr UINT32 kPictureSide = 48;
constexpr UINT32 kPictureRowBytes = (kPictureSide * 3 + 3) & ~3u;
constexpr UINT32 kPictureFileBytes = 54 + kPictureRowBytes * kPictureSide;
constexpr UINT32 kPicturePixelsPerMetre = 2834;

VOID Put16(UINT8 *At, UINT16 Value) {
  At[0] = static_cast<UINT8>(Value);
  At[1] = static_cast<UINT8>(Value >> 8);
}
VOID Put32(UINT8 *At, UINT32 Value) {
  for (UINTN I = 0; I < 4; ++I) At[I] = static_cast<UINT8>(Value >> (8 * I));
}

UINT32 SquareRoot(UINT32 Value) {
  UINT32 Root = 0;
  while ((Root + 1) * (Root + 1) <= Value) ++Root;
  return Root;
}

// A fresh BMP file (24 bits, bottom-up rows), or null without pool.
UINT8 *BuildSwipePicture() {
  auto *File = static_cast<UINT8 *>(PoolAllocateZeroed(kPictureFileBytes));
  if (File == nullptr) return nullptr;
  File[0] = 'B';
  File[1] = 'M';
  Put32(File + 2, kPictureFileBytes);
  Put32(File + 10, 54);
  Put32(File + 14, 40);
  Put32(File + 18, kPictureSide);
  Put32(File + 22, kPictureSide);
  Put16(File + 26, 1);
  Put16(File + 28, 24);
  Put32(File + 34, kPictureRowBytes * kPictureSide);
  Put32(File + 38, kPicturePixelsPerMetre);
  Put32(File + 42, kPicturePixelsPerMetre);
  // Ridges: rings around a centre a little below the middle, squeezed
  // sideways, inside an oval pad.
  const INT32 CentreX = kPictureSide / 2;
  const INT32 CentreY = kPictureSide / 2 - 4;
  for (UINT32 Row = 0; Row < kPictureSide; ++Row) {
    UINT8 *Pixel = File + 54 + Row * kPictureRowBytes;
    for (UINT32 Column = 0; Column < kPictureSide; ++Column, Pixel += 3) {
      INT32 Dx = static_cast<INT32>(Column) - CentreX;
      INT32 Dy = static_cast<INT32>(Row) - CentreY;
      UINT32 Ring = SquareRoot(static_cast<UINT32>(Dx * Dx * 3 / 2 + Dy * Dy));
      UINT32 Pad = static_cast<UINT32>(Dx * Dx * 2 + (Dy - 4) * (Dy - 4));
      UINT8 Grey = 0xF4;  // the sensor's glass
      if (Pad < 21u * 21u * 2) Grey = (Ring / 2) % 2 == 0 ? 0x38 : 0xD8;
      Pixel[0] = Grey;
      Pixel[1] = Grey;
      Pixel[2] = Grey;
    }
  }
  return File;
}

BOOLEAN TokenValue(const EFI_GUID *Space, UINTN Token) {
  const PcdShadowToken *Shadow = PcdShadowFind(Space, Token);
  return Shadow != nullptr && Shadow->Value != 0 ? TRUE : FALSE;
}

// The template of the finger enrolled for the Position-th record (from 1)
// that has one; the record's handle, or 0 when there is none (the template
// is then an unknown finger's).
UINT64 FingerTemplate(UINTN Position, UINT8 Template[kFingerprintTemplateBytes]) {
  const RecordStore *Store = ReferenceRecordStore();
  UINTN Seen = 0;
  for (UINTN I = 0; Position != 0 && I < Store->Header.Count; ++I) {
    const StoredRecord &Record = Store->Records[I];
    if ((Record.Flags & kStoredHasFingerprint) == 0 || ++Seen != Position) continue;
    CopyBuffer(Template, Record.Fingerprint, kFingerprintTemplateBytes);
    return Record.Handle;
  }
  SimulatedFingerprintTemplate(kUnknownFingerLabel, Template);
  return 0;
}

// What one capture hands back through the caller's slots.
struct Slots {
  UINT16  *State;
  VOID   **Capture;
  UINT32  *CaptureSize;
  UINT16  *CandidateCount;
  VOID   **Candidates;
  VOID   **SecondList;
};

// Releases what the slots hold (the caller's or an earlier pass's results).
VOID ReleaseResults(const Slots &Out) {
  PoolWipeAndFree(Out.Capture, *Out.CaptureSize);
  PoolWipeAndFree(Out.Candidates, static_cast<UINTN>(*Out.CandidateCount) * kCandidateEntrySize);
  PoolWipeAndFree(Out.SecondList, *Out.CandidateCount);
  *Out.CaptureSize = 0;
  *Out.CandidateCount = 0;
}

// Puts the capture of a swipe with Template into the slots.
[[nodiscard]] EFI_STATUS StoreSwipe(const Slots &Out, const UINT8 Template[kFingerprintTemplateBytes]) {
  ReleaseResults(Out);
  PoolPtr<UINT8> Capture(static_cast<UINT8 *>(PoolAllocateZeroed(kCaptureBytes)));
  PoolPtr<UINT8> Candidates(static_cast<UINT8 *>(PoolAllocateZeroed(kCandidatesPerSwipe * kCandidateEntrySize)));
  PoolPtr<UINT8> Second(static_cast<UINT8 *>(PoolAllocateZeroed(kCandidatesPerSwipe)));
  if (!Capture || !Candidates || !Second) return EFI_OUT_OF_RESOURCES;
  CopyBuffer(Capture.Get(), Template, kFingerprintTemplateBytes);
  CopyBuffer(Candidates.Get(), Template, kFingerprintTemplateBytes);
  Second[0] = kSwipeQuality;
  *Out.Capture = Capture.Release();
  *Out.CaptureSize = kCaptureBytes;
  *Out.Candidates = Candidates.Release();
  *Out.SecondList = Second.Release();
  *Out.CandidateCount = kCandidatesPerSwipe;
  *Out.State = kCaptureTaken;
  return EFI_SUCCESS;
}

EFI_STATUS Report(FingerprintProgressCallback Progress, UINT8 Code, UINT8 *Picture) {
  EFI_STATUS Answer = Progress(Code, Picture, 0, 0);
  RefReport("FingerprintService.Progress")
      .Unsigned("code", Code)
      .Boolean("picture", Picture != nullptr ? TRUE : FALSE)
      .Status("answer", Answer)
      .Send();
  return Answer;
}

const BadSwipe *FindBadSwipe(CHAR16 Key) {
  for (const BadSwipe &Entry : kBadSwipes)
    if (Entry.Key == Key) return &Entry;
  return nullptr;
}

// One capture: reports, then keys until a swipe, a choice on the screen or
// Escape. States: 0 a new capture is in the slots, 3 the screen took a
// choice, 6 the person left the screen, 7 (no news) when waiting for a key
// failed.
EFI_STATUS CaptureUntilDecided(const Slots &Out, FingerprintProgressCallback Progress) {
  ConsoleAscii("\r\n[fingerprint sensor: swipe 1-8 (enrolled finger), 9 (unknown finger); f/s/p (unreadable)]\r\n");
  if (Report(Progress, kProgressWaiting, nullptr) == EFI_ABORTED) {
    *Out.State = kCaptureChoiceMade;
    return EFI_SUCCESS;
  }
  for (;;) {
    EFI_INPUT_KEY Key;
    EFI_STATUS Status = WaitForKey(&Key);
    if (EFI_ERROR(Status)) return Status;

    if (Key.ScanCode == 0 && Key.UnicodeChar >= u'1' && Key.UnicodeChar <= u'9') {
      UINT8 Template[kFingerprintTemplateBytes];
      UINTN Position = Key.UnicodeChar == u'9' ? 0 : static_cast<UINTN>(Key.UnicodeChar - u'0');
      UINT64 Owner = FingerTemplate(Position, Template);
      Status = StoreSwipe(Out, Template);
      ZeroSecret(Template, sizeof(Template));
      RefReport Swipe("FingerprintService.Swipe");
      Swipe.Unsigned("key", Key.UnicodeChar - u'0').Text("finger", Owner != 0 ? "enrolled" : "unknown");
      if (Owner != 0) Swipe.Unsigned("handle", Owner);
      Swipe.Status("status", Status).Send();
      if (EFI_ERROR(Status)) return Status;
      // The screen's answer does not matter any more: a capture is there.
      (VOID) Report(Progress, kProgressProcessing, BuildSwipePicture());
      return EFI_SUCCESS;
    }

    const BadSwipe *Bad = Key.ScanCode == 0 ? FindBadSwipe(Key.UnicodeChar) : nullptr;
    if (Bad != nullptr) {
      RefReport("FingerprintService.Swipe").Text("finger", "unreadable").Text("reason", Bad->Name).Send();
      if (Report(Progress, Bad->Progress, nullptr) == EFI_ABORTED) {
        *Out.State = kCaptureChoiceMade;
        return EFI_SUCCESS;
      }
      continue;
    }

    TextPromptQueueKey(Key);
    if (Report(Progress, kProgressWaiting, nullptr) == EFI_ABORTED) {
      *Out.State = kCaptureChoiceMade;
      return EFI_SUCCESS;
    }
    if (Key.ScanCode == SCAN_ESC) {
      *Out.State = kCaptureCancelled;
      return EFI_SUCCESS;
    }
  }
}

EFI_STATUS EFIAPI Capture(UINTN Reserved1, UINTN Reserved2, UINT16 *State, VOID **CaptureSlot, UINT32 *CaptureSize,
                          UINT16 *CandidateCount, VOID **Candidates, VOID **SecondList,
                          FingerprintProgressCallback Progress, UINTN Reserved3, UINTN Reserved4) {
  RefReport Start("FingerprintService.Capture");
  Start.Text("phase", "start").Boolean("capture-active", TokenValue(nullptr, kPcdFingerprintCaptureActive));
  Start.Boolean("authentication-active", TokenValue(&AuthenticationActiveTokenSpaceGuid, kPcdAuthenticationActive));
  Start.Send();
  if (State == nullptr || CaptureSlot == nullptr || CaptureSize == nullptr || CandidateCount == nullptr ||
      Candidates == nullptr || SecondList == nullptr || Progress == nullptr) {
    RefReport("FingerprintService.Capture").Text("phase", "done").Status("status", EFI_INVALID_PARAMETER).Send();
    return EFI_INVALID_PARAMETER;
  }
  const Slots Out = {State, CaptureSlot, CaptureSize, CandidateCount, Candidates, SecondList};
  // Until this capture decides, nothing in the slots is new: a capture an
  // earlier pass left there must not be matched again.
  *State = kCaptureStatePreset;
  // A scenario's sensor that breaks once the screens took their choices.
  static UINTN ChoicesMade = 0;
  if (gReferenceConfig.Faults.SensorFails && ChoicesMade >= gReferenceConfig.Faults.SensorFailsAfterChoices) {
    RefReport("FingerprintService.Capture").Text("phase", "done").Text("sensor", "failing").Status("status", EFI_DEVICE_ERROR).Send();
    return EFI_DEVICE_ERROR;
  }
  TextPromptCaptureStarted();
  EFI_STATUS Status = CaptureUntilDecided(Out, Progress);
  if (!EFI_ERROR(Status) && *State == kCaptureChoiceMade) ++ChoicesMade;
  RefReport("FingerprintService.Capture")
      .Text("phase", "done")
      .Unsigned("state", *State)
      .Unsigned("candidates", *CandidateCount)
      .Status("status", Status)
      .Send();
  return Status;
}

FingerprintService gFingerprintService = {Capture};

}  // namespace

EFI_STATUS InstallFingerprintService() {
  EFI_HANDLE Handle = nullptr;
  return gBS->InstallProtocolInterface(&Handle, &FingerprintServiceGuid, EFI_NATIVE_INTERFACE, &gFingerprintService);
}

// The capture loop shared by the three fingerprint screens, and the match of
// a capture against the store.
#include "auth/screens/FingerprintDialog.h"

#include "auth/PasswordRecords.h"
#include "auth/RetryBound.h"
#include "auth/screens/ScreenState.h"
#include "contracts/PcdTokens.h"
#include "support/Memory.h"
#include "support/PcdAccess.h"
#include "support/Pool.h"

namespace {

// Capture states besides the taken capture (0) and a choice on the screen
// (3): these say the sensor cannot serve the screen.
constexpr BOOLEAN IsFailingCaptureState(UINT16 State) { return State == 1 || State == 2 || State == 4 || State == 5; }

enum class FingerprintScreen : UINT8 { Identify, Method, Verify };

struct ScreenSpec {
  FingerprintScreen Screen;
  FingerprintProgressCallback Progress;
  const PasswordRecord *Record;  // matched against; null: whoever the store identifies
  BOOLEAN *Verified;
  UINT64 *SelectedIndex;         // Identify
  UINT32 *Method;                // Method
  UINT8 *GuessesLeft;            // of the whole authentication
};

// What Capture hands back through the slots it is given. The same slots serve
// every pass of a screen; what they hold when the screen ends is wiped and
// released, whatever ended it.
struct CaptureResults {
  UINT16 State = kCaptureStatePreset;
  VOID *Capture = nullptr;
  UINT32 CaptureSize = 0;
  UINT16 CandidateCount = 0;
  VOID *Candidates = nullptr;
  VOID *SecondList = nullptr;

  CaptureResults() = default;
  CaptureResults(const CaptureResults &) = delete;
  CaptureResults &operator=(const CaptureResults &) = delete;
  ~CaptureResults() {
    PoolWipeAndFree(&Capture, CaptureSize);
    PoolWipeAndFree(&Candidates, static_cast<UINTN>(CandidateCount) * kCandidateEntrySize);
    PoolWipeAndFree(&SecondList, CandidateCount);
  }
};

VOID SetCaptureActive(BOOLEAN Active) {
  PCD_PROTOCOL *Pcd = GetPlatformPcdInterface();
  // Without the platform PCD there is nobody to tell.
  if (Pcd == nullptr) return;
  (VOID) Pcd->SetBool(kPcdFingerprintCaptureActive, Active);
}

// A screen with choices ends with the one made on it.
EFI_STATUS TakeChoice(const ScreenSpec &Spec) {
  const FingerprintScreenState &S = gScreenState.Fingerprint;
  if (Spec.Screen == FingerprintScreen::Identify) *Spec.SelectedIndex = S.PromptSelection;
  if (Spec.Screen == FingerprintScreen::Method) *Spec.Method = S.ChosenMethod;
  return EFI_SUCCESS;
}

// Runs captures until the screen ends. The caller has found FingerprintService
// and set the screen's inputs.
//
// The identification and method screens go on after a failed capture (it
// may be a passing fault); a capture may end without a report, so that
// nothing is ever drawn, and a broken sensor may hand out captures of
// nothing, one after the other. So a pass that failed, took a capture that
// did not verify, or neither reported nor took a capture counts toward the
// retry bound (auth/RetryBound.h); at the bound the screen ends with
// EFI_DEVICE_ERROR, which leads to the plain list or the password prompt. A
// pass that drew the screen without a capture (the sensor waiting for a
// finger) starts the count again. A capture that did not verify also uses
// one of the call's guesses; once they are spent the screen ends the same
// way.
[[nodiscard]] EFI_STATUS RunCaptureLoop(FingerprintService *Service, const ScreenSpec &Spec) {
  if (*Spec.GuessesLeft == 0) return EFI_DEVICE_ERROR;
  FingerprintScreenState &S = gScreenState.Fingerprint;
  ZeroBuffer(&S.PromptImage, sizeof(S.PromptImage));
  CaptureResults Results;
  UINT8 Verdict = kProgressNoVerdict;
  RetryBound Bound;
  // LastPromptStatus outlives the screen that set it. Only a result of this
  // screen's own drawing may end it: a leftover EFI_ABORTED or EFI_SUCCESS
  // would end every later screen at once, before anybody saw it.
  const UINTN ShowsAtStart = S.ShowCalls;

  for (;;) {
    const UINTN ShowsBefore = S.ShowCalls;
    SetCaptureActive(TRUE);
    const EFI_STATUS Status = Service->Capture(0, 0, &Results.State, &Results.Capture, &Results.CaptureSize,
                                               &Results.CandidateCount, &Results.Candidates, &Results.SecondList,
                                               Spec.Progress, 0, 0);
    SetCaptureActive(FALSE);
    const BOOLEAN Reported = S.ShowCalls != ShowsBefore;

    if (EFI_ERROR(Status)) {
      if (Status == EFI_UNSUPPORTED || Spec.Screen == FingerprintScreen::Verify) return EFI_DEVICE_ERROR;
    } else {
      if (IsFailingCaptureState(Results.State)) return EFI_DEVICE_ERROR;
      if (Results.State == kCaptureChoiceMade && Spec.Screen != FingerprintScreen::Verify) return TakeChoice(Spec);
    }

    // A capture in the slots is matched whatever Capture answered.
    BOOLEAN Matched = FALSE;
    if (Results.State == kCaptureTaken) {
      Matched = MatchFingerprint(Results.Capture, Results.CaptureSize, Results.CandidateCount, Results.Candidates, Spec.Record,
                                 Spec.Verified, &Verdict);
    }
    // Once a match was tried its verdict is shown after every capture.
    if (Verdict == kProgressVerified || Verdict == kProgressNotRecognized) (VOID) Spec.Progress(Verdict, nullptr, 0, 0);

    if (*Spec.Verified) {
      if (Spec.Screen == FingerprintScreen::Identify) *Spec.SelectedIndex = 0;
      // The store verified this swipe: that authenticates, whatever the
      // capture call itself answered.
      if (Matched) return EFI_SUCCESS;
    }
    // A swipe that did not verify was a guess, whatever else the pass did.
    if (Results.State == kCaptureTaken && --*Spec.GuessesLeft == 0) return EFI_DEVICE_ERROR;

    const BOOLEAN DrawnHere = S.ShowCalls != ShowsAtStart;
    if (DrawnHere && S.LastPromptStatus == EFI_ABORTED) return EFI_ABORTED;
    if (DrawnHere && S.LastPromptStatus == EFI_SUCCESS && Spec.Screen != FingerprintScreen::Verify) return TakeChoice(Spec);

    const BOOLEAN Captured = Results.State == kCaptureTaken;
    if (EFI_ERROR(Status) || Captured || !Reported) {
      if (Bound.Count()) return EFI_DEVICE_ERROR;
    } else {
      Bound.Reset();
    }
  }
}

}  // namespace

FingerprintService *GetFingerprintService() { return gScreenState.Fingerprint.Fingerprint.Get(); }

EFI_STATUS IdentifyUser(UINTN Count, CHAR16 *Title, CHAR16 **Labels, UINT64 *SelectedIndex, BOOLEAN *Verified,
                        UINT8 *GuessesLeft) {
  if (Count == 0 || Labels == nullptr || SelectedIndex == nullptr || Verified == nullptr || GuessesLeft == nullptr)
    return EFI_INVALID_PARAMETER;
  FingerprintService *Service = GetFingerprintService();
  if (Service == nullptr) return EFI_DEVICE_ERROR;

  FingerprintScreenState &S = gScreenState.Fingerprint;
  S.IdentifyCount = Count;
  S.IdentifyLabels = Labels;
  S.PromptTitle = Title;
  S.PromptSelectable = TRUE;
  const ScreenSpec Spec = {FingerprintScreen::Identify, OnIdentifyProgress, nullptr, Verified, SelectedIndex, nullptr, GuessesLeft};
  return RunCaptureLoop(Service, Spec);
}

EFI_STATUS ChooseMethod(const PasswordRecord *Record, CHAR16 *Title, UINT32 *Method, BOOLEAN *Verified, UINT8 *GuessesLeft) {
  if (Record == nullptr || Method == nullptr || Verified == nullptr || GuessesLeft == nullptr) return EFI_INVALID_PARAMETER;
  FingerprintService *Service = GetFingerprintService();
  if (Service == nullptr) return EFI_DEVICE_ERROR;

  FingerprintScreenState &S = gScreenState.Fingerprint;
  S.MethodRecord = Record;
  S.PromptTitle = Title;
  S.PromptSelectable = TRUE;
  const ScreenSpec Spec = {FingerprintScreen::Method, OnMethodProgress, Record, Verified, nullptr, Method, GuessesLeft};
  return RunCaptureLoop(Service, Spec);
}

EFI_STATUS VerifyFingerprint(const PasswordRecord *Record, UINT8 *GuessesLeft) {
  if (Record == nullptr || GuessesLeft == nullptr) return EFI_INVALID_PARAMETER;
  FingerprintService *Service = GetFingerprintService();
  if (Service == nullptr) return EFI_DEVICE_ERROR;

  gScreenState.Fingerprint.PromptSelectable = FALSE;
  // Only a swipe of this screen counts, never a verification from before.
  BOOLEAN Verified = FALSE;
  const ScreenSpec Spec = {FingerprintScreen::Verify, OnVerifyProgress, Record, &Verified, nullptr, nullptr, GuessesLeft};
  return RunCaptureLoop(Service, Spec);
}

BOOLEAN MatchFingerprint(VOID *Capture, UINT32 CaptureSize, UINT16 CandidateCount, VOID *Candidates,
                         const PasswordRecord *Record, BOOLEAN *Verified, UINT8 *Verdict) {
  if (CandidateCount == 0 || Candidates == nullptr || Verified == nullptr || Verdict == nullptr) return FALSE;
  PasswordStore *Store = nullptr;
  if (EFI_ERROR(GetCachedPasswordStore(&Store))) return FALSE;

  UINT64 Identified = 0;
  if (EFI_ERROR(Store->IdentifyRecord(kAccountClassUser, kCredentialFingerprint, Candidates,
                                      static_cast<UINTN>(CandidateCount) * kCandidateEntrySize, &Identified))) {
    *Verdict = kProgressNotRecognized;
    return FALSE;
  }

  const UINT64 Handle = Record != nullptr ? Record->Handle : Identified;
  // Only a plain TRUE from the store is a match.
  const BOOLEAN Matches =
      Store->VerifyCredential(Handle, kAccountClassUser, kCredentialFingerprint, Capture, CaptureSize) == TRUE ? TRUE : FALSE;
  *Verified = Matches;
  if (!Matches) {
    *Verdict = kProgressNotRecognized;
    return FALSE;
  }
  gScreenState.Fingerprint.FingerprintVerified = TRUE;
  *Verdict = kProgressVerified;
  return TRUE;
}

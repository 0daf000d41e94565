#include "auth/DialogTurns.h"

#include "auth/base/PromptGuards.h"
#include "support/Globals.h"
#include "support/Utf16.h"

namespace {

// More keys than anybody types ahead; a console that keeps answering beyond
// them is not drained further.
constexpr UINTN kMaxDrainedKeys = 256;

}  // namespace

EFI_STATUS TakeDialogText(EFI_STATUS Status, SecretPtr<CHAR16> &Text, UINT16 Reported, UINT16 MaxLength, UINT16 *Length) {
  *Length = 0;
  const EFI_STATUS Broken = EFI_ERROR(Status) ? Status : EFI_DEVICE_ERROR;
  if (Text.Get() == nullptr) {
    Text.SetSize(0);
    return Broken;
  }
  // The search stops at the first terminator, so it reads no further than
  // the text, and never beyond what the dialog was allowed to write.
  const UINTN Allowed = static_cast<UINTN>(MaxLength) + 1;
  // With MaxLength 32, Allowed is 33: a terminated text of 32 characters measures 32 and is
  // usable, while a measure of 33 means no terminator was found.
  const UINTN Measured = Utf16LengthBounded(Text.Get(), Allowed);
  const BOOLEAN Terminated = Measured < Allowed;
  Text.SetSize((Terminated ? Measured + 1 : Allowed) * sizeof(CHAR16));
  // The size is set before this return, so the text of a failed dialog is wiped over its full span
  // too.
  if (EFI_ERROR(Status)) return Status;
  if (!Terminated || Measured > MaxLength || Measured != Reported) return EFI_DEVICE_ERROR;
  *Length = static_cast<UINT16>(Measured);
  return Status;
}

VOID DrainConsoleInput() {
  if (gST == nullptr || gST->ConIn == nullptr || gST->ConIn->ReadKeyStroke == nullptr) return;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Input = gST->ConIn;
  for (UINTN Drained = 0; Drained < kMaxDrainedKeys; ++Drained) {
    EFI_INPUT_KEY Key = {};
    if (EFI_ERROR(Input->ReadKeyStroke(Input, &Key))) return;
  }
}

BOOLEAN CountVerdict(PasswordScreen *Screen, BOOLEAN Matches, UINT8 *Attempts) {
  if (!Matches && Screen != nullptr) AskAgain(*Screen);
  // Without this test a counter at 0 would wrap to 255.
  if (*Attempts > 0) --*Attempts;
  SoundAudioAlert(Matches);
  return Matches;
}

EFI_STATUS RunDialogTurns(const TurnCallbacks &Callbacks, VOID *Prompt, const TurnRules &Rules, UINT8 *Attempts,
                          PasswordScreen *Screen, BOOLEAN *Accepted) {
  *Accepted = FALSE;
  RetryBound Bound;
  while (*Attempts > 0) {
    DialogAnswer Answer;
    ReadDialogAnswer(
        [&Callbacks, Prompt](EFI_INPUT_KEY *Key, UINT16 *Length, CHAR16 **Text) { return Callbacks.Read(Prompt, Key, Length, Text); },
        Rules.MaxLength, Answer);

    // Escape: a person's key. Where it does not end the prompt the dialog
    // comes back, uncounted.
    if (Answer.Status == EFI_ABORTED) {
      if (Rules.AllowEscape) return EFI_ABORTED;
      continue;
    }
    if (EFI_ERROR(Answer.Status)) {
      if (Bound.Count()) return Answer.Status;
      continue;
    }

    if (Answer.EndedOnHotKey() && Callbacks.IsHotKey(Prompt, Answer.Key)) {
      Answer.Text.Wipe();
      const HotKeyResult Hot = Callbacks.OnHotKey(Prompt, Answer.Key, Attempts);
      if (Hot.Outcome == HotKeyOutcome::Accepted) {
        *Accepted = TRUE;
        return EFI_SUCCESS;
      }
      if (Hot.Outcome == HotKeyOutcome::Rejected) {
        Bound.Reset();
      } else if (Hot.Outcome == HotKeyOutcome::Failed && Bound.Count()) {
        return EFI_ERROR(Hot.Status) ? Hot.Status : EFI_DEVICE_ERROR;
      }
      continue;
    }

    // A claimed success without a usable text is no entry.
    if (EFI_ERROR(Answer.TextStatus)) {
      if (Bound.Count()) return Answer.TextStatus;
      continue;
    }

    const BOOLEAN Matches = Callbacks.Check(Prompt, Answer.Text.Get(), Answer.Bytes()) == TRUE ? TRUE : FALSE;
    Answer.Text.Wipe();
    Bound.Reset();
    if (CountVerdict(Screen, Matches, Attempts)) {
      *Accepted = TRUE;
      return EFI_SUCCESS;
    }
  }
  return EFI_SUCCESS;
}

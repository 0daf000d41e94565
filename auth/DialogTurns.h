// The turns of a password dialog, one engine for the administrator, power-on
// and user prompts, command authentication and the power-on password change:
// how a dialog's answer is taken, the entries left, the retry bound
// (auth/RetryBound.h), the wipe of every text and the verdict.
#pragma once

#include "auth/PasswordDialog.h"

// Entries one prompt allows (at power-on: one whole authentication).
inline constexpr UINT8 kAttemptsPerPrompt = 3;

// One answer of a password dialog, taken by ReadDialogAnswer.
struct DialogAnswer {
  EFI_STATUS Status = EFI_NOT_STARTED;      // what the dialog returned
  EFI_STATUS TextStatus = EFI_NOT_STARTED;  // TakeDialogText's verdict on the text
  EFI_INPUT_KEY Key = {};                   // cleared before the dialog call
  SecretPtr<CHAR16> Text;                   // wiped over the span the dialog may have written
  UINT16 Length = 0;                        // characters, measured; 0 unless the text is usable

  UINTN Bytes() const { return static_cast<UINTN>(Length) * sizeof(CHAR16); }
  // Ended on a key of the hot-key list (asked once the dialog did not fail).
  BOOLEAN EndedOnHotKey() const { return Key.UnicodeChar == 0; }
};

// The one rule for every text a password dialog hands back. Text is the slot
// the dialog filled, Reported the length in characters it reported. The text
// used is the terminated text within the MaxLength + 1 characters the dialog
// was allowed to return; its length is measured. The wipe size is set to the
// span the dialog may have written: through the terminator, or all MaxLength
// + 1 characters when there is none within them.
// Returns Status when the dialog failed. For a dialog that reported success:
// EFI_SUCCESS with *Length the measured length; EFI_DEVICE_ERROR (the text
// must not be used) when there is no text, no terminator within MaxLength + 1
// characters (too long, or unterminated), or the reported length disagrees
// with the measured one. *Length is 0 on every failure.
[[nodiscard]] EFI_STATUS TakeDialogText(EFI_STATUS Status, SecretPtr<CHAR16> &Text, UINT16 Reported, UINT16 MaxLength,
                                        UINT16 *Length);

// Reads and drops every key waiting on the console input, so that keys typed
// after the Enter that ended a dialog do not reach the next reader. Stops
// after a bounded number of keys (a console that never runs dry).
VOID DrainConsoleInput();

// Shows a password dialog once through Read(Key, Length, Text) and takes its
// answer by the rule of TakeDialogText; the console input is drained after.
template <class ReadFn> VOID ReadDialogAnswer(ReadFn &&Read, UINT16 MaxLength, DialogAnswer &Answer) {
  UINT16 Reported = 0;
  Answer.Status = Read(&Answer.Key, &Reported, Answer.Text.Slot());
  Answer.TextStatus = TakeDialogText(Answer.Status, Answer.Text, Reported, MaxLength, &Answer.Length);
  DrainConsoleInput();
}

// One checked entry: a rejection makes the first line of Screen (when there
// is one) ask again; either way the entry uses an attempt (never below 0) and
// sounds its alert. Returns Matches.
BOOLEAN CountVerdict(PasswordScreen *Screen, BOOLEAN Matches, UINT8 *Attempts);

// What a hot key did to the prompt.
enum class HotKeyOutcome : UINT8 {
  NoEntry,   // a person's key that decided nothing (F1, F7 left at once); not counted
  Failed,    // a component failed; counts toward the retry bound
  Rejected,  // it used an attempt itself (a wrong current password)
  Accepted,  // the prompt passed
};
struct HotKeyResult {
  HotKeyOutcome Outcome;
  EFI_STATUS Status;  // for Failed: the error that ends the turns at the bound
};

struct TurnRules {
  UINT16 MaxLength;     // longest entry, in characters
  BOOLEAN AllowEscape;  // Escape ends the turns with EFI_ABORTED
};

// One prompt's side of the dialog turns, as a table over the prompt object
// handed along with it, so that every prompt runs the one engine below:
//   Read(Prompt, Key, Length, Text)       shows the dialog once
//   IsHotKey(Prompt, Key)                 keys it serves itself
//   OnHotKey(Prompt, Key, Attempts)
//   Check(Prompt, Text, Bytes)            TRUE accepts the entry
struct TurnCallbacks {
  EFI_STATUS (*Read)(VOID *Prompt, EFI_INPUT_KEY *Key, UINT16 *Length, CHAR16 **Text);
  BOOLEAN (*IsHotKey)(VOID *Prompt, const EFI_INPUT_KEY &Key);
  HotKeyResult (*OnHotKey)(VOID *Prompt, const EFI_INPUT_KEY &Key, UINT8 *Attempts);
  BOOLEAN (*Check)(VOID *Prompt, const CHAR16 *Text, UINTN Bytes);
};

// The turns of one prompt while *Attempts is above 0 (the counter may belong
// to a longer authentication than this prompt).
// A hot key's text is wiped before OnHotKey runs, an entry's right after
// Check; either way before the next dialog call.
// Sets *Accepted when an entry or a hot key passed the prompt. Returns
// EFI_SUCCESS when the prompt was decided (accepted, or the attempts spent),
// EFI_ABORTED for Escape under AllowEscape, or, once the retry bound
// (auth/RetryBound.h) is reached, the error of the last answer that counted
// (EFI_DEVICE_ERROR for a hot key that failed without one). Escape without
// AllowEscape and the NoEntry hot keys show the dialog again and are not
// counted.
[[nodiscard]] EFI_STATUS RunDialogTurns(const TurnCallbacks &Callbacks, VOID *Prompt, const TurnRules &Rules, UINT8 *Attempts,
                                        PasswordScreen *Screen, BOOLEAN *Accepted);

// The table of a prompt class with the members
//   EFI_STATUS Read(EFI_INPUT_KEY *Key, UINT16 *Length, CHAR16 **Text)
//   BOOLEAN IsHotKey(const EFI_INPUT_KEY &Key)
//   HotKeyResult OnHotKey(const EFI_INPUT_KEY &Key, UINT8 *Attempts)
//   BOOLEAN Check(const CHAR16 *Text, UINTN Bytes)
template <class Prompt>
inline constexpr TurnCallbacks kTurnCallbacksOf = {
    [](VOID *P, EFI_INPUT_KEY *Key, UINT16 *Length, CHAR16 **Text) { return static_cast<Prompt *>(P)->Read(Key, Length, Text); },
    [](VOID *P, const EFI_INPUT_KEY &Key) { return static_cast<Prompt *>(P)->IsHotKey(Key); },
    [](VOID *P, const EFI_INPUT_KEY &Key, UINT8 *Attempts) { return static_cast<Prompt *>(P)->OnHotKey(Key, Attempts); },
    [](VOID *P, const CHAR16 *Text, UINTN Bytes) { return static_cast<Prompt *>(P)->Check(Text, Bytes); },
};

template <class Prompt>
[[nodiscard]] EFI_STATUS RunDialogTurns(Prompt &P, const TurnRules &Rules, UINT8 *Attempts, PasswordScreen *Screen,
                                        BOOLEAN *Accepted) {
  return RunDialogTurns(kTurnCallbacksOf<Prompt>, &P, Rules, Attempts, Screen, Accepted);
}

// The password prompt: asks a person for the password of one record and has
// PasswordStore verify it, with three verified entries per prompt, the F1 and
// F7 hot keys, the layout selector and the lock-out when the entries are
// spent.
#pragma once

#include "auth/DialogTurns.h"
#include "contracts/PasswordRecord.h"

// Capacity in characters of a user prompt's title "Qualifier\Name".
inline constexpr UINTN kUserTitleChars = 85;

// How a prompt runs, named where a caller builds it.
struct PromptOptions {
  BOOLEAN AllowEscape;    // Escape ends the prompt with EFI_ABORTED (else it is shown again)
  BOOLEAN LockOnFailure;  // a failed prompt ends in LockSystem and never returns (else EFI_SECURITY_VIOLATION)
  BOOLEAN PlainCheck;     // the administrator password is checked with VerifyCredential, not VerifyAdminCredential
  BOOLEAN ReturnText;     // every checked entry is copied into the caller's Text (see RunPasswordPrompt)
  // The entries left of an authentication longer than this prompt (the
  // power-on selection's), used and counted down here; null: the prompt's own
  // kAttemptsPerPrompt.
  UINT8 *Attempts;
};

// The four administrator operations.
inline constexpr PromptOptions kPromptAdminPasswordOptions = {FALSE, TRUE, FALSE, FALSE, nullptr};
inline constexpr PromptOptions kPromptAdminPasswordCancelableOptions = {TRUE, FALSE, FALSE, FALSE, nullptr};
inline constexpr PromptOptions kCheckAdminPasswordOptions = {FALSE, TRUE, TRUE, FALSE, nullptr};
inline constexpr PromptOptions kCheckAdminPasswordExOptions = {FALSE, TRUE, TRUE, TRUE, nullptr};

// The power-on selection's prompt for the chosen record: Escape returns to
// the choosing, a failed authentication locks the system; the selection
// supplies its own attempt counter.
inline PromptOptions PowerOnPromptOptions(UINT8 *Attempts) { return {TRUE, TRUE, FALSE, FALSE, Attempts}; }

// The administrator prompt in front of the four administrator operations.
// Shows nothing and returns EFI_SUCCESS when no "AdminPW" record is stored
// or an administrator is logged on already. If someone else is logged on,
// that logon is ended first. Otherwise the console goes to 1024x768 and the
// result is that of RunPasswordPrompt for the record with the options given.
// Other results: the store's locate failure, or the failure of its record
// search (EFI_BUFFER_TOO_SMALL among them: two such records may hide one).
[[nodiscard]] EFI_STATUS PromptForAdministrator(const PromptOptions &Options, CHAR16 *Text, UINT16 *Size);

// Prompts for the password of Record (the kind comes from the record:
// administrator, power-on or user) until the store accepts an entry or the
// entries are spent (three, or those left in *Options.Attempts).
// With ReturnText, every checked entry is copied into Text, cut at the
// capacity in bytes that *Size holds on entry, without a terminator; *Size
// receives the full length in bytes of the last entry.
// Results: EFI_SUCCESS once an entry is accepted, and also for a null Record
// once the services are found (no prompt, so no authentication: callers that
// need one must pass a record); EFI_ABORTED; EFI_SECURITY_VIOLATION; the
// locate failure of KeyboardService, LayoutListService, PasswordStore or
// DialogService; or the last error once the retry bound (auth/RetryBound.h)
// is reached. Escape without AllowEscape and F1 show the prompt again,
// however often. The system layout is applied again before every return once the
// keyboard was found. Every text typed is wiped before it is released.
[[nodiscard]] EFI_STATUS RunPasswordPrompt(const PasswordRecord *Record, const PromptOptions &Options, CHAR16 *Text,
                                           UINT16 *Size);

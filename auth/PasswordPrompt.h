// The password prompt: asks a person for the password of one record and has
// PasswordStore verify it, with three verified entries per prompt, the F1 and
// F7 hot keys, the layout selector and the lock-out when the entries are
// spent.
#pragma once

#include "auth/PasswordRecord.h"
#include "support/Pool.h"

// A dialog or store that keeps failing must not hold the machine in a prompt
// that never ends. A failing dialog call returns at once, without waiting for
// a key, so the prompt would spin. One or two failures in a row can be a
// passing fault (a key read error, pool that is short while the dialog draws)
// and are worth another try. Ten failures in a row with no keystroke in
// between mean the component is broken. Ten is far more than a passing fault
// causes, and so little work that nobody sees a delay before the prompt gives
// up. The count is kept apart from the three attempts because a component's
// fault must not use up a person's attempts.
// The password prompt counts dialog errors other than Escape, a dialog that
// claims success without a usable text, and a power-on password change whose
// dialogs fail; a verified entry (or a wrong current password in the change)
// starts the count again, while Escape and F1 leave it as it is: each needs a
// key press, so they cannot spin by themselves. The power-on password change
// counts every new-password turn that neither changes nor cancels.
inline constexpr UINTN kMaxConsecutiveFailedCalls = 10;

// Longest entries, in characters.
inline constexpr UINT16 kBiosPasswordMaxLength = 32;
inline constexpr UINT16 kUserPasswordMaxLength = 128;

// Capacity in characters of a user prompt's title "Qualifier\Name".
inline constexpr UINTN kUserTitleChars = 85;

// The administrator prompt in front of the four administrator operations.
// Shows nothing and returns EFI_SUCCESS when no "AdminPW" record is stored
// or an administrator is logged on already. If someone else is logged on,
// that logon is ended first. Otherwise the console goes to 1024x768 and the
// result is that of RunPasswordPrompt for the record with the flags given.
// Other results: the store's locate failure, or the failure of its record
// search (EFI_BUFFER_TOO_SMALL among them: two such records may hide one).
[[nodiscard]] EFI_STATUS PromptForAdministrator(BOOLEAN AllowEscape, BOOLEAN LockOnFailure, BOOLEAN PlainCheck,
                                                BOOLEAN ReturnText, CHAR16 *Text, UINT16 *Size);

// Prompts for the password of Record (the kind comes from the record:
// administrator, power-on or user) until the store accepts an entry or three
// entries are rejected.
//   AllowEscape:   Escape ends the prompt with EFI_ABORTED (else it is shown again).
//   LockOnFailure: a failed prompt ends in LockSystem and never returns (else
//                  EFI_SECURITY_VIOLATION).
//   PlainCheck:    the administrator password is checked with VerifyCredential
//                  instead of VerifyAdminCredential.
//   ReturnText:    every verified entry is copied into Text, cut at the
//                  capacity in bytes that *Size holds on entry, without a
//                  terminator. *Size receives the full length in bytes of the
//                  last entry.
// Results: EFI_SUCCESS once an entry is accepted, and also for a null Record
// once the services are found (no prompt, so no authentication: callers that
// need one must pass a record); EFI_ABORTED; EFI_SECURITY_VIOLATION; the
// locate failure of KeyboardService, LayoutListService, PasswordStore or
// DialogService; or the last error of a dialog or password change that failed
// kMaxConsecutiveFailedCalls times in a row. The system layout is applied
// again before every return once the keyboard was found. Every text typed is
// wiped before it is released.
[[nodiscard]] EFI_STATUS RunPasswordPrompt(const PasswordRecord *Record, BOOLEAN AllowEscape, BOOLEAN LockOnFailure,
                                           BOOLEAN PlainCheck, BOOLEAN ReturnText, CHAR16 *Text, UINT16 *Size);

// What a password dialog handed back, checked before use. Text is the slot
// the dialog filled, Length the length in characters it reported. Sets the
// byte size the text is wiped with. Returns Status when the dialog failed; for
// a dialog that reported success, EFI_SUCCESS when it handed back a text of at
// most MaxLength characters, else EFI_DEVICE_ERROR (the dialog broke its
// contract and its "entry" must not be used).
// A length above MaxLength is not trusted for the wipe: the text is then
// wiped up to its terminator.
[[nodiscard]] EFI_STATUS TakeDialogText(EFI_STATUS Status, SecretPtr<CHAR16> &Text, UINT16 Length, UINT16 MaxLength);

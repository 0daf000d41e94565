// The power-on password change that F7 starts from the power-on prompt: the
// current password once, then the new one twice; a blank new password turns
// the power-on password off. Knowing the current password passes the prompt,
// whatever becomes of the change.
#pragma once

#include "contracts/DialogService.h"
#include "contracts/PasswordRecord.h"
#include "contracts/PasswordStore.h"
#include "support/Pool.h"

// Longest new power-on password, in characters (the power-on prompt itself
// accepts 32; the store's policy decides about longer ones).
inline constexpr UINT16 kNewPowerOnPasswordMaxLength = 128;

// Runs the change for the power-on Record through the Dialog and Store the
// prompt located. *Accepted tells the prompt whether it passed.
//   EFI_INVALID_PARAMETER   an argument is null; nothing shown, *Accepted not written.
//   the dialog's failure    the current password was not entered (Escape, or a
//                           dialog fault); *Accepted FALSE, no attempt used.
//   EFI_SECURITY_VIOLATION  the current password was wrong; *Accepted FALSE and
//                           *Attempts one lower (never below 0).
//   EFI_SUCCESS             the password was changed or turned off; *Accepted TRUE.
//   EFI_ABORTED             the current password was right and the person then
//                           cancelled; *Accepted TRUE.
//   another failure         the current password was right but the new-password
//                           part failed kMaxConsecutiveFailedCalls times in a
//                           row (mismatches, policy refusals, faults); the
//                           status of the last of them, *Accepted TRUE.
// Every text typed is wiped before it is released.
[[nodiscard]] EFI_STATUS ChangePowerOnPassword(const PasswordRecord *Record, DialogService *Dialog, PasswordStore *Store,
                                               BOOLEAN *Accepted, UINT8 *Attempts);

// Asks for the new power-on password and its confirmation. Text must be empty
// on entry. On EFI_SUCCESS Text owns the new password together with its wipe
// size (it is wiped and released with Text) and *Length is its size in bytes;
// on every failure Text is empty again and nothing typed is left in memory.
//   EFI_INVALID_PARAMETER   a null argument, or Text not empty.
//   EFI_SECURITY_VIOLATION  the two entries differ ("New Passwords do not match"
//                           was shown).
//   the dialog's failure    EFI_ABORTED for Escape; EFI_DEVICE_ERROR for a
//                           dialog that reported success with a text out of
//                           the rule of TakeDialogText.
[[nodiscard]] EFI_STATUS ReadNewPowerOnPassword(DialogService *Dialog, SecretPtr<CHAR16> &Text, UINT16 *Length);

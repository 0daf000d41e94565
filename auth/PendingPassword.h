// Confirmation of a password an operating-system user asked for: the request
// waits in PasswordStore as a "PendingPowerOnPW" record until a person at the
// machine accepts it (it becomes the power-on password) or rejects it (it is
// deleted).
#pragma once

#include "contracts/PasswordRecord.h"

// Looks for the single pending record and settles it: renamed to "PowerOnPW"
// when the platform waives prompts or the person presses F1, deleted
// otherwise (F2, or a message box that could not be shown).
// FALSE: the record was renamed or deleted, or no pending record exists (the
// search found none, or found a count other than 1).
// TRUE: a LAN wake (nothing is shown and the record stays pending for a later
// boot), no PasswordStore, a search that failed otherwise (two pending
// records do not fit the one-record buffer and leave everything as it is),
// or a rename or deletion that failed.
BOOLEAN ConfirmPendingPowerOnPassword();

// Asks the person with the F1/F2 "Password Confirmation" message box, between
// the prompt start and end notifications. The heading names a power-on
// password for a pending record, a BIOS administrator password for the
// administrator record, and is left out for any other record.
// TRUE only when the box answered EFI_SUCCESS with F1 selected. A null
// Record, no MessageBoxService or no pool for the lines gives FALSE without a
// box. Everything built for the box is released before the return.
BOOLEAN AskPendingPasswordConsent(const PasswordRecord *Record);

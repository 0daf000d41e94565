// Command authentication: the "Command Authentication" password dialog whose
// entries the caller verifies itself, through its own callback. Nothing is
// verified by PasswordStore here, there are no hot keys and no lock-out.
#pragma once

#include "contracts/PasswordPromptProtocol.h"

// Shows the dialog until Callback accepts an entry, three entries are
// rejected, or the user presses Escape. Each entry is handed to
// Callback(Context, text, length in bytes, AdminOnly): the text without a
// terminator counted, in a buffer of the prompt that is wiped and released
// right after the call. AdminOnly also picks the line: "Enter BIOS Admin
// Password" when TRUE, "Enter BIOS Administrator or Power-On Password" when
// FALSE. Only a plain TRUE from Callback is an acceptance.
// Results:
//   EFI_SUCCESS            Callback accepted an entry.
//   EFI_ABORTED            Escape, also after rejected entries.
//   EFI_SECURITY_VIOLATION three entries rejected, or the keyboard could not
//                          be prepared (then no dialog is shown).
//   EFI_INVALID_PARAMETER  Callback null: no entry could ever be accepted,
//                          so nothing is located or shown.
//   the locate failure of KeyboardService, LayoutListService, PasswordStore
//   (required though never called) or DialogService;
//   the last error of a dialog that failed kMaxConsecutiveFailedCalls times
//   in a row (a claimed success without a usable text counts as failed).
// The system keyboard layout is applied again before every return once the
// keyboard service was found.
[[nodiscard]] EFI_STATUS PromptCommandAuthentication(BOOLEAN AdminOnly, PasswordCheckCallback Callback, UINT64 Context);

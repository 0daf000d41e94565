// The power-on user selection: who has to authenticate, the list of the
// stored passwords under the users picture (or the fingerprint
// identification screen), and the authentication of the chosen entry, until
// one succeeds or the system is locked.
#pragma once

#include "contracts/DialogService.h"
#include "contracts/PasswordRecord.h"

// Capacity of a label in characters, terminator included: a qualifier of 64,
// the backslash and a name of 20 characters fit.
inline constexpr UINTN kUserLabelChars = 87;

// The body of AuthenticatePowerOn. EFI_SUCCESS when nobody has to
// authenticate (somebody is logged on already, or the administrator record
// is all there is) or somebody did; EFI_NOT_FOUND when no password can be
// asked for: there is no store, or its listing positively found nothing
// (EFI_NOT_FOUND, or success without records). Once the store is there and
// may hold a record to authenticate, every other outcome ends in LockSystem
// and does not return: a listing error or warning without records, a missing
// text, pool or DialogService, or components that keep failing on the
// screens. Releases everything it built except the boot-long state of
// auth/screens/ScreenState.h (the picture copies and the method cache).
[[nodiscard]] EFI_STATUS SelectUser();

// Fills Labels[0..Count) with new 87-character labels: AdminLabel for the
// administrator record, PowerOnLabel for the power-on record, else
// "Qualifier\Name" (the name alone without a qualifier); a part that does not
// fit is left out. *AdminOnly tells whether every record is the
// administrator's. EFI_INVALID_PARAMETER: a null pointer or a count of 0.
// EFI_OUT_OF_RESOURCES: no label is left allocated and the slots are null.
[[nodiscard]] EFI_STATUS BuildUserLabels(CHAR16 **Labels, const PasswordRecord *Records, UINTN Count, const CHAR16 *AdminLabel,
                                         const CHAR16 *PowerOnLabel, BOOLEAN *AdminOnly);

// Choosing and authenticating until one authentication succeeds
// (EFI_SUCCESS) or the system is locked (no return). Dialog, Title, Labels
// and Records are lent for the call;
// a null one or a count of 0 gives EFI_INVALID_PARAMETER before anything is
// shown. AuthenticationActive is TRUE while it runs and gets its old value
// back when it returns; the screens are bracketed by the prompt
// notifications.
[[nodiscard]] EFI_STATUS RunUserSelection(DialogService *Dialog, CHAR16 *Title, CHAR16 **Labels, const PasswordRecord *Records,
                                          UINTN Count);

// The picture above the user list: a pool copy of UsersImage made on first
// use and kept for the rest of boot. Null while the copy finds no pool.
DialogImage *GetUsersPicture();

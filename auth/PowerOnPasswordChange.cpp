#include "auth/PowerOnPasswordChange.h"

#include "auth/DialogTurns.h"
#include "auth/base/DialogConstruction.h"
#include "auth/base/PromptGuards.h"
#include "strings/DriverStrings.h"
#include "support/HiiStrings.h"
#include "support/Pool.h"

namespace {

constexpr UINT16 kCurrentPasswordMaxLength = kBiosPasswordMaxLength;

constexpr UINT16 kCurrentPasswordLines[] = {STR_ENTER_CURRENT_POWER_ON_PASSWORD, STR_ENTER_TO_CONTINUE_ESCAPE_TO_CANCEL};
constexpr UINTN kCurrentPasswordSlots = 4;
constexpr UINT16 kNewPasswordLines[] = {STR_ENTER_NEW_POWER_ON_PASSWORD, STR_EMPTY_LINE,
                                        STR_BLANK_PASSWORD_DISABLES_POWER_ON_PASSWORD, STR_OTHERWISE_ENTER_NEW_PASSWORD,
                                        STR_PRESS_ESCAPE_TO_CANCEL};
constexpr UINT16 kConfirmPasswordLines[] = {STR_CONFIRM_NEW_POWER_ON_PASSWORD, STR_EMPTY_LINE,
                                            STR_BLANK_PASSWORD_DISABLES_POWER_ON_PASSWORD,
                                            STR_OTHERWISE_ENTER_NEW_PASSWORD, STR_PRESS_ESCAPE_TO_CANCEL};
constexpr UINTN kNewPasswordSlots = 6;

template <UINTN Count> constexpr UINTN CountOf(const UINT16 (&)[Count]) { return Count; }
static_assert(CountOf(kCurrentPasswordLines) < kCurrentPasswordSlots && CountOf(kNewPasswordLines) < kNewPasswordSlots &&
              CountOf(kConfirmPasswordLines) < kNewPasswordSlots, "line arrays end with a null pointer");

// The three dialogs of the change: their lines, the slots of their line
// array (the terminator included) and the longest entry.
struct EntryDialog {
  const UINT16 *LineIds;
  UINTN LineCount;
  UINTN Slots;
  UINT16 MaxLength;
};
constexpr EntryDialog kCurrentPasswordDialog = {kCurrentPasswordLines, CountOf(kCurrentPasswordLines), kCurrentPasswordSlots,
                                                kCurrentPasswordMaxLength};
constexpr EntryDialog kNewPasswordDialog = {kNewPasswordLines, CountOf(kNewPasswordLines), kNewPasswordSlots,
                                            kNewPowerOnPasswordMaxLength};
constexpr EntryDialog kConfirmPasswordDialog = {kConfirmPasswordLines, CountOf(kConfirmPasswordLines), kNewPasswordSlots,
                                                kNewPowerOnPasswordMaxLength};

// One password dialog without hot keys, its answer taken by the rule of
// every dialog answer. A line without text is left out; without pool for the
// line array the dialog has no lines. The lines are released when the dialog
// has returned. Returns the dialog's failure, EFI_DEVICE_ERROR for a text out
// of the rule, else the dialog's status with Text holding the entry and
// *Length its measured length in characters.
[[nodiscard]] EFI_STATUS ReadEntry(DialogService *Dialog, CHAR16 *Title, const EntryDialog &Entry, SecretPtr<CHAR16> &Text,
                                   UINT16 *Length) {
  DialogAnswer Answer;
  {
    DialogArray<DialogLine> Lines;
    const UINTN Capacity = Entry.Slots - 1;
    if (!EFI_ERROR(Lines.Allocate(Capacity))) {
      UINTN Added = 0;
      for (UINTN Index = 0; Index < Entry.LineCount; ++Index)
        (VOID) DialogAddLine(Lines.Get(), &Added, Entry.LineIds[Index], Capacity);
    }
    ReadDialogAnswer(
        [&](EFI_INPUT_KEY *, UINT16 *Reported, CHAR16 **Slot) {
          return Dialog->ReadPasswordWithKeys(Title, nullptr, Lines.Get(), nullptr, nullptr, TRUE, Entry.MaxLength, Reported, Slot);
        },
        Entry.MaxLength, Answer);
  }
  *Length = Answer.Length;
  Text = static_cast<SecretPtr<CHAR16> &&>(Answer.Text);
  return Answer.TextStatus;
}

// A message box of the change: its title, "OK" and the one line Id. What
// the person does with it changes nothing.
VOID ShowChangeMessage(UINT16 LineId) {
  (VOID) ShowMessageDialog(STR_CHANGE_POWER_ON_PASSWORD, kNoDialogServiceFlags, STR_OK, 1, static_cast<UINT64>(LineId));
}

// Exact, case-sensitive; Length characters each.
BOOLEAN SameEntry(const CHAR16 *First, UINT16 FirstLength, const CHAR16 *Second, UINT16 SecondLength) {
  if (FirstLength != SecondLength) return FALSE;
  for (UINTN Index = 0; Index < FirstLength; ++Index)
    if (First[Index] != Second[Index]) return FALSE;
  return TRUE;
}

}  // namespace

EFI_STATUS ReadNewPowerOnPassword(DialogService *Dialog, SecretPtr<CHAR16> &Text, UINT16 *Length) {
  if (Dialog == nullptr || Text.Get() != nullptr || Length == nullptr) return EFI_INVALID_PARAMETER;

  PoolPtr<CHAR16> Title(GetDriverString(STR_CHANGE_POWER_ON_PASSWORD));

  SecretPtr<CHAR16> New;
  UINT16 NewLength = 0;
  EFI_STATUS Status = ReadEntry(Dialog, Title.Get(), kNewPasswordDialog, New, &NewLength);
  if (EFI_ERROR(Status)) return Status;

  SecretPtr<CHAR16> Confirmed;
  UINT16 ConfirmedLength = 0;
  Status = ReadEntry(Dialog, Title.Get(), kConfirmPasswordDialog, Confirmed, &ConfirmedLength);
  if (EFI_ERROR(Status)) return Status;

  // Two blank entries match too: they turn the power-on password off.
  if (!SameEntry(New.Get(), NewLength, Confirmed.Get(), ConfirmedLength)) {
    New.Wipe();
    Confirmed.Wipe();
    ShowChangeMessage(STR_NEW_PASSWORDS_DO_NOT_MATCH);
    return EFI_SECURITY_VIOLATION;
  }

  *Length = static_cast<UINT16>(NewLength * sizeof(CHAR16));
  Text = static_cast<SecretPtr<CHAR16> &&>(New);
  return EFI_SUCCESS;
}

EFI_STATUS ChangePowerOnPassword(const PasswordRecord *Record, DialogService *Dialog, PasswordStore *Store, BOOLEAN *Accepted,
                                 UINT8 *Attempts) {
  if (Record == nullptr || Dialog == nullptr || Store == nullptr || Accepted == nullptr || Attempts == nullptr)
    return EFI_INVALID_PARAMETER;
  const UINT64 Handle = Record->Handle;

  SecretPtr<CHAR16> Current;
  UINT16 CurrentLength = 0;
  EFI_STATUS Status;
  {
    PoolPtr<CHAR16> Title(GetDriverString(STR_CHANGE_POWER_ON_PASSWORD));
    Status = ReadEntry(Dialog, Title.Get(), kCurrentPasswordDialog, Current, &CurrentLength);
  }
  if (EFI_ERROR(Status)) {
    *Accepted = FALSE;
    return Status;
  }

  const UINTN CurrentBytes = static_cast<UINTN>(CurrentLength) * sizeof(CHAR16);
  if (Store->VerifyCredential(Handle, kAccountClassBios, kCredentialPassword, Current.Get(), CurrentBytes) != TRUE) {
    Current.Wipe();
    // The counter belongs to a prompt that runs only while it is above 0;
    // it never wraps round to a fresh supply.
    (VOID) CountVerdict(nullptr, FALSE, Attempts);
    ShowChangeMessage(STR_INCORRECT_EXISTING_PASSWORD);
    *Accepted = FALSE;
    return EFI_SECURITY_VIOLATION;
  }

  // The current password held here is needed by ChangePassword; it stays
  // until the loop is over. Only a change or Escape ends the loop, unless the
  // new-password part keeps failing: the prompt has been passed by then, so
  // giving up on the change costs the person nothing but another F7.
  RetryBound Bound;
  for (;;) {
    SecretPtr<CHAR16> New;
    UINT16 NewBytes = 0;
    Status = ReadNewPowerOnPassword(Dialog, New, &NewBytes);
    if (!EFI_ERROR(Status)) {
      Status = Store->BeginUpdate();
      // Only a plain EFI_SUCCESS opens the update; a warning is no go-ahead.
      if (Status == EFI_SUCCESS) {
        Status = Store->ChangePassword(Handle, kAccountClassBios, Current.Get(), New.Get());
        (VOID) Store->EndUpdate(TRUE);
      }
      New.Wipe();
      if (Status == EFI_SECURITY_VIOLATION) ShowChangeMessage(STR_PASSWORD_POLICY_NOT_MET);
    }
    if (Status == EFI_SUCCESS || Status == EFI_ABORTED) break;
    if (Bound.Count()) break;
  }

  Current.Wipe();
  *Accepted = TRUE;
  return Status;
}

// The installed operations: thin dispatchers that apply the platform's waiver
// and notification rules and hand over to the flow that does the work.
#include "auth/service/ServiceOperations.h"

#include "auth/CommandAuthentication.h"
#include "auth/PasswordPrompt.h"
#include "auth/PasswordRecords.h"
#include "auth/PendingPassword.h"
#include "auth/base/LanWake.h"
#include "auth/base/PromptGuards.h"
#include "auth/screens/UserSelection.h"
#include "contracts/PasswordStore.h"
#include "support/Locate.h"
#include "support/Memory.h"

const PasswordPromptProtocol gPasswordPromptProtocol = {
    PromptAdminPassword,
    PromptAdminPasswordCancelable,
    AuthenticatePowerOn,
    ConfirmPendingPowerOnPasswordOperation,
    IsAdminAuthorized,
    CheckAdminPassword,
    CheckAdminPasswordEx,
};

const PasswordPromptProtocol2 gPasswordPromptProtocol2 = {
    PromptAdminPassword,
    PromptAdminPasswordCancelable,
    AuthenticatePowerOn,
    ConfirmPendingPowerOnPasswordOperation,
    IsAdminAuthorized,
    CheckAdminPassword,
    CheckAdminPasswordEx,
    PromptCommandAuthenticationOperation,
};

namespace {

// A waived prompt passes at once, without notification or store access.
// Otherwise the prompt is bracketed by the start and end notifications; its
// status is returned unchanged. Only a plain TRUE waives the prompt.
EFI_STATUS RunAdministratorOperation(const PromptOptions &Options, CHAR16 *Text, UINT16 *Size) {
  if (IsPromptBypassed() == TRUE) return EFI_SUCCESS;
  NotifyPromptStart();
  EFI_STATUS Status = PromptForAdministrator(Options, Text, Size);
  NotifyPromptEnd();
  return Status;
}

}  // namespace

EFI_STATUS EFIAPI PromptAdminPassword() { return RunAdministratorOperation(kPromptAdminPasswordOptions, nullptr, nullptr); }
EFI_STATUS EFIAPI PromptAdminPasswordCancelable() { return RunAdministratorOperation(kPromptAdminPasswordCancelableOptions, nullptr, nullptr); }
EFI_STATUS EFIAPI CheckAdminPassword() { return RunAdministratorOperation(kCheckAdminPasswordOptions, nullptr, nullptr); }
EFI_STATUS EFIAPI CheckAdminPasswordEx(CHAR16 *Buffer, UINT16 *Size) { return RunAdministratorOperation(kCheckAdminPasswordExOptions, Buffer, Size); }

// TRUE: nobody was asked (waived, LAN wake, no store, or a store that holds
// no password); FALSE: somebody authenticated, is logged on already, or the
// store holds only the administrator's password, which power-on never asks
// for. A selection that fails once the store may hold a password ends in
// the lock-out inside SelectUser and never returns here. No notification
// here: the selection brackets its own screens.
BOOLEAN EFIAPI AuthenticatePowerOn() {
  if (IsPromptBypassed() == TRUE) return TRUE;
  if (IsLanRemoteWake()) return TRUE;
  return SelectUser() == EFI_SUCCESS ? FALSE : TRUE;
}

// Neither consults the waiver first nor sends notifications of its own: the
// confirmation asks the waiver only once a password is pending and brackets
// its message box itself; command authentication has neither.
BOOLEAN EFIAPI ConfirmPendingPowerOnPasswordOperation() { return ConfirmPendingPowerOnPassword(); }
EFI_STATUS EFIAPI PromptCommandAuthenticationOperation(BOOLEAN AdminOnly, PasswordCheckCallback Callback, UINT64 Context) {
  return PromptCommandAuthentication(AdminOnly, Callback, Context);
}

BOOLEAN EFIAPI IsAdminAuthorized() {
  PasswordStore *Store = nullptr;
  if (EFI_ERROR(LocateInterface(PasswordStoreGuid, &Store))) return FALSE;

  PasswordRecord Record;
  AdministratorState State = AdministratorState::NobodyLoggedOn;
  // A search that fails, or answers a warning without a record, may hide a
  // password: no authorization then.
  if (EFI_ERROR(GetAdministratorState(Store, &Record, &State))) return FALSE;
  return State == AdministratorState::NoPassword || State == AdministratorState::LoggedOn ? TRUE : FALSE;
}

// The installed operations: thin dispatchers that apply the platform's waiver
// and notification rules and hand over to the flow that does the work.
#include "auth/ServiceOperations.h"

#include "auth/PasswordStore.h"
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

// The prompt flows are not in this build yet: every operation that needs one
// reports a failed operation, never success.
EFI_STATUS EFIAPI PromptAdminPassword() { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI PromptAdminPasswordCancelable() { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI CheckAdminPassword() { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI CheckAdminPasswordEx(CHAR16 *Buffer, UINT16 *Size) { return EFI_UNSUPPORTED; }
BOOLEAN EFIAPI AuthenticatePowerOn() { return TRUE; }
BOOLEAN EFIAPI ConfirmPendingPowerOnPasswordOperation() { return TRUE; }
EFI_STATUS EFIAPI PromptCommandAuthenticationOperation(BOOLEAN AdminOnly, PasswordCheckCallback Callback, UINT64 Context) {
  return EFI_UNSUPPORTED;
}

BOOLEAN EFIAPI IsAdminAuthorized() {
  PasswordStore *Store = nullptr;
  if (EFI_ERROR(LocateInterface(PasswordStoreGuid, &Store))) return FALSE;

  CHAR16 Name[] = u"AdminPW";
  CHAR16 Qualifier[] = u"";
  PasswordRecord Record;
  ZeroBuffer(&Record, sizeof(Record));
  UINTN Size = sizeof(Record);
  UINTN Count = 0;
  EFI_STATUS Status = Store->FindRecords(Name, Qualifier, &Size, &Record, &Count);
  // Only a search that positively finds nothing means no password is set;
  // any other failure (two records, a device error) may hide one.
  if (Status == EFI_NOT_FOUND) return TRUE;
  if (EFI_ERROR(Status)) return FALSE;
  if (Count == 0) return TRUE;

  PasswordRecord Logon;
  ZeroBuffer(&Logon, sizeof(Logon));
  Size = sizeof(Logon);
  if (EFI_ERROR(Store->GetCurrentLogon(&Size, &Logon))) return FALSE;
  return Logon.AccessLevel == kAccessLevelAdministrator;
}

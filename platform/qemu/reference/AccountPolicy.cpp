// AccountPolicyService: whether individual user accounts take part in the
// power-on authentication, as the scenario says (`platform accounts ...`).
#include "contracts/AccountPolicyService.h"
#include "platform/qemu/reference/ReferencePlatform.h"
#include "platform/qemu/report/RefReport.h"
#include "support/Globals.h"

namespace {

// Fills byte 1 (UsersEnabled) and leaves the caller's other bytes alone.
EFI_STATUS EFIAPI GetAccountPolicy(AccountPolicy *Policy) {
  EFI_STATUS Status = EFI_SUCCESS;
  if (Policy == nullptr) {
    Status = EFI_INVALID_PARAMETER;
  } else if (gReferenceConfig.Faults.AccountPolicyFails) {
    Status = EFI_DEVICE_ERROR;
  } else {
    Policy->UsersEnabled = gReferenceConfig.UsersEnabled ? 1 : 0;
  }
  RefReport Line("AccountPolicyService.GetAccountPolicy");
  if (!EFI_ERROR(Status)) Line.Boolean("users", gReferenceConfig.UsersEnabled);
  Line.Status("status", Status).Send();
  return Status;
}

AccountPolicyService gAccountPolicy = {GetAccountPolicy};

}  // namespace

EFI_STATUS InstallAccountPolicyService() {
  EFI_HANDLE Handle = nullptr;
  return gBS->InstallProtocolInterface(&Handle, &AccountPolicyServiceGuid, EFI_NATIVE_INTERFACE, &gAccountPolicy);
}

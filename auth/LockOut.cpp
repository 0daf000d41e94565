#include "auth/LockOut.h"

#include "auth/base/DialogConstruction.h"
#include "auth/base/Halt.h"
#include "contracts/DialogService.h"
#include "contracts/LockOutService.h"
#include "contracts/PcdTokens.h"
#include "strings/DriverStrings.h"
#include "support/HiiStrings.h"
#include "support/Locate.h"
#include "support/PcdAccess.h"
#include "support/Pool.h"

namespace {

VOID FlagAuthenticationActive() {
  EFI_PCD_PROTOCOL *Pcd = GetPiPcdInterface();
  if (Pcd == nullptr) return;
  (VOID) Pcd->SetBool(&AuthenticationActiveTokenSpaceGuid, kPcdAuthenticationActive, TRUE);
}

// Leaves the message on screen; a missing service or pool only leaves it out.
VOID ShowLockMessage() {
  DialogService *Dialog = nullptr;
  if (EFI_ERROR(GetDialogService(&Dialog))) return;

  constexpr UINTN kLineSlots = 3;  // two lines and the terminator
  PoolPtr<DialogLine *> Lines(static_cast<DialogLine **>(PoolAllocateZeroed(kLineSlots * sizeof(DialogLine *))));
  if (!Lines) return;

  PoolPtr<CHAR16> Title(GetDriverString(STR_AUTHENTICATION_FAILED));
  PoolPtr<CHAR16> Locked(GetDriverString(STR_SYSTEM_LOCKED));
  PoolPtr<CHAR16> Restart(GetDriverString(STR_PRESS_POWER_BUTTON_TO_RESTART));
  DialogLine First = {};
  DialogLine Second = {};
  First.Text = Locked.Get();
  Second.Text = Restart.Get();
  Lines[0] = &First;
  Lines[1] = &Second;
  Lines[2] = nullptr;

  (VOID) Dialog->ShowMessage(Title.Get(), nullptr, Lines.Get(), FALSE);
}

VOID NotifyLockOutComponent() {
  LockOutService *Component = nullptr;
  if (EFI_ERROR(LocateInterface(LockOutServiceGuid, &Component))) return;
  (VOID) Component->NotifyLockOut(0);
}

}  // namespace

VOID LockSystem() {
  FlagAuthenticationActive();
  ShowLockMessage();
  NotifyLockOutComponent();
  // Every block of the steps above is released by now: nothing after this
  // call runs.
  Halt();
}

#include "platform/host/doubles/LockOutServiceDouble.h"

#include "platform/host/OutsideCalls.h"

namespace host {

struct LockOutServiceDouble::Forward {
  static EFI_STATUS EFIAPI NotifyLockOut(UINTN Argument) {
    LockOutServiceDouble &Self = Live();
    Self.Calls_.push_back(Argument);
    if (Self.OnCall) Self.OnCall(Argument);
    // Drawn after the observer has run, so a change it makes to Answers can affect this very call.
    return Self.Answers.Next();
  }
  static EFI_STATUS EFIAPI OtherSlot() {
    Live().Error("an operation other than slot 40 was called");
    return EFI_UNSUPPORTED;
  }
};

LockOutServiceDouble::LockOutServiceDouble() {
  for (VOID *&Slot : Table_.Slots1To39) Slot = reinterpret_cast<VOID *>(&Forward::OtherSlot);
  Table_.NotifyLockOut = Forward::NotifyLockOut;
  HOST_OUTSIDE_CALL(Table_, LockOutService, NotifyLockOut);
}

}  // namespace host

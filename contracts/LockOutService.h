// Contract of the platform component that the lock-out notifies before the
// machine stops. Only its 40th operation is called, with the argument 0;
// what it does with it is the component's business and its result is
// ignored.
#pragma once

#include "uefi/UefiBase.h"

inline constexpr EFI_GUID LockOutServiceGuid = {0x1B1872A5, 0x8765, 0x4AFA, {0xAD, 0xCB, 0x8C, 0x9E, 0x64, 0x8A, 0x2A, 0x12}};

inline constexpr UINTN kLockOutServiceSlots = 40;

struct LockOutService {
  VOID *Slots1To39[kLockOutServiceSlots - 1];  // never called
  EFI_STATUS(EFIAPI *NotifyLockOut)(UINTN Argument);
};
static_assert(OFFSET_OF(LockOutService, NotifyLockOut) == 39 * 8);
static_assert(sizeof(LockOutService) == kLockOutServiceSlots * 8);

// The end of an authentication whose attempts are spent: the platform is
// flagged, "System Locked" is shown and the machine stops.
#pragma once

#include "uefi/UefiBase.h"

// Sets AuthenticationActive TRUE (when the PCD protocol is there), shows
// "Authentication Failed" / "System Locked" / "Press the power button to
// restart the system" (when DialogService is there; texts may be null),
// calls the lock-out component with 0 (when it is there) and halts. Nothing
// can make it fail, and it never returns.
[[noreturn]] VOID LockSystem();

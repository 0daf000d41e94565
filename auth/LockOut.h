// The end of an authentication whose attempts are spent: the platform is
// flagged, "System Locked" is shown and the machine stops.
#pragma once

#include "uefi/UefiBase.h"

// AuthenticationActive: a Boolean dynamic PCD of the PI PCD protocol, TRUE
// while an authentication holds the machine.
inline constexpr EFI_GUID AuthenticationActiveTokenSpaceGuid = {0x9CB907C6, 0x2A7A, 0x47C0, {0xB2, 0x06, 0x1B, 0xEB, 0x1A, 0x0C, 0x6A, 0x98}};
inline constexpr UINTN kAuthenticationActiveToken = 0x20000022;

// Sets AuthenticationActive TRUE (when the PCD protocol is there), shows
// "Authentication Failed" / "System Locked" / "Press the power button to
// restart the system" (when DialogService is there; texts may be null),
// calls the lock-out component with 0 (when it is there) and halts. Nothing
// can make it fail, and it never returns.
[[noreturn]] VOID LockSystem();

// Console graphics mode for the password screens.
#pragma once

#include "uefi/Uefi.h"

// Sets the first Graphics Output mode of the console-output handle that is
// 1024x768 (even when it is the current mode already). Modes that cannot be
// queried are skipped. No Graphics Output on the console or no such mode:
// nothing changes. Nothing is reported.
VOID SelectGraphicsMode1024x768();

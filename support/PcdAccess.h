// The two PCD interfaces of the platform, located once and kept.
#pragma once

#include "uefi/Uefi.h"

// The PI EFI_PCD_PROTOCOL interface (token space GUID + token number), or
// null while the platform has not installed it. A successful lookup is kept
// for the driver's life; a failed one is tried again on the next call.
// Callers must test the result: without the interface their PCD step is
// skipped.
EFI_PCD_PROTOCOL *GetPiPcdInterface();

// The platform PCD_PROTOCOL interface (plain token numbers), or null; cached
// as GetPiPcdInterface.
PCD_PROTOCOL *GetPlatformPcdInterface();

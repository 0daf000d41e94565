// Driver-wide caches of the support library: located interfaces kept for the
// driver's whole life once found. All start empty at load;
// InitializeSupportLibrary empties them, so every image entry starts from the
// state a freshly loaded driver has.
#pragma once

#include "uefi/Uefi.h"

struct SupportCaches {
  EFI_PCD_PROTOCOL   *PiPcd;              // GetPiPcdInterface
  PCD_PROTOCOL       *PlatformPcd;        // GetPlatformPcdInterface
};

extern SupportCaches gSupportCaches;

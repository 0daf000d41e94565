// Driver-wide caches of the support library: located interfaces kept for the
// driver's whole life once found. All start empty at load;
// InitializeSupportLibrary empties them, so every image entry starts from the
// state a freshly loaded driver has.
#pragma once

#include "support/CachedInterface.h"
#include "uefi/Uefi.h"

struct SupportCaches {
  CachedInterface<EFI_PCD_PROTOCOL, EFI_PCD_PROTOCOL_GUID> PiPcd;  // GetPiPcdInterface
  CachedInterface<PCD_PROTOCOL, PCD_PROTOCOL_GUID> PlatformPcd;    // GetPlatformPcdInterface
};

extern SupportCaches gSupportCaches;

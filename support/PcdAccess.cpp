/*
 * Hands out the PCD interfaces held in gSupportCaches, locating them on demand.
 */
#include "support/PcdAccess.h"

#include "support/Caches.h"

EFI_PCD_PROTOCOL *GetPiPcdInterface() { return gSupportCaches.PiPcd.Get(); }

PCD_PROTOCOL *GetPlatformPcdInterface() { return gSupportCaches.PlatformPcd.Get(); }

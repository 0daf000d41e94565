#include "support/PcdAccess.h"

#include "support/Caches.h"
#include "support/Locate.h"

EFI_PCD_PROTOCOL *GetPiPcdInterface() {
  if (gSupportCaches.PiPcd == nullptr) (VOID)LocateInterface(EFI_PCD_PROTOCOL_GUID, &gSupportCaches.PiPcd);
  return gSupportCaches.PiPcd;
}

PCD_PROTOCOL *GetPlatformPcdInterface() {
  if (gSupportCaches.PlatformPcd == nullptr) (VOID)LocateInterface(PCD_PROTOCOL_GUID, &gSupportCaches.PlatformPcd);
  return gSupportCaches.PlatformPcd;
}

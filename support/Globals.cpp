/*
 * Holds the support library's shared pointers and fills them at image entry. The boot services
 * pointer has to be stored before the lookups, because each of them ends in a call through gBS.
 * HII and SMBIOS pointers are looked up once here, while the PCD interfaces in gSupportCaches wait
 * for their first use.
 */
#include "support/Globals.h"

#include "support/Caches.h"
#include "support/Locate.h"
#include "support/Memory.h"

EFI_HANDLE                 gImageHandle;
EFI_SYSTEM_TABLE          *gST;
EFI_BOOT_SERVICES         *gBS;
EFI_RUNTIME_SERVICES      *gRT;
EFI_HII_STRING_PROTOCOL   *gHiiString;
EFI_HII_DATABASE_PROTOCOL *gHiiDatabase;
VOID                      *gHiiConfigRouting;
VOID                      *gHiiFont;
VOID                      *gHiiImage;
EFI_SMBIOS_PROTOCOL       *gSmbios;
const EFI_GUID            *gDriverPackageListGuid;

constinit SupportCaches gSupportCaches{};

// Start-up lookups are made once and not retried: absent leaves null.
template <class T> static VOID LocateInto(const EFI_GUID &Guid, T **Global) { (VOID) LocateInterface(Guid, Global); }

VOID InitializeSupportLibrary(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable, const EFI_GUID *PackageListGuid) {
  // Only the pointer is kept, so the GUID must outlive every later string lookup.
  gDriverPackageListGuid = PackageListGuid;
  gImageHandle = ImageHandle;
  gST = SystemTable;
  gBS = SystemTable->BootServices;
  gRT = SystemTable->RuntimeServices;
  ZeroBuffer(&gSupportCaches, sizeof(gSupportCaches));

  LocateInto(EFI_HII_STRING_PROTOCOL_GUID, &gHiiString);
  LocateInto(EFI_HII_DATABASE_PROTOCOL_GUID, &gHiiDatabase);
  LocateInto(EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID, &gHiiConfigRouting);
  LocateInto(EFI_HII_FONT_PROTOCOL_GUID, &gHiiFont);
  LocateInto(EFI_HII_IMAGE_PROTOCOL_GUID, &gHiiImage);
  LocateInto(EFI_SMBIOS_PROTOCOL_GUID, &gSmbios);
}

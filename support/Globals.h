// Driver-wide globals of the support library: the services handed to the
// image entry and the protocols located at start-up. Written once by
// InitializeSupportLibrary, read everywhere afterwards.
#pragma once

#include "uefi/Uefi.h"

extern EFI_HANDLE                gImageHandle;
extern EFI_SYSTEM_TABLE         *gST;
extern EFI_BOOT_SERVICES        *gBS;
extern EFI_RUNTIME_SERVICES     *gRT;
extern EFI_HII_STRING_PROTOCOL  *gHiiString;
extern EFI_HII_DATABASE_PROTOCOL *gHiiDatabase;
extern VOID                     *gHiiConfigRouting;
extern VOID                     *gHiiFont;
extern VOID                     *gHiiImage;
extern EFI_SMBIOS_PROTOCOL      *gSmbios;

// Stores the image handle and the tables, then locates, in this order, HII
// String, HII Database, HII Config Routing, HII Font, HII Image and SMBIOS.
// A protocol that is absent leaves its global null; this never fails.
// It also empties every driver-wide cache of the library (they are filled
// lazily afterwards), so a driver always starts from the state it has at load.
// PackageListGuid is the driver's own caller-id GUID: the string routines find
// the driver's package list by it.
VOID InitializeSupportLibrary(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable, const EFI_GUID *PackageListGuid);

// The GUID that names the running driver's string package list.
extern const EFI_GUID *gDriverPackageListGuid;

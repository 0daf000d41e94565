// Image entry of SmbiosMiscDxe. All of the driver's work happens here, once:
// read Brell_MUD, register the strings, prepare, add and release the six
// records, then announce completion with the SmbiosMiscReady marker.
#include "smbios/DriverState.h"
#include "smbios/RecordTable.h"
#include "smbios/VendorName.h"
#include "strings/SmbiosMiscStrings.h"
#include "support/Globals.h"
#include "support/HiiStrings.h"
#include "support/Locate.h"
#include "support/Pool.h"

MudRecord *gFactoryIdentity;
CHAR16 *gVendorName;
PlatformUtilityService *gPlatformUtility;

namespace {

// The support library's start-up, and the one maker component this driver
// keeps. Also brings every driver-wide global back to its load state.
VOID InitializeDriver(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  InitializeSupportLibrary(ImageHandle, SystemTable, &kSmbiosMiscPackageListGuid);
  (VOID) LocateInterface(kPlatformUtilityServiceGuid, &gPlatformUtility);
  gFactoryIdentity = nullptr;
  gVendorName = nullptr;
  ResetRecordTable();
}

// Brell_MUD into a zeroed 390-byte buffer; a shorter variable leaves zeros
// behind its data. Missing, larger or unreadable: no buffer.
VOID ReadMud() {
  gFactoryIdentity = static_cast<MudRecord *>(PoolAllocateZeroed(sizeof(MudRecord)));
  if (gFactoryIdentity == nullptr) return;
  UINTN Size = sizeof(MudRecord);
  if (EFI_ERROR(gRT->GetVariable(kMudVariable.Name, kMudVariable.Vendor, nullptr, &Size, gFactoryIdentity)))
    PoolFreeAndClear(&gFactoryIdentity);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI SmbiosMiscDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  InitializeDriver(ImageHandle, SystemTable);
  // Without the SMBIOS protocol nothing can be offered, and the marker would
  // claim otherwise: the image ends with an error and is unloaded.
  if (gSmbios == nullptr) return EFI_NOT_FOUND;

  ReadMud();
  // Lookups find the list again by its GUID; without it the records carry
  // blanks where the vendor name goes.
  (VOID) RegisterPackageList(&kSmbiosMiscPackageListGuid, nullptr, SmbiosMiscStrings, nullptr);
  gVendorName = LookupVendorName();
  RunRecordTable();
  PoolFreeAndClear(&gVendorName);
  PoolFreeAndClear(&gFactoryIdentity);

  EFI_HANDLE Handle = nullptr;
  return gBS->InstallMultipleProtocolInterfaces(&Handle, &kSmbiosMiscReadyGuid, nullptr, nullptr);
}

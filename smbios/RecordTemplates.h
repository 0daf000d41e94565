// The formatted areas of the six records this driver adds, byte for byte.
// String fields hold 1-based numbers into the string set appended behind the
// formatted area; 0 means "no string". The Handle of every template is 0: the
// SMBIOS protocol assigns the real one on Add. Lengths include the trailing
// zero bytes that stand behind the last standard field of types 2 and 3.
#pragma once

#include "strings/Languages.h"
#include "uefi/Uefi.h"

#pragma pack(push, 1)

// Type 0, BIOS Information.
struct BiosInformationRecord {
  EFI_SMBIOS_TABLE_HEADER Header;
  UINT8  Vendor;
  UINT8  BiosVersion;
  UINT16 BiosStartingAddressSegment;
  UINT8  BiosReleaseDate;
  UINT8  BiosRomSize;                 // 0xFF: the size is in ExtendedBiosRomSize
  UINT64 BiosCharacteristics;
  UINT8  BiosCharacteristicsExtension1;
  UINT8  BiosCharacteristicsExtension2;
  UINT8  SystemBiosMajorRelease;
  UINT8  SystemBiosMinorRelease;
  UINT8  EmbeddedControllerMajorRelease;
  UINT8  EmbeddedControllerMinorRelease;
  UINT16 ExtendedBiosRomSize;         // bits 15:14 unit (00 = MB), 13:0 size
};
static_assert(sizeof(BiosInformationRecord) == 0x1A);
static_assert(OFFSET_OF(BiosInformationRecord, BiosStartingAddressSegment) == 0x06);
static_assert(OFFSET_OF(BiosInformationRecord, BiosReleaseDate) == 0x08);
static_assert(OFFSET_OF(BiosInformationRecord, BiosRomSize) == 0x09);
static_assert(OFFSET_OF(BiosInformationRecord, BiosCharacteristics) == 0x0A);
static_assert(OFFSET_OF(BiosInformationRecord, BiosCharacteristicsExtension1) == 0x12);
static_assert(OFFSET_OF(BiosInformationRecord, SystemBiosMajorRelease) == 0x14);
static_assert(OFFSET_OF(BiosInformationRecord, EmbeddedControllerMinorRelease) == 0x17);
static_assert(OFFSET_OF(BiosInformationRecord, ExtendedBiosRomSize) == 0x18);

// Type 1, System Information.
struct SystemInformationRecord {
  EFI_SMBIOS_TABLE_HEADER Header;
  UINT8 Manufacturer;
  UINT8 ProductName;
  UINT8 Version;
  UINT8 SerialNumber;
  UINT8 Uuid[16];                     // as stored in Brell_MUD, not reordered
  UINT8 WakeUpType;
  UINT8 SkuNumber;
  UINT8 Family;
};
static_assert(sizeof(SystemInformationRecord) == 0x1B);
static_assert(OFFSET_OF(SystemInformationRecord, Uuid) == 0x08);
static_assert(OFFSET_OF(SystemInformationRecord, WakeUpType) == 0x18);
static_assert(OFFSET_OF(SystemInformationRecord, SkuNumber) == 0x19);
static_assert(OFFSET_OF(SystemInformationRecord, Family) == 0x1A);

// Type 2, Baseboard Information.
struct BaseboardInformationRecord {
  EFI_SMBIOS_TABLE_HEADER Header;
  UINT8  Manufacturer;
  UINT8  Product;
  UINT8  Version;
  UINT8  SerialNumber;
  UINT8  AssetTag;
  UINT8  FeatureFlags;
  UINT8  LocationInChassis;
  UINT16 ChassisHandle;
  UINT8  BoardType;
  UINT8  NumberOfContainedObjectHandles;
  UINT8  Trailing[2];                 // part of the Length although the count is 0
};
static_assert(sizeof(BaseboardInformationRecord) == 0x11);
static_assert(OFFSET_OF(BaseboardInformationRecord, FeatureFlags) == 0x09);
static_assert(OFFSET_OF(BaseboardInformationRecord, LocationInChassis) == 0x0A);
static_assert(OFFSET_OF(BaseboardInformationRecord, ChassisHandle) == 0x0B);
static_assert(OFFSET_OF(BaseboardInformationRecord, BoardType) == 0x0D);
static_assert(OFFSET_OF(BaseboardInformationRecord, Trailing) == 0x0F);

// Type 3, System Enclosure.
struct SystemEnclosureRecord {
  EFI_SMBIOS_TABLE_HEADER Header;
  UINT8 Manufacturer;
  UINT8 Type;                         // bit 7: chassis lock present
  UINT8 Version;
  UINT8 SerialNumber;
  UINT8 AssetTagNumber;
  UINT8 BootupState;
  UINT8 PowerSupplyState;
  UINT8 ThermalState;
  UINT8 SecurityStatus;
  UINT8 OemDefined[4];
  UINT8 Height;
  UINT8 NumberOfPowerCords;
  UINT8 ContainedElementCount;
  UINT8 ContainedElementRecordLength;
  UINT8 SkuNumber;
  UINT8 Trailing[2];                  // part of the Length
};
static_assert(sizeof(SystemEnclosureRecord) == 0x18);
static_assert(OFFSET_OF(SystemEnclosureRecord, BootupState) == 0x09);
static_assert(OFFSET_OF(SystemEnclosureRecord, SecurityStatus) == 0x0C);
static_assert(OFFSET_OF(SystemEnclosureRecord, OemDefined) == 0x0D);
static_assert(OFFSET_OF(SystemEnclosureRecord, Height) == 0x11);
static_assert(OFFSET_OF(SystemEnclosureRecord, ContainedElementRecordLength) == 0x14);
static_assert(OFFSET_OF(SystemEnclosureRecord, SkuNumber) == 0x15);
static_assert(OFFSET_OF(SystemEnclosureRecord, Trailing) == 0x16);

// Type 11, OEM Strings.
struct OemStringsRecord {
  EFI_SMBIOS_TABLE_HEADER Header;
  UINT8 Count;
};
static_assert(sizeof(OemStringsRecord) == 5);

// Type 13, BIOS Language Information.
struct BiosLanguageRecord {
  EFI_SMBIOS_TABLE_HEADER Header;
  UINT8 InstallableLanguages;
  UINT8 Flags;                        // bit 0: abbreviated format
  UINT8 Reserved[15];
  UINT8 CurrentLanguage;
};
static_assert(sizeof(BiosLanguageRecord) == 0x16);
static_assert(OFFSET_OF(BiosLanguageRecord, Reserved) == 0x06);
static_assert(OFFSET_OF(BiosLanguageRecord, CurrentLanguage) == 0x15);

#pragma pack(pop)

// The templates as the records are built from them: zero until
// ResetRecordTemplates, which each image entry runs first, copies the values
// below into them. Prepare operations then patch them in place.
extern BiosInformationRecord      gBiosInformationTemplate;
extern SystemInformationRecord    gSystemInformationTemplate;
extern BaseboardInformationRecord gBaseboardInformationTemplate;
extern SystemEnclosureRecord      gSystemEnclosureTemplate;
extern OemStringsRecord           gOemStringsTemplate;
extern BiosLanguageRecord         gBiosLanguageTemplate;

// The unpatched templates.
extern const BiosInformationRecord      kBiosInformationTemplate;
extern const SystemInformationRecord    kSystemInformationTemplate;
extern const BaseboardInformationRecord kBaseboardInformationTemplate;
extern const SystemEnclosureRecord      kSystemEnclosureTemplate;
extern const OemStringsRecord           kOemStringsTemplate;
extern const BiosLanguageRecord         kBiosLanguageTemplate;

// Restores every template to its unpatched bytes (each image entry starts from
// them).
VOID ResetRecordTemplates();

// The BIOS Language Information record's strings are kBiosLanguageCodes of
// strings/Languages.h (one per language, kLanguageCount of them); Current
// Language numbers that list, which is not the order of the driver's own
// string packages.

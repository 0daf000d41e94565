// Driver-wide state of SmbiosMiscDxe and the layouts of the maker data it
// reads. Everything here is reset at each image entry.
#pragma once

#include "contracts/MakerServices.h"
#include "uefi/Uefi.h"

// Brell_MUD under FactoryVariableGuid: the machine's identity as written at
// the factory. UTF-16 texts fill fixed-width fields, ended by a 0 character
// when shorter than the field; a full field has no terminator.
struct MudRecord {
  CHAR16 SystemSerialNumber[33];
  CHAR16 SkuNumber[49];
  CHAR16 Family[49];
  CHAR16 BaseboardSerialNumber[15];
  CHAR16 ProductName[41];
  UINT8  SystemUuid[16];              // all 0xFF: never set
};
static_assert(OFFSET_OF(MudRecord, SkuNumber) == 66);
static_assert(OFFSET_OF(MudRecord, Family) == 164);
static_assert(OFFSET_OF(MudRecord, BaseboardSerialNumber) == 262);
static_assert(OFFSET_OF(MudRecord, ProductName) == 292);
static_assert(OFFSET_OF(MudRecord, SystemUuid) == 374);
static_assert(sizeof(MudRecord) == 390);

inline constexpr CHAR16 kMudVariableName[] = u"Brell_MUD";

// Brell_TAGS under SettingsVariableGuid; only the asset tag is read.
struct TagsRecord {
  CHAR16 AssetTag[81];
  UINT8  NotRead[162];
};
static_assert(OFFSET_OF(TagsRecord, NotRead) == 162);
static_assert(sizeof(TagsRecord) == 324);

inline constexpr CHAR16 kTagsVariableName[] = u"Brell_TAGS";

// The Brell_MUD contents, from the start of the entry work until every record
// has been added and released; null when the variable could not be read.
// The system record's preparation may rewrite its UUID.
extern MudRecord *gMud;

// The vendor name in UTF-16, looked up once before the records are prepared
// and freed after the last one is released; null when the driver's package
// list cannot be found. Every record that names the vendor takes it from here:
// each lookup exports every package list of the HII database.
extern CHAR16 *gVendorName;

// Located at start-up; null when the platform has none.
extern PlatformUtilityService *gPlatformUtility;

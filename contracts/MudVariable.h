// Brell_MUD: the machine's identity as the factory wrote it. SmbiosMiscDxe
// reads it whole at its entry and writes it back once, with a new system
// UUID, when the stored one was never set.
#pragma once

#include "contracts/VendorGuids.h"

inline constexpr VariableId kMudVariable = {u"Brell_MUD", &FactoryVariableGuid};

// UTF-16 texts in fixed-width fields, ended by a 0 character when shorter
// than the field; a full field has no terminator and the next field follows
// right behind it.
struct MudRecord {
  CHAR16 SystemSerialNumber[33];      // System Information and System Enclosure serial numbers
  CHAR16 SkuNumber[49];
  CHAR16 Family[49];
  CHAR16 BaseboardSerialNumber[15];
  CHAR16 ProductName[41];
  UINT8  SystemUuid[16];              // raw bytes, into the record as stored; all kMudUuidUnset: never set
};
static_assert(OFFSET_OF(MudRecord, SystemSerialNumber) == 0);
static_assert(OFFSET_OF(MudRecord, SkuNumber) == 66);
static_assert(OFFSET_OF(MudRecord, Family) == 164);
static_assert(OFFSET_OF(MudRecord, BaseboardSerialNumber) == 262);
static_assert(OFFSET_OF(MudRecord, ProductName) == 292);
static_assert(OFFSET_OF(MudRecord, SystemUuid) == 374);
static_assert(sizeof(MudRecord) == 390);

// The byte every UUID byte holds while the factory has not set it.
inline constexpr UINT8 kMudUuidUnset = 0xFF;

// The write-back of a new UUID: the whole record, with these attributes.
inline constexpr UINT32 kMudWriteAttributes = kMakerVariableAttributes;

// Brell_TAGS: the asset tag the machine's owner set. SmbiosMiscDxe reads the
// variable into a zeroed record of this size (a larger variable is not read)
// and uses the asset tag only.
#pragma once

#include "contracts/VendorGuids.h"

inline constexpr VariableId kTagsVariable = {u"Brell_TAGS", &SettingsVariableGuid};

struct TagsRecord {
  CHAR16 AssetTag[81];                // System Enclosure Asset Tag; fixed width as in MudRecord
  UINT8  NotRead[162];
};
static_assert(OFFSET_OF(TagsRecord, AssetTag) == 0);
static_assert(OFFSET_OF(TagsRecord, NotRead) == 162);
static_assert(sizeof(TagsRecord) == 324);

// The platform's PCD values as the image's builder stores them: the
// non-volatile variable RefPlatformPcd (vendor kReferencePlatformGuid), an
// array of StoredPcdPreset entries, read at start and applied before the
// scenario's own `platform pcd` lines (which win). Numeric tokens only; the
// texts (276, 277) are the drivers' to write.
#pragma once

#include "uefi/Uefi.h"

inline constexpr CHAR16 kStoredPcdVariableName[] = u"RefPlatformPcd";
inline constexpr UINTN kStoredPcdMaxEntries = 16;

struct StoredPcdPreset {
  UINT32 Token;     // PCD_PROTOCOL token number (or 0x20000022)
  UINT32 Reserved;  // 0
  UINT64 Value;
};
static_assert(sizeof(StoredPcdPreset) == 16);
static_assert(OFFSET_OF(StoredPcdPreset, Value) == 8);

// Applies the variable's entries with PcdShadowPreset. A variable that is not
// whole entries, or holds more than kStoredPcdMaxEntries, is not applied at
// all (EFI_COMPROMISED_DATA); EFI_NOT_FOUND without it. *Applied counts the
// entries the shadow took.
[[nodiscard]] EFI_STATUS ApplyStoredPcdPresets(UINTN *Applied);

// FactoryConfigFlags: the factory-configuration flag that, with PCD
// kPcdFactoryConfigActive, makes PasswordPromptDxe's prompts offer the
// factory configuration. Read anew at every check; never written by the
// drivers.
#pragma once

#include "contracts/VendorGuids.h"

inline constexpr VariableId kFactoryConfigFlagsVariable = {u"FactoryConfigFlags", &FactoryVariableGuid};

// Only byte 19 is read: non-zero, the flag is set. A variable that does not
// reach it leaves the flag clear.
struct FactoryConfigFlags {
  UINT8 NotRead[19];
  UINT8 FactoryConfig;
};
static_assert(OFFSET_OF(FactoryConfigFlags, FactoryConfig) == 19);
inline constexpr UINTN kFactoryConfigFlagOffset = OFFSET_OF(FactoryConfigFlags, FactoryConfig);
inline constexpr UINTN kFactoryConfigFlagsMinBytes = sizeof(FactoryConfigFlags);
static_assert(kFactoryConfigFlagsMinBytes == 20);

// PasswordStore over RecordStore: the contract's table, persistence of the
// records in a non-volatile variable, and the seeding from the scenario.
#pragma once

#include "platform/qemu/reference/Config.h"
#include "platform/qemu/reference/RecordStore.h"

// The variable the records live in (vendor kReferencePlatformGuid,
// non-volatile + boot-service access): a StoreHeader and its records.
inline constexpr CHAR16 kStoreVariableName[] = u"RefPasswordStore";

// Loads the store from its variable and rebuilds it from the scenario's
// record lines when they changed (or the variable is missing or damaged).
// Wipes the seeded passwords from Config afterwards.
[[nodiscard]] EFI_STATUS LoadAndSeedPasswordStore(ReferenceConfig *Config);

// The live store (host tests look at it).
RecordStore *ReferenceRecordStore();

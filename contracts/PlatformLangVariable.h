// PlatformLang, the UEFI global variable of the platform's language: an
// ASCII language code ("en-US", RFC 4646) with its terminator. Both drivers'
// string lookups pick their texts by it (best match among their package
// languages, else English); the reference platform's LanguageIndexService
// turns it into the index of the BIOS Language Information record. Read,
// never written, by the drivers.
#pragma once

#include "contracts/VendorGuids.h"
#include "uefi/UefiSystemTable.h"

inline constexpr VariableId kPlatformLangVariable = {u"PlatformLang", &EFI_GLOBAL_VARIABLE_GUID};

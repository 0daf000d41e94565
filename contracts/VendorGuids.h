// Vendor GUIDs of the maker variables: the factory's (identity written at
// manufacture) and the settings' (what the machine's setup keeps). Each
// variable's own header names which one it lives under.
#pragma once

#include "uefi/UefiBase.h"

inline constexpr EFI_GUID FactoryVariableGuid = {0x20AB3EB1, 0x3C8F, 0x4A4C, {0xB8, 0x7E, 0x37, 0x24, 0x26, 0x06, 0x6D, 0x97}};
inline constexpr EFI_GUID SettingsVariableGuid = {0xFB3B9ECE, 0x4ABA, 0x4933, {0xB4, 0x9D, 0xB4, 0xD6, 0x7D, 0x89, 0x23, 0x51}};

// Attributes the maker variables are written with: non-volatile, boot and
// runtime access.
inline constexpr UINT32 kMakerVariableAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
static_assert(kMakerVariableAttributes == 0x7);

// A variable's name and vendor GUID: what GetVariable and SetVariable take.
struct VariableId {
  const CHAR16   *Name;
  const EFI_GUID *Vendor;
};

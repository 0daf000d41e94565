// Preparation of the BIOS Information record: its three strings from the
// vendor name and the firmware identity block, its template patches, and the
// identity PCDs published on the way. Runs first of all preparations, so the
// PCDs are set before any record is added.
#pragma once

#include "contracts/PcdTokens.h"
#include "smbios/IdentityBlock.h"
#include "uefi/UefiBase.h"

// Extended BIOS ROM Size: unit bits 15:14 = 00 (megabytes), size 32.
inline constexpr UINT16 kExtendedBiosRomSize32MB = 0x0020;
// BIOS ROM Size value that defers to the extended field.
inline constexpr UINT8 kBiosRomSizeExtended = 0xFF;

// Prepare of row 1.
VOID PrepareBiosRecord();

// Hands Version2 of Group, as the four-digit UTF-16 text "%04d", to
// TextItemService (item 125) and to PCD 276. Does nothing without
// TextItemService or when the text buffer cannot be allocated.
VOID PublishVersionText(const VersionGroup *Group);

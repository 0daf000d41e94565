// The GUIDs this driver is known by and the maker components it calls. The
// maker tables are outside this system: only the entries listed here are
// ever called, each with exactly the arguments given (no interface pointer).
#pragma once

#include "uefi/UefiBase.h"

// Names the driver's string package list.
inline constexpr EFI_GUID kSmbiosMiscPackageListGuid = {0x67FA951E, 0x4FA2, 0x9F4E, {0xA6, 0x58, 0x4D, 0xBD, 0x95, 0x4A, 0xC2, 0x2E}};

// Marker protocol, installed with a null interface once every record has been
// offered to the SMBIOS protocol and the identity PCDs are set.
inline constexpr EFI_GUID kSmbiosMiscReadyGuid = {0x9C4CDEAB, 0xED68, 0x4716, {0x93, 0x56, 0x1E, 0x95, 0x7C, 0x7F, 0xFC, 0x1B}};

// Gives the machine a new system UUID. Located once at start-up; only its 51st
// entry is used. The entries before it belong to the component.
inline constexpr EFI_GUID kPlatformUtilityServiceGuid = {0xEBE5F44E, 0xBE74, 0x4A52, {0x96, 0xBE, 0xA0, 0xB9, 0xDF, 0x0A, 0xD0, 0x50}};
inline constexpr UINTN kPlatformUtilityEntriesBeforeUniqueBytes = 50;

// Overwrites Size bytes at Buffer with a new unique value. Result unused.
typedef EFI_STATUS(EFIAPI *PLATFORM_UTILITY_FILL_UNIQUE_BYTES)(VOID *Buffer, UINTN Size);

struct PlatformUtilityService {
  VOID *OtherEntries[kPlatformUtilityEntriesBeforeUniqueBytes];
  PLATFORM_UTILITY_FILL_UNIQUE_BYTES FillUniqueBytes;  // entry 51
};
static_assert(OFFSET_OF(PlatformUtilityService, FillUniqueBytes) == 50 * 8, "the UUID maker is the 51st 64-bit entry");
static_assert(sizeof(PlatformUtilityService) == 51 * 8);

// Tells which entry of the BIOS Language Information list is the current
// language. Located each time it is needed.
inline constexpr EFI_GUID kLanguageIndexServiceGuid = {0x009CEE77, 0x47F5, 0x17E7, {0x56, 0x7D, 0x5D, 0xB9, 0xAB, 0x02, 0xF7, 0x1C}};

// On success *Index holds the 0-based index of the current language.
typedef EFI_STATUS(EFIAPI *LANGUAGE_INDEX_GET_CURRENT)(UINT8 *Index);

struct LanguageIndexService {
  LANGUAGE_INDEX_GET_CURRENT GetCurrentLanguageIndex;  // slot 1
};
static_assert(sizeof(LanguageIndexService) == 8);

// Receives firmware texts by item number. Located each time it is needed.
inline constexpr EFI_GUID kTextItemServiceGuid = {0x4C55150B, 0x5245, 0x4F24, {0xAE, 0x9E, 0x9C, 0xEA, 0x02, 0x55, 0xF9, 0x86}};

// The item number under which the four-digit version text is handed over.
inline constexpr UINTN kVersionTextItem = 125;

// Takes note of Text for Item; the text stays the caller's. Result unused.
typedef EFI_STATUS(EFIAPI *TEXT_ITEM_SET)(UINTN Item, const CHAR16 *Text);

struct TextItemService {
  TEXT_ITEM_SET SetTextItem;  // slot 1
};
static_assert(sizeof(TextItemService) == 8);

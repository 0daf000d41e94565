// The firmware identity block that the firmware image carries at a fixed
// physical address. SmbiosMiscDxe reads it in place, never writes it and
// never validates it: the BIOS record's version and release date and the
// identity PCDs (PcdTokens.h) come from these fields.
#pragma once

#include "uefi/UefiBase.h"

inline constexpr EFI_PHYSICAL_ADDRESS kIdentityBlockAddress = 0xFFCD8000;
// Offset of the first field read; the bytes before it are not read.
inline constexpr UINTN kIdentityFieldsOffset = 0x240;

#pragma pack(push, 1)
// The four version words, in this order; the PCD 276 publication is handed
// the group and reads its third word.
struct VersionGroup {
  UINT16 Version0;                    // second number of the version text; major release; PCD 303
  UINT16 Version1;                    // third number; minor release
  UINT16 Version2;                    // four-digit text of PCD 276
  UINT16 Version3;                    // first number; PCD 302
};
static_assert(sizeof(VersionGroup) == 8);

// The fields read, from offset kIdentityFieldsOffset of the block.
struct IdentityFields {
  CHAR8        VersionPrefix[16];     // NUL-terminated ASCII
  UINT32       ReleaseYear;
  UINT16       ReleaseMonth;
  UINT16       ReleaseDay;
  VersionGroup Versions;
};
#pragma pack(pop)
static_assert(OFFSET_OF(IdentityFields, VersionPrefix) == 0x240 - kIdentityFieldsOffset);
static_assert(OFFSET_OF(IdentityFields, ReleaseYear) == 0x250 - kIdentityFieldsOffset);
static_assert(OFFSET_OF(IdentityFields, ReleaseMonth) == 0x254 - kIdentityFieldsOffset);
static_assert(OFFSET_OF(IdentityFields, ReleaseDay) == 0x256 - kIdentityFieldsOffset);
static_assert(OFFSET_OF(IdentityFields, Versions) == 0x258 - kIdentityFieldsOffset);
static_assert(OFFSET_OF(IdentityFields, Versions.Version3) == 0x25E - kIdentityFieldsOffset);
static_assert(sizeof(IdentityFields) == 0x260 - kIdentityFieldsOffset);

// Size of the block's prefix that holds every field read.
inline constexpr UINTN kIdentityBlockBytesRead = kIdentityFieldsOffset + sizeof(IdentityFields);

// The firmware identity block that the firmware image carries at a fixed
// physical address. Read in place, never written, never validated.
#pragma once

#include "uefi/UefiBase.h"

inline constexpr EFI_PHYSICAL_ADDRESS kIdentityBlockAddress = 0xFFCD8000;
inline constexpr UINTN kIdentityFieldsOffset = 0x240;

#pragma pack(push, 1)
// The four version words, in this order; the PCD 276 publication is handed
// the group and reads its third word.
struct VersionGroup {
  UINT16 Version0;                    // second number of the version text; major release
  UINT16 Version1;                    // third number; minor release
  UINT16 Version2;                    // four-digit text of PCD 276
  UINT16 Version3;                    // first number
};
static_assert(sizeof(VersionGroup) == 8);

// The fields read, from offset 0x240 of the block.
struct IdentityFields {
  CHAR8        VersionPrefix[16];     // NUL-terminated ASCII
  UINT32       ReleaseYear;
  UINT16       ReleaseMonth;
  UINT16       ReleaseDay;
  VersionGroup Versions;
};
#pragma pack(pop)
static_assert(OFFSET_OF(IdentityFields, ReleaseYear) == 0x250 - kIdentityFieldsOffset);
static_assert(OFFSET_OF(IdentityFields, ReleaseMonth) == 0x254 - kIdentityFieldsOffset);
static_assert(OFFSET_OF(IdentityFields, ReleaseDay) == 0x256 - kIdentityFieldsOffset);
static_assert(OFFSET_OF(IdentityFields, Versions) == 0x258 - kIdentityFieldsOffset);
static_assert(sizeof(IdentityFields) == 0x260 - kIdentityFieldsOffset);

// Size of the block's prefix that holds every field read.
inline constexpr UINTN kIdentityBlockBytesRead = kIdentityFieldsOffset + sizeof(IdentityFields);

// The start of the identity block: the only way the driver reaches it.
// Firmware: physical 0xFFCD8000 (mapped one to one while boot services run).
const UINT8 *IdentityBlockBase();

inline const IdentityFields *IdentityBlockFields() {
  return reinterpret_cast<const IdentityFields *>(IdentityBlockBase() + kIdentityFieldsOffset);
}

#if !defined(UEFI_FIRMWARE_BUILD)
// Host builds only: makes IdentityBlockBase answer Block, which must hold at
// least kIdentityBlockBytesRead bytes; null brings back a built-in all-zero
// block. Host processes have nothing mapped at the physical address.
VOID SetHostIdentityBlock(const UINT8 *Block);
#endif

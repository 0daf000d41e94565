// Our 2 MiB region of the QEMU flash image (tools/make_flash.py builds it and
// holds the same numbers). QEMU maps the 4 MiB image so that it ends at 4 GiB:
// our region starts at 0xFFC00000, OVMF.fd follows at 0xFFE00000. The region
// is read in place; OVMF's variable driver may switch the flash device to
// command mode while it writes, so anything used later is copied to pool first.
#pragma once

#include "contracts/IdentityBlock.h"
#include "uefi/UefiBase.h"

inline constexpr UINT64 kFlashRegionBase = 0xFFC00000ULL;

// Scenario block: the text every boot's harness (and the reference platform)
// reads its instructions from.
inline constexpr UINT64 kScenarioBlockAddress = kFlashRegionBase + 0x000000;
inline constexpr UINT64 kScenarioBlockLimit = 0xD8000;  // bytes, header included
inline constexpr UINT32 kScenarioMagic = 0x314E4353;     // "SCN1"

struct ScenarioBlockHeader {
  UINT32 Magic;
  UINT32 TextLength;  // bytes of ASCII text after the header; a 0 byte follows
  UINT32 Reserved[2];
};
static_assert(sizeof(ScenarioBlockHeader) == 16);

// Firmware identity block, where the drivers expect it
// (contracts/IdentityBlock.h): offset 0x0D8000 of the region.
inline constexpr UINT64 kIdentityBlockOffset = 0x0D8000;
static_assert(kFlashRegionBase + kIdentityBlockOffset == kIdentityBlockAddress);

// The firmware volume with our drivers and the launched application.
inline constexpr UINT64 kVolumeAddress = kFlashRegionBase + 0x100000;
inline constexpr UINT64 kVolumeLimit = 0x100000;

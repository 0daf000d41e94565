// Contract of KeyboardService, the maker component that owns the active
// keyboard layout. Its operations take no interface pointer.
#pragma once

#include "uefi/UefiBase.h"

inline constexpr EFI_GUID KeyboardServiceGuid = {0x8CF0948B, 0xF447, 0x4FD2, {0xA6, 0x93, 0x32, 0x24, 0xCA, 0x84, 0x37, 0x48}};

struct KeyboardService {
  // Fills the 16-byte identifier of the active layout. On failure the
  // layout selector preselects nothing.
  EFI_STATUS(EFIAPI *GetLayout)(EFI_GUID *Layout);
  // Makes Layout the active layout.
  EFI_STATUS(EFIAPI *SetLayout)(EFI_GUID *Layout);
  // Prepares the keyboard for the prompt of the user with this index; a
  // failure cancels that prompt.
  EFI_STATUS(EFIAPI *ApplyUserLayout)(UINT32 UserIndex);
  // Prepares the keyboard for the administrator, power-on and command
  // prompts (a failure cancels them) and restores it after every prompt
  // (the result is ignored then).
  EFI_STATUS(EFIAPI *ApplySystemLayout)();
};
static_assert(OFFSET_OF(KeyboardService, GetLayout) == 0 * 8);
static_assert(OFFSET_OF(KeyboardService, SetLayout) == 1 * 8);
static_assert(OFFSET_OF(KeyboardService, ApplyUserLayout) == 2 * 8);
static_assert(OFFSET_OF(KeyboardService, ApplySystemLayout) == 3 * 8);
static_assert(sizeof(KeyboardService) == 4 * 8);

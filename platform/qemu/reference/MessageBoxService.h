// Contract of MessageBoxService, the maker component that shows a message
// with a choice of keys. Only slot 1 is called; no interface pointer.
#pragma once

#include "uefi/UefiBase.h"

inline constexpr EFI_GUID MessageBoxServiceGuid = {0x3846CF22, 0xBDB7, 0x4416, {0x8B, 0xA2, 0x36, 0x89, 0x2F, 0xC8, 0xA9, 0x27}};

struct MessageBoxService {
  // Shows Title and LineCount lines (any may be null) and waits for one of
  // the KeyCount keys; *Selected is its position in Keys.
  EFI_STATUS(EFIAPI *ShowChoice)(CHAR16 *Title, CHAR16 **Lines, UINTN LineCount, EFI_INPUT_KEY *Keys, UINTN KeyCount,
                                 BOOLEAN Flag6, UINT64 Arg7, UINTN *Selected, BOOLEAN Flag9);
};
static_assert(sizeof(MessageBoxService) == 8);

// Contract of MessageBoxService, the maker component that shows a message
// and waits for one of a few keys. Only slot 1 is called; its operations take
// no interface pointer.
#pragma once

#include "uefi/UefiBase.h"

inline constexpr EFI_GUID MessageBoxServiceGuid = {0x3846CF22, 0xBDB7, 0x4416, {0x8B, 0xA2, 0x36, 0x89, 0x2F, 0xC8, 0xA9, 0x27}};

struct MessageBoxService {
  // Shows Title and LineCount plain text lines (any of them may be null) and
  // waits for one of the KeyCount keys. What callers rely on: EFI_SUCCESS
  // with *Selected the position in Keys of the key pressed. Flag6 is FALSE,
  // Arg7 0 and Flag9 TRUE in the only use; their meaning is the component's.
  EFI_STATUS(EFIAPI *ShowChoice)(CHAR16 *Title, CHAR16 **Lines, UINTN LineCount, EFI_INPUT_KEY *Keys, UINTN KeyCount,
                                 BOOLEAN Flag6, UINT64 Arg7, UINTN *Selected, BOOLEAN Flag9);
};
static_assert(OFFSET_OF(MessageBoxService, ShowChoice) == 0);
static_assert(sizeof(MessageBoxService) == 8);
// The keys go as an array of the UEFI key records.
static_assert(OFFSET_OF(EFI_INPUT_KEY, UnicodeChar) == 2);

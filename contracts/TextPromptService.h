// Contract of TextPromptService, the maker component that draws the
// fingerprint screens. Only its first operation, Show, is called; it takes
// no interface pointer.
#pragma once

#include "contracts/DialogService.h"

inline constexpr EFI_GUID TextPromptServiceGuid = {0xF66B5D32, 0x5D22, 0x4C7F, {0x9B, 0xD0, 0xDE, 0xEB, 0x17, 0x48, 0x94, 0x2B}};

// One choice on a fingerprint screen. The two 255 fields and the two zero
// fields carry meaning only for the component.
struct PromptChoice {
  CHAR16 *Text;      // may be null (a choice without text)
  UINT64  Value;     // the choice's position, as an 8-bit number
  UINT32  Field1;    // 255
  UINT32  Field2;    // 255
  UINT64  Reserved1; // 0
  UINT64  Reserved2; // 0
};
static_assert(OFFSET_OF(PromptChoice, Value) == 8);
static_assert(OFFSET_OF(PromptChoice, Field1) == 16);
static_assert(OFFSET_OF(PromptChoice, Field2) == 20);
static_assert(OFFSET_OF(PromptChoice, Reserved1) == 24);
static_assert(sizeof(PromptChoice) == 40);

inline constexpr UINT32 kPromptChoiceField = 255;

struct TextPromptService {
  // Draws the screen and returns. Image is null when the screen has no
  // picture; Reserved is null. Choices and Lines are null-terminated pointer
  // arrays, lent for the call. Results: EFI_SUCCESS when a choice was made
  // (its position in *Selection); EFI_ABORTED to end the screen without a
  // choice; any other status when nothing was decided. *State is the
  // component's own, kept by the caller between calls (reset to 0 after
  // EFI_SUCCESS or EFI_ABORTED).
  EFI_STATUS(EFIAPI *Show)(CHAR16 *Title, DialogImage *Image, VOID *Reserved, PromptChoice **Choices, DialogLine **Lines,
                           UINT16 *State, UINT64 *Selection, BOOLEAN Selectable);
};
static_assert(OFFSET_OF(TextPromptService, Show) == 0);
static_assert(sizeof(TextPromptService) == 1 * 8);

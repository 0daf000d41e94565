// Contract of LayoutListService, the maker component that lists the keyboard
// layouts a prompt may offer, and the layout selector built from its lists
// for the password dialogs. Its operations take no interface pointer.
#pragma once

#include "contracts/DialogService.h"

inline constexpr EFI_GUID LayoutListServiceGuid = {0x1D4F75E9, 0x40C9, 0x44F4, {0xA8, 0xF1, 0xD6, 0xAC, 0x75, 0x38, 0x3A, 0x8D}};

// One listed layout. Name is a pool string whose ownership passes to the
// caller of the listing.
struct LayoutEntry {
  EFI_GUID Id;
  CHAR16  *Name;
};
static_assert(OFFSET_OF(LayoutEntry, Name) == 16);
static_assert(sizeof(LayoutEntry) == 24);

// Both listings use the two-call pattern: with a null Buffer and *Count 0
// they answer EFI_BUFFER_TOO_SMALL with the number of entries in *Count;
// with a buffer of *Count entries they fill it and answer EFI_SUCCESS.
typedef EFI_STATUS(EFIAPI *ListLayoutsFunction)(LayoutEntry *Buffer, UINTN *Count);

struct LayoutListService {
  VOID *Slot1;
  VOID *Slot2;
  VOID *Slot3;
  VOID *Slot4;
  VOID *Slot5;
  VOID *Slot6;
  // The layouts offered on a user's own prompt.
  ListLayoutsFunction ListUserLayouts;
  // The layouts offered on the administrator, power-on and command prompts.
  ListLayoutsFunction ListLayouts;
};
static_assert(OFFSET_OF(LayoutListService, ListUserLayouts) == 6 * 8);
static_assert(OFFSET_OF(LayoutListService, ListLayouts) == 7 * 8);
static_assert(sizeof(LayoutListService) == 8 * 8);

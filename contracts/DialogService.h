// Contract of DialogService, the maker component that draws the dialogs and
// reads the keyboard, and the records every dialog is built from. Its
// operations take no interface pointer.
#pragma once

#include "uefi/UefiBase.h"

inline constexpr EFI_GUID DialogServiceGuid = {0xB8C7206A, 0x9ADC, 0x4D4B, {0x9B, 0x53, 0xCC, 0xAF, 0x64, 0x1A, 0x56, 0x5D}};

#pragma pack(push, 1)
struct DialogLine {
  UINT8   Reserved8;   // 0 in every use
  UINT32  Reserved32;  // 0 in every use
  CHAR16 *Text;
};
#pragma pack(pop)
static_assert(OFFSET_OF(DialogLine, Text) == 5);
static_assert(sizeof(DialogLine) == 13);

struct DialogItem {
  CHAR16 *Text;
  UINT64  Value;
};
static_assert(sizeof(DialogItem) == 16);

struct HotKeyEntry {
  LIST_ENTRY Link;
  UINT32     ScanCode;
};
static_assert(OFFSET_OF(HotKeyEntry, ScanCode) == 16);

struct LayoutChoice {
  CHAR16   *Name;
  EFI_GUID *Id;
};
static_assert(sizeof(LayoutChoice) == 16);

typedef EFI_STATUS(EFIAPI *LayoutChosenCallback)(EFI_GUID *Id);

#pragma pack(push, 1)
struct LayoutSelector {
  CHAR16              *Label;
  LayoutChoice       **Choices;
  UINT16               Selected;
  LayoutChosenCallback OnChosen;
};
#pragma pack(pop)
static_assert(OFFSET_OF(LayoutSelector, Selected) == 16);
static_assert(OFFSET_OF(LayoutSelector, OnChosen) == 18);
static_assert(sizeof(LayoutSelector) == 26);

// A picture handed to a dialog: the whole BMP file, headers included.
struct DialogImage {
  UINT32 Flags;  // 0 in every use
  UINT32 Kind;   // 4 in every use: a BMP file
  VOID  *Data;
  UINT64 Size;   // file size in bytes
};
static_assert(OFFSET_OF(DialogImage, Data) == 8);
static_assert(sizeof(DialogImage) == 24);

struct DialogService {
  EFI_STATUS(EFIAPI *ShowMessage)(CHAR16 *Title, DialogImage *Image, DialogLine **Lines, BOOLEAN Flag);
  VOID *Slot2;
  VOID *Slot3;
  VOID *Slot4;
  EFI_STATUS(EFIAPI *ReadPassword)(CHAR16 *Title, DialogImage *Image, DialogLine **Lines, BOOLEAN Flag, UINT16 MaxLength, UINT16 *Length, CHAR16 **Text);
  VOID *Slot6;
  VOID *Slot7;
  VOID *Slot8;
  EFI_STATUS(EFIAPI *ReadPasswordWithLayouts)(CHAR16 *Title, DialogImage *Image, DialogLine **Lines, BOOLEAN Flag, UINT16 MaxLength, LayoutSelector **Layouts, UINT16 *Length, CHAR16 **Text);
  VOID *Slot10;
  EFI_STATUS(EFIAPI *SelectItem)(CHAR16 *Title, DialogImage *Image, DialogLine **Lines, DialogItem **Items, UINTN Arg5, BOOLEAN Arg6, BOOLEAN Arg7, UINT16 Arg8, UINTN *Selected, BOOLEAN Arg10, BOOLEAN Arg11, BOOLEAN Arg12);
  EFI_STATUS(EFIAPI *ReadPasswordWithKeys)(CHAR16 *Title, DialogImage *Image, DialogLine **Lines, LIST_ENTRY *HotKeys, EFI_INPUT_KEY *Key, BOOLEAN Flag, UINT16 MaxLength, UINT16 *Length, CHAR16 **Text);
  EFI_STATUS(EFIAPI *ReadPasswordWithKeysAndLayouts)(CHAR16 *Title, DialogImage *Image, DialogLine **Lines, LIST_ENTRY *HotKeys, EFI_INPUT_KEY *Key, BOOLEAN Flag, UINT16 MaxLength, LayoutSelector **Layouts, UINT16 *Length, CHAR16 **Text);
};
static_assert(OFFSET_OF(DialogService, ReadPassword) == 4 * 8);
static_assert(OFFSET_OF(DialogService, ReadPasswordWithLayouts) == 8 * 8);
static_assert(OFFSET_OF(DialogService, SelectItem) == 10 * 8);
static_assert(OFFSET_OF(DialogService, ReadPasswordWithKeysAndLayouts) == 12 * 8);
static_assert(sizeof(DialogService) == 13 * 8);

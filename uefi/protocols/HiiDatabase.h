// HII Database protocol and the package-list formats it takes.
#pragma once

#include "../UefiBase.h"

// Describes the database that holds a driver's strings, fonts and other user-interface resources,
// and the byte formats in which they are handed over. A driver builds one contiguous package list,
// made of a list header, packages and a closing end package, and passes it to NewPackageList. The
// handle it gets back identifies the list in later update, export and removal calls, and in the
// string and font protocols. The packed structures are overlaid on those bytes, so their offsets
// are part of the format.
typedef VOID  *EFI_HII_HANDLE;
typedef UINT16 EFI_STRING_ID;
typedef CHAR16 *EFI_STRING;

inline constexpr EFI_GUID EFI_HII_DATABASE_PROTOCOL_GUID = {0xEF9FC172, 0xA1B2, 0x4693, {0xB3, 0x27, 0x6D, 0x32, 0xFC, 0x41, 0x60, 0x42}};
inline constexpr EFI_GUID EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID = {0x587E72D7, 0xCC50, 0x4F79, {0x82, 0x09, 0xCA, 0x29, 0x1F, 0xC1, 0xA1, 0x0F}};
inline constexpr EFI_GUID EFI_HII_FONT_PROTOCOL_GUID = {0xE9CA4775, 0x8657, 0x47FC, {0x97, 0xE7, 0x7E, 0xD6, 0x5A, 0x08, 0x43, 0x24}};
inline constexpr EFI_GUID EFI_HII_IMAGE_PROTOCOL_GUID = {0x31A6406A, 0x6BDF, 0x4E46, {0xB2, 0xA2, 0xEB, 0xAA, 0x89, 0xC4, 0x09, 0x20}};

// Package types.
#define EFI_HII_PACKAGE_TYPE_ALL 0x00
#define EFI_HII_PACKAGE_STRINGS  0x04
// Closes a package list and consists of a header alone. With Length 4 its dword is 0xDF000004.
#define EFI_HII_PACKAGE_END      0xDF

// String block types.
#define EFI_HII_SIBT_END        0x00
#define EFI_HII_SIBT_STRING_UCS2 0x14
// Advances the current string id by the 16-bit count that follows, without storing a string. After
// a string with id 1, a skip of 3 gives the next string id 5 instead of 2.
#define EFI_HII_SIBT_SKIP2      0x21

#pragma pack(push, 1)
struct EFI_HII_PACKAGE_HEADER {
  // Counts the whole package including this header, so adding it to the package's address reaches
  // the next one. 24 bits limit a package to 0xFFFFFF bytes.
  UINT32 Length : 24;
  UINT32 Type : 8;
};
static_assert(sizeof(EFI_HII_PACKAGE_HEADER) == 4);

struct EFI_HII_PACKAGE_LIST_HEADER {
  EFI_GUID PackageListGuid;
  // Covers this header, the packages and the end package; a list with no other content is 20 + 4 =
  // 24 bytes.
  UINT32   PackageLength;
};
static_assert(sizeof(EFI_HII_PACKAGE_LIST_HEADER) == 20);

// String package header; the RFC 4646 language code follows at Language.
struct EFI_HII_STRING_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  // Includes the full language code with its terminator: for en-US that is 46 + 6 = 52. sizeof
  // counts just one character of Language, so it cannot be used here.
  UINT32                 HdrSize;
  // Measured from the start of the package header to the first string block.
  UINT32                 StringInfoOffset;
  CHAR16                 LanguageWindow[16];
  EFI_STRING_ID          LanguageName;
  CHAR8                  Language[1];
};
static_assert(OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, HdrSize) == 4);
static_assert(OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, LanguageWindow) == 12);
static_assert(OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, LanguageName) == 44);
static_assert(OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, Language) == 46);
#pragma pack(pop)

struct EFI_HII_DATABASE_PROTOCOL;
typedef UINTN EFI_HII_DATABASE_NOTIFY_TYPE;
// EFIAPI is part of the pointer type, so a callback must be declared with it too, or the firmware
// flavour would mix calling conventions.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_NOTIFY)(UINT8 PackageType, const EFI_GUID *PackageGuid, const EFI_HII_PACKAGE_HEADER *Package, EFI_HII_HANDLE Handle, EFI_HII_DATABASE_NOTIFY_TYPE NotifyType);

struct EFI_HII_DATABASE_PROTOCOL {
  EFI_STATUS(EFIAPI *NewPackageList)(const EFI_HII_DATABASE_PROTOCOL *This, const EFI_HII_PACKAGE_LIST_HEADER *PackageList, EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle);
  EFI_STATUS(EFIAPI *RemovePackageList)(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle);
  EFI_STATUS(EFIAPI *UpdatePackageList)(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle, const EFI_HII_PACKAGE_LIST_HEADER *PackageList);
  // HandleBufferLength is in bytes, both ways: three handles need 24. A buffer that is too small
  // yields EFI_BUFFER_TOO_SMALL and the needed size, so callers usually call twice.
  EFI_STATUS(EFIAPI *ListPackageLists)(const EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType, const EFI_GUID *PackageGuid, UINTN *HandleBufferLength, EFI_HII_HANDLE *Handle);
  // Uses the same two-call size protocol as ListPackageLists; a null Handle exports every list.
  EFI_STATUS(EFIAPI *ExportPackageLists)(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle, UINTN *BufferSize, EFI_HII_PACKAGE_LIST_HEADER *Buffer);
  EFI_STATUS(EFIAPI *RegisterPackageNotify)(const EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType, const EFI_GUID *PackageGuid, EFI_HII_DATABASE_NOTIFY PackageNotifyFn, EFI_HII_DATABASE_NOTIFY_TYPE NotifyType, EFI_HANDLE *NotifyHandle);
  EFI_STATUS(EFIAPI *UnregisterPackageNotify)(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HANDLE NotificationHandle);
  EFI_STATUS(EFIAPI *FindKeyboardLayouts)(const EFI_HII_DATABASE_PROTOCOL *This, UINT16 *KeyGuidBufferLength, EFI_GUID *KeyGuidBuffer);
  EFI_STATUS(EFIAPI *GetKeyboardLayout)(const EFI_HII_DATABASE_PROTOCOL *This, const EFI_GUID *KeyGuid, UINT16 *KeyboardLayoutLength, VOID *KeyboardLayout);
  EFI_STATUS(EFIAPI *SetKeyboardLayout)(const EFI_HII_DATABASE_PROTOCOL *This, const EFI_GUID *KeyGuid);
  // Despite its name it returns the driver handle that was given to NewPackageList.
  EFI_STATUS(EFIAPI *GetPackageListHandle)(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE PackageListHandle, EFI_HANDLE *DriverHandle);
};
static_assert(OFFSET_OF(EFI_HII_DATABASE_PROTOCOL, ListPackageLists) == 24);
static_assert(OFFSET_OF(EFI_HII_DATABASE_PROTOCOL, ExportPackageLists) == 32);
static_assert(sizeof(EFI_HII_DATABASE_PROTOCOL) == 88);

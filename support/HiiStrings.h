// Localized strings: registration of a driver's string package list and the
// lookup of string ids in the platform language.
#pragma once

#include "uefi/Uefi.h"

// Assembles a package list under Guid from the package blobs that follow
// (each a 32-bit length counting itself, then data), ended by a null pointer,
// and registers it. Returns the HII handle, or null.
EFI_HII_HANDLE RegisterPackageList(const EFI_GUID *Guid, EFI_HANDLE DeviceHandle, ...);

// New UTF-16 text of StringId in the best language for PlatformLang, or null.
// The caller frees it.
CHAR16 *GetDriverString(UINT16 StringId);
// As GetDriverString; when that yields null, the text in "en-US".
CHAR16 *GetDriverStringOrEnglish(UINT16 StringId);
// New UTF-16 text of StringId from the package list Handle, in Language (may
// be null), else PlatformLang, else the list's first language; or null.
CHAR16 *GetHandleString(EFI_HII_HANDLE Handle, UINT16 StringId, const CHAR8 *Language);
// New ASCII code from the ";"-separated Supported list that best matches the
// candidate lists that follow (ended by a null), or null.
CHAR8 *MatchBestLanguage(const CHAR8 *Supported, ...);
// New null-terminated array of the HII handles whose package list carries
// the driver's package-list GUID, or null.
EFI_HII_HANDLE *FindDriverPackageLists();
// The GUID of the handle's package list.
[[nodiscard]] EFI_STATUS GetPackageListGuid(EFI_HII_HANDLE Handle, EFI_GUID *Guid);
// New ";"-separated language list of the handle, or null.
CHAR8 *GetHandleLanguages(EFI_HII_HANDLE Handle);

// PasswordPromptDxe's localized texts: the string package array that the
// driver registers at start-up under its caller-id GUID, and the names of its
// string ids. Both are generated at build time from PasswordPromptDxe.strings.
#pragma once

#include "uefi/UefiBase.h"
#include "strings/PasswordPromptStringIds.h"

// A 32-bit total length counting itself (equal to DriverStringsSize), then
// 14 HII string packages back to back, en-US first. Ids 2-4 exist in en-US
// only; the other packages skip them. Read-only; handed to
// RegisterPackageList as one package blob.
extern "C" alignas(4) const UINT8 DriverStrings[];
extern "C" const UINT32 DriverStringsSize;

// The vendor name every record carries (string 2 of the driver's own package
// list) and the default string of a missing source.
#pragma once

#include "uefi/UefiBase.h"

// New UTF-16 vendor name in the best language for PlatformLang, or null when
// the driver's package list cannot be found. The caller frees it.
CHAR16 *LookupVendorName();

// New ASCII copy of Name (n + 1 bytes for n characters; each character's low
// byte), or null when it cannot be allocated or converted.
CHAR8 *VendorNameToAscii(const CHAR16 *Name);

// New pool string " " (a blank and its NUL), or null when pool is exhausted.
// Every default is its own block, released like any other record string.
CHAR8 *NewDefaultString();

// String 1 of the rows that name the vendor: the ASCII vendor name, the
// default string for a blank one, or null (the slot stays absent) when the
// name cannot be found.
CHAR8 *NewVendorString(const CHAR16 *Name);

// Preparation of the System Information, Baseboard Information, System
// Enclosure, OEM Strings and BIOS Language Information records: their strings
// from the maker variables, PCD 58 and the vendor name, with a single blank
// for every missing or blank source, and the one-time system UUID.
#pragma once

#include "uefi/UefiBase.h"

// New ASCII string from a UTF-16 field of Width characters: the characters
// before the first 0, never more than Width (a full field has no terminator
// and the next field may follow right behind it), each as its low byte. An
// absent Source, Width 0 or a blank field gives the default string " ".
// EFI_OUT_OF_RESOURCES when no string can be allocated (*String untouched),
// else EFI_SUCCESS.
[[nodiscard]] EFI_STATUS FieldToAscii(const CHAR16 *Source, UINTN Width, CHAR8 **String);

// New ASCII string Prefix, Value, ";" (UTF-16 inputs, each character's low
// byte). EFI_INVALID_PARAMETER for a null Prefix or Value,
// EFI_OUT_OF_RESOURCES when a buffer cannot be allocated, the status of a
// failed copy for texts beyond the bounded length, else EFI_SUCCESS.
// FactoryConfig and BuildId hold text of any length; each OEM string takes
// at most this many characters of it (tag and ";" kept), so the OEM record
// always fits what the SMBIOS protocol accepts.
inline constexpr UINTN kMaxOemTextChars = 4000;

[[nodiscard]] EFI_STATUS BuildTaggedString(const CHAR16 *Prefix, const CHAR16 *Value, CHAR8 **String);

// Prepare operations of rows 2-6.
VOID PrepareSystemRecord();
VOID PrepareBaseboardRecord();
VOID PrepareEnclosureRecord();
VOID PrepareOemStrings();
VOID PrepareCurrentLanguage();

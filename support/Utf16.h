// Bounded UTF-16 and ASCII string routines. Capacities and lengths are in
// characters.
#pragma once

#include "uefi/UefiBase.h"

// Largest destination capacity the checked routines accept (decimal).
inline constexpr UINTN kMaxStringChars = 1000000;

// 0 for a null String or MaxChars 0; else the index of the first 0 character
// among the first MaxChars characters, or MaxChars when there is none.
UINTN Utf16LengthBounded(const CHAR16 *String, UINTN MaxChars);

// Copies Source with its terminator. Checks, in order:
// EFI_INVALID_PARAMETER (null pointer, capacity 0 or above kMaxStringChars),
// EFI_BUFFER_TOO_SMALL (source does not fit), EFI_ACCESS_DENIED (overlap).
// Nothing is written on failure.
[[nodiscard]] EFI_STATUS Utf16CopyChecked(CHAR16 *Destination, UINTN DestinationChars, const CHAR16 *Source);

// Appends Source after the string in Destination. Checks, in order:
// EFI_INVALID_PARAMETER, EFI_BAD_BUFFER_SIZE (no terminator within the
// capacity), EFI_BUFFER_TOO_SMALL, EFI_ACCESS_DENIED.
[[nodiscard]] EFI_STATUS Utf16AppendChecked(CHAR16 *Destination, UINTN DestinationChars, const CHAR16 *Source);

// 0 when Length is 0; otherwise the signed difference of the first differing
// characters within Length (characters compared as signed 8-bit values).
INTN AsciiCompareBounded(const CHAR8 *First, const CHAR8 *Second, UINTN Length);

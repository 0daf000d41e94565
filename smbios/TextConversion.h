// Text conversions used beside the formatter when record strings are built:
// a bounded ASCII length and a checked UTF-16 to ASCII narrowing copy.
#pragma once

#include "uefi/UefiBase.h"

// 0 for a null String or MaxChars 0; otherwise the index of the first 0 byte
// among the first MaxChars bytes, or MaxChars when there is none. Never reads
// beyond String + MaxChars.
UINTN AsciiLengthBounded(const CHAR8 *String, UINTN MaxChars);

// Copies Source into Destination as 8-bit text: the low byte of every
// character up to its terminator, then a 0 byte. Characters above 0x7F are
// narrowed as they are, not replaced. DestinationSize is in bytes.
// Checks, in this order, and nothing is written when one fails:
//   EFI_INVALID_PARAMETER  null Source or Destination, DestinationSize 0 or
//                          above 1,000,000;
//   EFI_BUFFER_TOO_SMALL   Source with its terminator does not fit;
//   EFI_ACCESS_DENIED      the source text (with terminator) and the
//                          destination buffer overlap.
// EFI_SUCCESS otherwise.
[[nodiscard]] EFI_STATUS Utf16ToAsciiChecked(const CHAR16 *Source, CHAR8 *Destination, UINTN DestinationSize);

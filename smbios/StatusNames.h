// The names the formatter prints for status values (%r). Only the values
// listed here have a name; every other value is printed as eight hex digits.
#pragma once

#include "uefi/UefiBase.h"

// The names back to back, each ended by its 0: success and warnings 1-5 at
// indexes 0-5, then errors 1-33. One block of text rather than a table of
// pointers, which would cost the image 8 bytes and a relocation per name.
inline constexpr CHAR8 kStatusNames[] =
    "Success\0"
    "Warning Unknown Glyph\0"
    "Warning Delete Failure\0"
    "Warning Write Failure\0"
    "Warning Buffer Too Small\0"
    "Warning Stale Data\0"
    "Load Error\0"
    "Invalid Parameter\0"
    "Unsupported\0"
    "Bad Buffer Size\0"
    "Buffer Too Small\0"
    "Not Ready\0"
    "Device Error\0"
    "Write Protected\0"
    "Out of Resources\0"
    "Volume Corrupt\0"
    "Volume Full\0"
    "No Media\0"
    "Media changed\0"
    "Not Found\0"
    "Access Denied\0"
    "No Response\0"
    "No mapping\0"
    "Time out\0"
    "Not started\0"
    "Already started\0"
    "Aborted\0"
    "ICMP Error\0"
    "TFTP Error\0"
    "Protocol Error\0"
    "Incompatible Version\0"
    "Security Violation\0"
    "CRC Error\0"
    "End of Media\0"
    "Reserved (29)\0"
    "Reserved (30)\0"
    "End of File\0"
    "Invalid Language\0"
    "Compromised Data";

inline constexpr UINTN kWarningNameCount = 5;
inline constexpr UINTN kErrorNameCount = 33;

// The Index-th name of kStatusNames.
constexpr const CHAR8 *NthStatusName(UINTN Index) {
  const CHAR8 *Name = kStatusNames;
  for (; Index != 0; --Index)
    while (*Name++ != 0) {
    }
  return Name;
}

constexpr UINTN CountStatusNames() {
  UINTN Count = 0;
  for (CHAR8 Character : kStatusNames) Count += Character == 0 ? 1 : 0;
  return Count;
}
static_assert(CountStatusNames() == 1 + kWarningNameCount + kErrorNameCount);

// The name of Status, or null when it has none (a warning above 5, an error
// code 0 or above 33, or any value with bits between the error bit and the
// code set).
constexpr const CHAR8 *StatusName(EFI_STATUS Status) {
  if (Status <= kWarningNameCount) return NthStatusName(Status);
  if ((Status & EFI_ERROR_BIT) == 0) return nullptr;
  UINTN Code = Status & ~EFI_ERROR_BIT;
  if (Code == 0 || Code > kErrorNameCount) return nullptr;
  return NthStatusName(kWarningNameCount + Code);
}

static_assert(StatusName(EFI_NOT_FOUND)[0] == 'N' && StatusName(EFI_COMPROMISED_DATA)[0] == 'C');
static_assert(StatusName(EFIERR(34)) == nullptr && StatusName(6) == nullptr && StatusName(EFI_ERROR_BIT) == nullptr);

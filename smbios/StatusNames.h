// The names the formatter prints for status values (%r). Only the values
// listed here have a name; every other value is printed as eight hex digits.
#pragma once

#include "uefi/UefiBase.h"

// Indexed by the value itself: success and warnings 1-5.
inline constexpr const CHAR8 *kSuccessAndWarningNames[] = {
    "Success",
    "Warning Unknown Glyph",
    "Warning Delete Failure",
    "Warning Write Failure",
    "Warning Buffer Too Small",
    "Warning Stale Data",
};

// Indexed by the error code minus 1: errors 1-33.
inline constexpr const CHAR8 *kErrorNames[] = {
    "Load Error",
    "Invalid Parameter",
    "Unsupported",
    "Bad Buffer Size",
    "Buffer Too Small",
    "Not Ready",
    "Device Error",
    "Write Protected",
    "Out of Resources",
    "Volume Corrupt",
    "Volume Full",
    "No Media",
    "Media changed",
    "Not Found",
    "Access Denied",
    "No Response",
    "No mapping",
    "Time out",
    "Not started",
    "Already started",
    "Aborted",
    "ICMP Error",
    "TFTP Error",
    "Protocol Error",
    "Incompatible Version",
    "Security Violation",
    "CRC Error",
    "End of Media",
    "Reserved (29)",
    "Reserved (30)",
    "End of File",
    "Invalid Language",
    "Compromised Data",
};

inline constexpr UINTN kWarningNameCount = sizeof(kSuccessAndWarningNames) / sizeof(kSuccessAndWarningNames[0]) - 1;
inline constexpr UINTN kErrorNameCount = sizeof(kErrorNames) / sizeof(kErrorNames[0]);
static_assert(kWarningNameCount == 5 && kErrorNameCount == 33);

// The name of Status, or null when it has none (a warning above 5, an error
// code 0 or above 33, or any value with bits between the error bit and the
// code set).
constexpr const CHAR8 *StatusName(EFI_STATUS Status) {
  if (Status <= kWarningNameCount) return kSuccessAndWarningNames[Status];
  if ((Status & EFI_ERROR_BIT) == 0) return nullptr;
  UINTN Code = Status & ~EFI_ERROR_BIT;
  if (Code == 0 || Code > kErrorNameCount) return nullptr;
  return kErrorNames[Code - 1];
}

static_assert(StatusName(EFI_NOT_FOUND)[0] == 'N' && StatusName(EFI_COMPROMISED_DATA)[0] == 'C');
static_assert(StatusName(EFIERR(34)) == nullptr && StatusName(6) == nullptr && StatusName(EFI_ERROR_BIT) == nullptr);

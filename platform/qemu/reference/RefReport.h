// The reference platform's report lines, in the harness's format
// (platform/qemu/report/Report.h):
//
//   RESULT ref.<Component>.<Operation> <key>=<value> ...
//
// Values never contain a space: bytes outside '!'..'~' and '%' are written as
// %XX (UTF-16 text as UTF-8 first). No password ever goes into a line; the
// callers report lengths and outcomes only.
//
// Lines go to a sink that the image entry sets (the first serial port in
// firmware, a capture in host tests); without a sink they are dropped.
#pragma once

#include "uefi/UefiBase.h"

typedef VOID (*RefReportSink)(const CHAR8 *Text, UINTN Length);
extern RefReportSink gRefReportSink;

inline constexpr UINTN kRefReportCapacity = 512;

class RefReport {
 public:
  // Name is "<Component>.<Operation>"; the line starts "RESULT ref.<Name>".
  explicit RefReport(const CHAR8 *Name);
  RefReport(const RefReport &) = delete;
  RefReport &operator=(const RefReport &) = delete;

  RefReport &Text(const CHAR8 *Key, const CHAR8 *Value);
  RefReport &Text(const CHAR8 *Key, const CHAR8 *Value, UINTN Length);
  RefReport &Text16(const CHAR8 *Key, const CHAR16 *Value, UINTN MaxChars = 256);
  RefReport &Unsigned(const CHAR8 *Key, UINT64 Value);
  RefReport &Hex(const CHAR8 *Key, UINT64 Value);
  RefReport &Status(const CHAR8 *Key, EFI_STATUS Value);
  RefReport &Boolean(const CHAR8 *Key, BOOLEAN Value);
  RefReport &Guid(const CHAR8 *Key, const EFI_GUID &Value);
  RefReport &Bytes(const CHAR8 *Key, const VOID *Data, UINTN Size);
  VOID Send();

 private:
  VOID Key(const CHAR8 *Key);
  VOID Raw(const CHAR8 *Text, UINTN Length);
  VOID Char(CHAR8 Value);
  VOID Escaped(UINT8 Value);

  CHAR8   Buffer_[kRefReportCapacity];
  UINTN   Length_ = 0;
  BOOLEAN Truncated_ = FALSE;
};

// The UEFI name of a status (EFI_NOT_FOUND, ...), or null for others.
const CHAR8 *RefStatusName(EFI_STATUS Status);

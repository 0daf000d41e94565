// Machine-readable report lines on the first serial port, for the QEMU
// runner (platform/qemu/run_scenario.py):
//
//   RESULT <name> <key>=<value> <key>=<value> ...
//   DUMP <tag> <offset> <hex bytes>
//
// The port is written directly (COM1, polled), not through ConOut: a line
// then reaches the runner whole and unaltered whatever the console is doing
// (dialogs, cursor moves, graphics console scrolling), and long hex dumps do
// not go through text rendering. Values never contain a space: bytes outside
// '!'..'~' and '%' itself are written as %XX (UTF-16 text as UTF-8 first).
#pragma once

#include "uefi/Uefi.h"

inline constexpr UINTN kReportLineCapacity = 1024;

// Writes Length bytes to COM1 as they are.
VOID SerialWrite(const CHAR8 *Text, UINTN Length);

// Where report lines go: SerialWrite in firmware; host tests set a sink of
// their own to capture the lines (port I/O is not available there), and a
// null sink drops them.
typedef VOID (*ReportSink)(const CHAR8 *Text, UINTN Length);
extern ReportSink gReportSink;
// Writes Length bytes to the sink.
VOID ReportWrite(const CHAR8 *Text, UINTN Length);

// One RESULT line, built in place and sent by Send(). A line that would
// overflow keeps what fits and ends with " truncated=TRUE".
class ReportLine {
 public:
  explicit ReportLine(const CHAR8 *Name);
  // "RESULT <Prefix><Name>": components that report under a common prefix.
  ReportLine(const CHAR8 *Prefix, const CHAR8 *Name);
  ReportLine(const ReportLine &) = delete;
  ReportLine &operator=(const ReportLine &) = delete;

  ReportLine &Text(const CHAR8 *Key, const CHAR8 *Value);
  ReportLine &Text(const CHAR8 *Key, const CHAR8 *Value, UINTN Length);
  ReportLine &Text16(const CHAR8 *Key, const CHAR16 *Value, UINTN MaxChars = 256);
  ReportLine &Unsigned(const CHAR8 *Key, UINT64 Value);
  ReportLine &Hex(const CHAR8 *Key, UINT64 Value);
  ReportLine &Status(const CHAR8 *Key, EFI_STATUS Value);
  ReportLine &Boolean(const CHAR8 *Key, BOOLEAN Value);
  ReportLine &Guid(const CHAR8 *Key, const EFI_GUID &Value);
  ReportLine &Bytes(const CHAR8 *Key, const VOID *Data, UINTN Size);  // hex digits
  VOID Send();

 private:
  VOID Key(const CHAR8 *Key);
  VOID Raw(const CHAR8 *Text, UINTN Length);
  VOID Char(CHAR8 Value);
  VOID Escaped(UINT8 Value);

  CHAR8   Buffer_[kReportLineCapacity];
  UINTN   Length_ = 0;
  BOOLEAN Truncated_ = FALSE;
};

// Sends Size bytes as DUMP lines of 32 bytes under Tag, then
// "RESULT dump tag=<Tag> size=<Size>".
VOID ReportDump(const CHAR8 *Tag, const VOID *Data, UINTN Size);

// The status's UEFI name (EFI_SUCCESS, EFI_NOT_FOUND, ...) or null.
const CHAR8 *StatusName(EFI_STATUS Status);

// Text forms of numbers and GUIDs, 0-terminated, for building tags.
// Hex: "0x" and upper-case digits without leading zeros. Guid: 36 characters.
UINTN FormatHex(CHAR8 *Buffer, UINT64 Value);
UINTN FormatGuid(CHAR8 *Buffer, const EFI_GUID &Value);
inline constexpr UINTN kHexTextCapacity = 19;
inline constexpr UINTN kGuidTextCapacity = 37;

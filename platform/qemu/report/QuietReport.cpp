// The report interface as the product image has it: every line and dump is
// dropped and no port is written. The reference components keep their
// report calls, so the same sources build both images; the test images link
// SerialReport.cpp instead, whose lines go to COM1 for the scenario runner.
#include "platform/qemu/report/Report.h"

ReportSink gReportSink = nullptr;

VOID ReportWrite(const CHAR8 *Text, UINTN Length) {}

ReportLine::ReportLine(const CHAR8 *Name) {}
ReportLine::ReportLine(const CHAR8 *Prefix, const CHAR8 *Name) {}

ReportLine &ReportLine::Text(const CHAR8 *Key, const CHAR8 *Value) { return *this; }
ReportLine &ReportLine::Text(const CHAR8 *Key, const CHAR8 *Value, UINTN Length) { return *this; }
ReportLine &ReportLine::Text16(const CHAR8 *Key, const CHAR16 *Value, UINTN MaxChars) { return *this; }
ReportLine &ReportLine::Unsigned(const CHAR8 *Key, UINT64 Value) { return *this; }
ReportLine &ReportLine::Hex(const CHAR8 *Key, UINT64 Value) { return *this; }
ReportLine &ReportLine::Status(const CHAR8 *Key, EFI_STATUS Value) { return *this; }
ReportLine &ReportLine::Boolean(const CHAR8 *Key, BOOLEAN Value) { return *this; }
ReportLine &ReportLine::Guid(const CHAR8 *Key, const EFI_GUID &Value) { return *this; }
ReportLine &ReportLine::Bytes(const CHAR8 *Key, const VOID *Data, UINTN Size) { return *this; }
VOID ReportLine::Send() {}

VOID ReportDump(const CHAR8 *Tag, const VOID *Data, UINTN Size) {}

#include "platform/qemu/report/Report.h"

namespace {

constexpr UINT16 kCom1 = 0x3F8;
constexpr UINT16 kLineStatus = kCom1 + 5;
constexpr UINT8 kTransmitterEmpty = 0x20;
constexpr CHAR8 kDigits[] = "0123456789ABCDEF";

UINT8 PortRead(UINT16 Port) {
  UINT8 Value;
  __asm__ __volatile__("inb %1, %0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

VOID PortWrite(UINT16 Port, UINT8 Value) {
  __asm__ __volatile__("outb %0, %1" : : "a"(Value), "Nd"(Port));
}

UINTN TextLength(const CHAR8 *Text) {
  UINTN Length = 0;
  while (Text[Length] != 0) ++Length;
  return Length;
}

struct NamedStatus {
  EFI_STATUS   Value;
  const CHAR8 *Name;
};

constexpr NamedStatus kStatusNames[] = {
    {EFI_SUCCESS, "EFI_SUCCESS"},
    {EFI_LOAD_ERROR, "EFI_LOAD_ERROR"},
    {EFI_INVALID_PARAMETER, "EFI_INVALID_PARAMETER"},
    {EFI_UNSUPPORTED, "EFI_UNSUPPORTED"},
    {EFI_BAD_BUFFER_SIZE, "EFI_BAD_BUFFER_SIZE"},
    {EFI_BUFFER_TOO_SMALL, "EFI_BUFFER_TOO_SMALL"},
    {EFI_NOT_READY, "EFI_NOT_READY"},
    {EFI_DEVICE_ERROR, "EFI_DEVICE_ERROR"},
    {EFI_WRITE_PROTECTED, "EFI_WRITE_PROTECTED"},
    {EFI_OUT_OF_RESOURCES, "EFI_OUT_OF_RESOURCES"},
    {EFI_VOLUME_CORRUPTED, "EFI_VOLUME_CORRUPTED"},
    {EFI_VOLUME_FULL, "EFI_VOLUME_FULL"},
    {EFI_NO_MEDIA, "EFI_NO_MEDIA"},
    {EFI_NOT_FOUND, "EFI_NOT_FOUND"},
    {EFI_ACCESS_DENIED, "EFI_ACCESS_DENIED"},
    {EFI_TIMEOUT, "EFI_TIMEOUT"},
    {EFI_NOT_STARTED, "EFI_NOT_STARTED"},
    {EFI_ALREADY_STARTED, "EFI_ALREADY_STARTED"},
    {EFI_ABORTED, "EFI_ABORTED"},
    {EFI_INCOMPATIBLE_VERSION, "EFI_INCOMPATIBLE_VERSION"},
    {EFI_SECURITY_VIOLATION, "EFI_SECURITY_VIOLATION"},
    {EFI_CRC_ERROR, "EFI_CRC_ERROR"},
    {EFI_END_OF_FILE, "EFI_END_OF_FILE"},
    {EFI_INVALID_LANGUAGE, "EFI_INVALID_LANGUAGE"},
};

}  // namespace

VOID SerialWrite(const CHAR8 *Text, UINTN Length) {
  for (UINTN Index = 0; Index < Length; ++Index) {
    while ((PortRead(kLineStatus) & kTransmitterEmpty) == 0) {
    }
    PortWrite(kCom1, static_cast<UINT8>(Text[Index]));
  }
}

const CHAR8 *StatusName(EFI_STATUS Status) {
  for (const NamedStatus &Entry : kStatusNames)
    if (Entry.Value == Status) return Entry.Name;
  return nullptr;
}

UINTN FormatHex(CHAR8 *Buffer, UINT64 Value) {
  CHAR8 Reversed[16];
  UINTN Count = 0;
  do {
    Reversed[Count++] = kDigits[Value & 0xF];
    Value >>= 4;
  } while (Value != 0);
  UINTN Length = 0;
  Buffer[Length++] = '0';
  Buffer[Length++] = 'x';
  while (Count > 0) Buffer[Length++] = Reversed[--Count];
  Buffer[Length] = 0;
  return Length;
}

UINTN FormatGuid(CHAR8 *Buffer, const EFI_GUID &Value) {
  UINT8 Bytes[16] = {
      static_cast<UINT8>(Value.Data1 >> 24), static_cast<UINT8>(Value.Data1 >> 16),
      static_cast<UINT8>(Value.Data1 >> 8),  static_cast<UINT8>(Value.Data1),
      static_cast<UINT8>(Value.Data2 >> 8),  static_cast<UINT8>(Value.Data2),
      static_cast<UINT8>(Value.Data3 >> 8),  static_cast<UINT8>(Value.Data3)};
  for (UINTN Index = 0; Index < 8; ++Index) Bytes[8 + Index] = Value.Data4[Index];
  UINTN Length = 0;
  for (UINTN Index = 0; Index < 16; ++Index) {
    if (Index == 4 || Index == 6 || Index == 8 || Index == 10) Buffer[Length++] = '-';
    Buffer[Length++] = kDigits[Bytes[Index] >> 4];
    Buffer[Length++] = kDigits[Bytes[Index] & 0xF];
  }
  Buffer[Length] = 0;
  return Length;
}

// In firmware lines go to COM1; the host has no port, so there they are
// dropped unless a test captures them.
#ifdef UEFI_FIRMWARE_BUILD
ReportSink gReportSink = SerialWrite;
#else
ReportSink gReportSink = nullptr;
#endif

VOID ReportWrite(const CHAR8 *Text, UINTN Length) {
  if (gReportSink != nullptr) gReportSink(Text, Length);
}

ReportLine::ReportLine(const CHAR8 *Name) {
  Raw("RESULT ", 7);
  Raw(Name, TextLength(Name));
}

ReportLine::ReportLine(const CHAR8 *Prefix, const CHAR8 *Name) : ReportLine(Prefix) { Raw(Name, TextLength(Name)); }

VOID ReportLine::Raw(const CHAR8 *Text, UINTN Length) {
  for (UINTN Index = 0; Index < Length; ++Index) Char(Text[Index]);
}

// Keeps room for the truncation marker and the line end.
VOID ReportLine::Char(CHAR8 Value) {
  if (Length_ + 1 >= kReportLineCapacity - 20) {
    Truncated_ = TRUE;
    return;
  }
  Buffer_[Length_++] = Value;
}

VOID ReportLine::Escaped(UINT8 Value) {
  if (Value > ' ' && Value <= '~' && Value != '%') {
    Char(static_cast<CHAR8>(Value));
    return;
  }
  Char('%');
  Char(kDigits[Value >> 4]);
  Char(kDigits[Value & 0xF]);
}

VOID ReportLine::Key(const CHAR8 *Key) {
  Char(' ');
  Raw(Key, TextLength(Key));
  Char('=');
}

ReportLine &ReportLine::Text(const CHAR8 *Key, const CHAR8 *Value) {
  return Text(Key, Value, Value == nullptr ? 0 : TextLength(Value));
}

ReportLine &ReportLine::Text(const CHAR8 *Key, const CHAR8 *Value, UINTN Length) {
  this->Key(Key);
  for (UINTN Index = 0; Index < Length; ++Index) Escaped(static_cast<UINT8>(Value[Index]));
  return *this;
}

ReportLine &ReportLine::Text16(const CHAR8 *Key, const CHAR16 *Value, UINTN MaxChars) {
  this->Key(Key);
  for (UINTN Index = 0; Value != nullptr && Index < MaxChars && Value[Index] != 0; ++Index) {
    UINT32 Code = Value[Index];
    if (Code < 0x80) {
      Escaped(static_cast<UINT8>(Code));
    } else if (Code < 0x800) {
      Escaped(static_cast<UINT8>(0xC0 | (Code >> 6)));
      Escaped(static_cast<UINT8>(0x80 | (Code & 0x3F)));
    } else {
      Escaped(static_cast<UINT8>(0xE0 | (Code >> 12)));
      Escaped(static_cast<UINT8>(0x80 | ((Code >> 6) & 0x3F)));
      Escaped(static_cast<UINT8>(0x80 | (Code & 0x3F)));
    }
  }
  return *this;
}

ReportLine &ReportLine::Unsigned(const CHAR8 *Key, UINT64 Value) {
  this->Key(Key);
  CHAR8 Reversed[20];
  UINTN Count = 0;
  do {
    Reversed[Count++] = static_cast<CHAR8>('0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  while (Count > 0) Char(Reversed[--Count]);
  return *this;
}

ReportLine &ReportLine::Hex(const CHAR8 *Key, UINT64 Value) {
  CHAR8 Text[kHexTextCapacity];
  this->Key(Key);
  Raw(Text, FormatHex(Text, Value));
  return *this;
}

ReportLine &ReportLine::Status(const CHAR8 *Key, EFI_STATUS Value) {
  const CHAR8 *Name = StatusName(Value);
  if (Name == nullptr) return Hex(Key, Value);
  this->Key(Key);
  Raw(Name, TextLength(Name));
  return *this;
}

ReportLine &ReportLine::Boolean(const CHAR8 *Key, BOOLEAN Value) {
  this->Key(Key);
  if (Value == FALSE) {
    Raw("FALSE", 5);
  } else {
    Raw("TRUE", 4);
  }
  return *this;
}

ReportLine &ReportLine::Guid(const CHAR8 *Key, const EFI_GUID &Value) {
  CHAR8 Text[kGuidTextCapacity];
  this->Key(Key);
  Raw(Text, FormatGuid(Text, Value));
  return *this;
}

ReportLine &ReportLine::Bytes(const CHAR8 *Key, const VOID *Data, UINTN Size) {
  this->Key(Key);
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  for (UINTN Index = 0; Index < Size; ++Index) {
    Char(kDigits[Bytes[Index] >> 4]);
    Char(kDigits[Bytes[Index] & 0xF]);
  }
  return *this;
}

VOID ReportLine::Send() {
  // A fresh line, whatever the console left on the current one.
  ReportWrite("\r\n", 2);
  ReportWrite(Buffer_, Length_);
  if (Truncated_) ReportWrite(" truncated=TRUE", 15);
  ReportWrite("\r\n", 2);
}

VOID ReportDump(const CHAR8 *Tag, const VOID *Data, UINTN Size) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  UINTN TagLength = TextLength(Tag);
  ReportWrite("\r\n", 2);
  for (UINTN Offset = 0; Offset < Size; Offset += 32) {
    CHAR8 Line[160];
    UINTN Length = 0;
    ReportWrite("DUMP ", 5);
    ReportWrite(Tag, TagLength);
    Line[Length++] = ' ';
    Length += FormatHex(Line + Length, Offset);
    Line[Length++] = ' ';
    for (UINTN Index = Offset; Index < Size && Index < Offset + 32; ++Index) {
      Line[Length++] = kDigits[Bytes[Index] >> 4];
      Line[Length++] = kDigits[Bytes[Index] & 0xF];
    }
    Line[Length++] = '\r';
    Line[Length++] = '\n';
    ReportWrite(Line, Length);
  }
  ReportLine("dump").Text("tag", Tag).Unsigned("size", Size).Send();
}

/*
 * Builds one report line of key=value fields in a fixed buffer and hands it to a sink. The
 * constructor writes the line's start, each field method appends a space, the key, an equals sign
 * and the value, and returns the object so that calls chain. Char is the one place that writes the
 * buffer, so the length limit holds for whatever the field methods produce. Nothing leaves the
 * object until Send, which must therefore come last.
 */
#include "platform/qemu/reference/RefReport.h"

// Null until something assigns it, and Send drops lines as long as it is.
RefReportSink gRefReportSink;

namespace {

constexpr CHAR8 kDigits[] = "0123456789ABCDEF";

// Null counts as empty, so a null name or value adds no characters.
UINTN TextLength(const CHAR8 *Text) {
  UINTN Length = 0;
  while (Text != nullptr && Text[Length] != 0) ++Length;
  return Length;
}

struct NamedStatus {
  EFI_STATUS   Value;
  const CHAR8 *Name;
};

constexpr NamedStatus kStatusNames[] = {
    {EFI_SUCCESS, "EFI_SUCCESS"},
    {EFI_INVALID_PARAMETER, "EFI_INVALID_PARAMETER"},
    {EFI_UNSUPPORTED, "EFI_UNSUPPORTED"},
    {EFI_BAD_BUFFER_SIZE, "EFI_BAD_BUFFER_SIZE"},
    {EFI_BUFFER_TOO_SMALL, "EFI_BUFFER_TOO_SMALL"},
    {EFI_NOT_READY, "EFI_NOT_READY"},
    {EFI_DEVICE_ERROR, "EFI_DEVICE_ERROR"},
    {EFI_OUT_OF_RESOURCES, "EFI_OUT_OF_RESOURCES"},
    {EFI_NOT_FOUND, "EFI_NOT_FOUND"},
    {EFI_ACCESS_DENIED, "EFI_ACCESS_DENIED"},
    {EFI_NOT_STARTED, "EFI_NOT_STARTED"},
    {EFI_ALREADY_STARTED, "EFI_ALREADY_STARTED"},
    {EFI_ABORTED, "EFI_ABORTED"},
    {EFI_SECURITY_VIOLATION, "EFI_SECURITY_VIOLATION"},
    {EFI_COMPROMISED_DATA, "EFI_COMPROMISED_DATA"},
};

}  // namespace

// Null means the status is not in the table; callers must check for it, as Status does by falling
// back to hex.
const CHAR8 *RefStatusName(EFI_STATUS Status) {
  for (const NamedStatus &Entry : kStatusNames)
    if (Entry.Value == Status) return Entry.Name;
  return nullptr;
}

RefReport::RefReport(const CHAR8 *Name) {
  Raw("RESULT ref.", 11);
  Raw(Name, TextLength(Name));
}

VOID RefReport::Raw(const CHAR8 *Text, UINTN Length) {
  for (UINTN Index = 0; Index < Length; ++Index) Char(Text[Index]);
}

// Keeps room for the truncation marker.
VOID RefReport::Char(CHAR8 Value) {
  // Once the limit is reached Length_ stops growing, so later characters are dropped too and the
  // buffer stays a plain prefix of the line. The cut can fall inside a field or a percent escape.
  if (Length_ + 1 >= kRefReportCapacity - 20) {
    Truncated_ = TRUE;
    return;
  }
  Buffer_[Length_++] = Value;
}

// Spaces separate fields, so a space inside a value becomes %20, and a percent sign becomes %25 to
// keep the escapes unambiguous. An equals sign passes unchanged: a reader must split a field at
// its first one.
VOID RefReport::Escaped(UINT8 Value) {
  if (Value > ' ' && Value <= '~' && Value != '%') {
    Char(static_cast<CHAR8>(Value));
    return;
  }
  Char('%');
  Char(kDigits[Value >> 4]);
  Char(kDigits[Value & 0xF]);
}

// Keys are written unescaped, so they must not contain spaces or equals signs.
VOID RefReport::Key(const CHAR8 *Key) {
  Char(' ');
  Raw(Key, TextLength(Key));
  Char('=');
}

RefReport &RefReport::Text(const CHAR8 *Key, const CHAR8 *Value) { return Text(Key, Value, TextLength(Value)); }

RefReport &RefReport::Text(const CHAR8 *Key, const CHAR8 *Value, UINTN Length) {
  // The parameter hides the method of the same name, hence the explicit this.
  this->Key(Key);
  for (UINTN Index = 0; Index < Length; ++Index) Escaped(static_cast<UINT8>(Value[Index]));
  return *this;
}

// Stops at the terminator or after MaxChars, whichever comes first, so a fixed-size field without
// a terminator can be passed. The value becomes UTF-8 and is then escaped: 0xE9 gives %C3%A9 and
// 0x20AC gives %E2%82%AC.
RefReport &RefReport::Text16(const CHAR8 *Key, const CHAR16 *Value, UINTN MaxChars) {
  this->Key(Key);
  if (Value == nullptr) {
    Raw("(null)", 6);
    return *this;
  }
  for (UINTN Index = 0; Index < MaxChars && Value[Index] != 0; ++Index) {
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

RefReport &RefReport::Unsigned(const CHAR8 *Key, UINT64 Value) {
  this->Key(Key);
  // The largest 64-bit value has 20 decimal digits.
  CHAR8 Reversed[20];
  UINTN Count = 0;
  // Digits come out lowest first and are written back in reverse; testing at the end makes zero
  // print as 0.
  do {
    Reversed[Count++] = static_cast<CHAR8>('0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  while (Count > 0) Char(Reversed[--Count]);
  return *this;
}

RefReport &RefReport::Hex(const CHAR8 *Key, UINT64 Value) {
  this->Key(Key);
  CHAR8 Reversed[16];
  UINTN Count = 0;
  do {
    Reversed[Count++] = kDigits[Value & 0xF];
    Value >>= 4;
  } while (Value != 0);
  Raw("0x", 2);
  while (Count > 0) Char(Reversed[--Count]);
  return *this;
}

RefReport &RefReport::Status(const CHAR8 *Key, EFI_STATUS Value) {
  const CHAR8 *Name = RefStatusName(Value);
  // Decided before the key is written, because Hex writes the key itself.
  if (Name == nullptr) return Hex(Key, Value);
  this->Key(Key);
  Raw(Name, TextLength(Name));
  return *this;
}

RefReport &RefReport::Boolean(const CHAR8 *Key, BOOLEAN Value) {
  this->Key(Key);
  if (Value == FALSE) {
    Raw("FALSE", 5);
  } else {
    Raw("TRUE", 4);
  }
  return *this;
}

RefReport &RefReport::Guid(const CHAR8 *Key, const EFI_GUID &Value) {
  this->Key(Key);
  // Writes exactly Digits hex digits, highest first, keeping leading zeros: 0x1F with 4 digits
  // gives 001F.
  auto Field = [this](UINT64 V, unsigned Digits) {
    for (unsigned I = Digits; I > 0; --I) Char(kDigits[(V >> (4 * (I - 1))) & 0xF]);
  };
  Field(Value.Data1, 8);
  Char('-');
  Field(Value.Data2, 4);
  Char('-');
  Field(Value.Data3, 4);
  Char('-');
  Field(Value.Data4[0], 2);
  Field(Value.Data4[1], 2);
  Char('-');
  for (unsigned I = 2; I < 8; ++I) Field(Value.Data4[I], 2);
  return *this;
}

RefReport &RefReport::Bytes(const CHAR8 *Key, const VOID *Data, UINTN Size) {
  this->Key(Key);
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  for (UINTN Index = 0; Index < Size; ++Index) {
    Char(kDigits[Bytes[Index] >> 4]);
    Char(kDigits[Bytes[Index] & 0xF]);
  }
  return *this;
}

VOID RefReport::Send() {
  if (gRefReportSink == nullptr) return;
  // A fresh line, whatever the console left on the current one.
  gRefReportSink("\r\n", 2);
  // The buffer has no terminator; the length goes along with it.
  gRefReportSink(Buffer_, Length_);
  if (Truncated_) gRefReportSink(" truncated=TRUE", 15);
  gRefReportSink("\r\n", 2);
}

#include "smbios/FormatEngine.h"

#include "smbios/StatusNames.h"
#include "smbios/TextConversion.h"
#include "support/Utf16.h"

// The engine is instantiated once per pair of format character type and
// output unit, so that the per-character paths decide neither at run time.

namespace {

constexpr CHAR8 kDigitTable[] = "0123456789ABCDEF";
constexpr CHAR8 kNullString[] = "<null string>";
constexpr CHAR8 kNullGuid[] = "<null guid>";
constexpr CHAR8 kNullTime[] = "<null time>";
constexpr CHAR8 kGuidFormat[] = "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x";
constexpr CHAR8 kTimeFormat[] = "%02d/%02d/%04d  %02d:%02d";
constexpr CHAR8 kStatusValueFormat[] = "%08X";

template <UINTN N>
constexpr UINTN LengthOf(const CHAR8 (&)[N]) {
  return N - 1;
}

// "Not measured yet": a text whose length is found while it is output.
constexpr UINTN kUnknownLength = ~UINTN{0};

constexpr UINT32 kFlagBlank = 0x01;
constexpr UINT32 kFlagSign = 0x02;
constexpr UINT32 kFlagLeft = 0x04;
constexpr UINT32 kFlagComma = 0x08;
constexpr UINT32 kFlagZero = 0x10;
constexpr UINT32 kFlagDot = 0x20;
constexpr UINT32 kFlagLong = 0x40;

// The va_list inside a struct: helpers then consume slots of one list through
// a reference whatever the ABI makes of va_list (an array type under SysV, a
// plain pointer under the Microsoft convention).
struct ArgumentList {
  __builtin_va_list List;
};

inline UINT64 NextSlot(ArgumentList &Arguments) { return __builtin_va_arg(Arguments.List, UINT64); }

struct Conversion {
  UINT32 Flags;
  UINTN Width;
  UINTN Precision;  // only meaningful with kFlagDot
};

inline UINT16 FormatUnit(CHAR8 Character) { return static_cast<UINT8>(Character); }
inline UINT16 FormatUnit(CHAR16 Character) { return Character; }

inline UINTN TextLength(const CHAR8 *Text, UINTN MaxChars) { return AsciiLengthBounded(Text, MaxChars); }
inline UINTN TextLength(const CHAR16 *Text, UINTN MaxChars) { return Utf16LengthBounded(Text, MaxChars); }

inline UINTN Difference(UINTN Larger, UINTN Smaller) { return Larger > Smaller ? Larger - Smaller : 0; }
inline UINTN SaturatingAdd(UINTN First, UINTN Second) {
  UINTN Sum = First + Second;
  return Sum < First ? ~UINTN{0} : Sum;
}

template <UINTN Unit>
inline VOID StoreUnit(UINT8 *Position, UINT16 Character) {
  Position[0] = static_cast<UINT8>(Character);
  if constexpr (Unit == 2) Position[1] = static_cast<UINT8>(Character >> 8);
}

// How many of Count characters still fit before End.
template <UINTN Unit>
inline UINTN Fitting(const UINT8 *Position, const UINT8 *End, UINTN Count) {
  UINTN Room = Position < End ? static_cast<UINTN>(End - Position) / Unit : 0;
  return Count < Room ? Count : Room;
}

template <UINTN Unit>
UINT8 *FillUnits(UINT8 *Position, const UINT8 *End, UINTN Count, UINT16 Character) {
  for (UINTN Left = Fitting<Unit>(Position, End, Count); Left != 0; --Left, Position += Unit)
    StoreUnit<Unit>(Position, Character);
  return Position;
}

// The output cursor. End is where the terminator goes; nothing is written at
// or beyond it before the end of formatting. Loops work on a local copy of
// Position: every byte store could alias the member and force reloads.
template <UINTN Unit>
struct Output {
  UINT8 *Position;
  UINT8 *End;

  VOID Put(UINT16 Character) {
    if (Position < End) {
      StoreUnit<Unit>(Position, Character);
      Position += Unit;
    }
  }
  VOID Fill(UINTN Count, UINT16 Character) { Position = FillUnits<Unit>(Position, End, Count, Character); }
  VOID PadBlanks(UINTN Width, UINTN Used) { Fill(Difference(Width, Used), ' '); }

  // Count characters of Text (a 0 among them included).
  template <typename TextChar>
  VOID Copy(const TextChar *Text, UINTN Count) {
    UINT8 *At = Position;
    for (UINTN Left = Fitting<Unit>(At, End, Count); Left != 0; --Left, At += Unit)
      StoreUnit<Unit>(At, FormatUnit(*Text++));
    Position = At;
  }
  // Text up to its terminator.
  template <typename TextChar>
  VOID CopyString(const TextChar *Text) {
    UINT8 *At = Position;
    const UINT8 *Stop = End;
    for (; *Text != 0 && At < Stop; At += Unit) StoreUnit<Unit>(At, FormatUnit(*Text++));
    Position = At;
  }
};

// A text argument: at most Precision characters when '.' was given, with
// blanks up to the precision before it, then blanks up to the width. Length
// is the text's length when it is known (the text may then contain a 0
// character, as a %c of 0 does), or kUnknownLength for a 0-terminated text; such a text is
// measured only as far as its padding needs.
template <UINTN Unit, typename TextChar>
VOID EmitText(Output<Unit> &Out, const TextChar *Text, UINTN Length, const Conversion &Directive) {
  BOOLEAN Left = (Directive.Flags & kFlagLeft) != 0;
  if (Directive.Flags & kFlagDot) {
    // The field is exactly Precision characters wide.
    UINTN Taken = Length == kUnknownLength ? TextLength(Text, Directive.Precision)
                                           : (Length < Directive.Precision ? Length : Directive.Precision);
    if (!Left) Out.PadBlanks(Directive.Width, Directive.Precision);
    Out.PadBlanks(Directive.Precision, Taken);
    Out.Copy(Text, Taken);
    if (Left) Out.PadBlanks(Directive.Width, Directive.Precision);
    return;
  }
  if (!Left) {
    // Lengths beyond the width make no difference to the padding.
    if (Directive.Width != 0) Out.PadBlanks(Directive.Width, Length == kUnknownLength ? TextLength(Text, Directive.Width) : Length);
    if (Length == kUnknownLength)
      Out.CopyString(Text);
    else
      Out.Copy(Text, Length);
    return;
  }
  // Left-justified: whatever was cut off at the end of the buffer leaves no
  // room for trailing blanks either, so counting what was written suffices.
  UINT8 *Start = Out.Position;
  if (Length == kUnknownLength)
    Out.CopyString(Text);
  else
    Out.Copy(Text, Length);
  Out.PadBlanks(Directive.Width, static_cast<UINTN>(Out.Position - Start) / Unit);
}

inline CHAR8 PositivePrefix(UINT32 Flags) {
  if (Flags & kFlagSign) return '+';
  if (Flags & kFlagBlank) return ' ';
  return 0;
}

// A number: blanks up to the width (unless left-justified), the prefix
// character (0 for none), zeros up to the precision, the digits with their
// group commas, blanks up to the width (when left-justified).
template <UINTN Unit>
VOID EmitNumber(Output<Unit> &Out, UINT64 Magnitude, CHAR8 Prefix, BOOLEAN Hexadecimal, const Conversion &Directive) {
  UINT32 Flags = Directive.Flags;
  UINTN Precision = (Flags & kFlagDot) ? Directive.Precision : 1;
  BOOLEAN Commas = (Flags & kFlagComma) != 0 && !Hexadecimal;
  if (Commas) {
    Flags &= ~kFlagZero;
    Precision = 1;
  }
  UINTN PrefixLength = Prefix != 0 ? 1 : 0;
  // Zeros fill the field; the prefix takes its place inside the width.
  if ((Flags & (kFlagZero | kFlagLeft | kFlagDot)) == kFlagZero && Directive.Width > PrefixLength)
    Precision = Directive.Width - PrefixLength;

  // 20 decimal digits and 6 commas at most.
  CHAR8 Text[32];
  CHAR8 *const TextEnd = Text + sizeof(Text);
  CHAR8 *Digits = TextEnd;
  UINTN DigitCount = 0;
  if (Magnitude != 0 || Precision != 0) {
    if (Hexadecimal) {
      do {
        *--Digits = kDigitTable[Magnitude & 0xF];
        Magnitude >>= 4;
        ++DigitCount;
      } while (Magnitude != 0);
    } else if (!Commas) {
      do {
        *--Digits = static_cast<CHAR8>('0' + Magnitude % 10);
        Magnitude /= 10;
        ++DigitCount;
      } while (Magnitude != 0);
    } else {
      do {
        if (DigitCount != 0 && DigitCount % 3 == 0) *--Digits = ',';
        *--Digits = static_cast<CHAR8>('0' + Magnitude % 10);
        Magnitude /= 10;
        ++DigitCount;
      } while (Magnitude != 0);
    }
  }
  UINTN TextChars = static_cast<UINTN>(TextEnd - Digits);
  UINTN Zeros = Difference(Precision, DigitCount);
  UINTN Field = SaturatingAdd(Zeros, PrefixLength + TextChars);

  BOOLEAN Left = (Flags & kFlagLeft) != 0;
  if (!Left) Out.PadBlanks(Directive.Width, Field);
  if (Prefix != 0) Out.Put(static_cast<UINT8>(Prefix));
  Out.Fill(Zeros, '0');
  Out.Copy(Digits, TextChars);
  if (Left) Out.PadBlanks(Directive.Width, Field);
}

// At points at a line feed or carriage return of the format: LF and LF CR
// become CR LF, CR LF stays CR LF, a lone CR stays CR. Returns the format
// position after what was consumed.
template <UINTN Unit, typename FormatChar>
const FormatChar *EmitLineBreak(Output<Unit> &Out, const FormatChar *At) {
  if (FormatUnit(At[0]) == '\n') {
    Out.Put('\r');
    Out.Put('\n');
    return FormatUnit(At[1]) == '\r' ? At + 2 : At + 1;
  }
  if (FormatUnit(At[1]) == '\n') {
    Out.Put('\r');
    Out.Put('\n');
    return At + 2;
  }
  Out.Put('\r');
  return At + 1;
}

template <UINTN Unit>
VOID EmitGuid(Output<Unit> &Out, const EFI_GUID *Guid, const Conversion &Directive) {
  if (Guid == nullptr) return EmitText(Out, kNullGuid, LengthOf(kNullGuid), Directive);
  CHAR8 Scratch[kFormatScratchChars];
  UINTN Length = PrintWithFlags(Scratch, kFormatScratchChars, 0, kGuidFormat, UINT64{Guid->Data1}, UINT64{Guid->Data2},
                                UINT64{Guid->Data3}, UINT64{Guid->Data4[0]}, UINT64{Guid->Data4[1]},
                                UINT64{Guid->Data4[2]}, UINT64{Guid->Data4[3]}, UINT64{Guid->Data4[4]},
                                UINT64{Guid->Data4[5]}, UINT64{Guid->Data4[6]}, UINT64{Guid->Data4[7]});
  EmitText(Out, Scratch, Length, Directive);
}

template <UINTN Unit>
VOID EmitTime(Output<Unit> &Out, const EFI_TIME *Time, const Conversion &Directive) {
  if (Time == nullptr) return EmitText(Out, kNullTime, LengthOf(kNullTime), Directive);
  CHAR8 Scratch[kFormatScratchChars];
  UINTN Length = PrintWithFlags(Scratch, kFormatScratchChars, 0, kTimeFormat, UINT64{Time->Month}, UINT64{Time->Day},
                                UINT64{Time->Year}, UINT64{Time->Hour}, UINT64{Time->Minute});
  EmitText(Out, Scratch, Length, Directive);
}

template <UINTN Unit>
VOID EmitStatus(Output<Unit> &Out, EFI_STATUS Status, const Conversion &Directive) {
  if (const CHAR8 *Name = StatusName(Status)) return EmitText(Out, Name, kUnknownLength, Directive);
  CHAR8 Scratch[kFormatScratchChars];
  UINTN Length = PrintWithFlags(Scratch, kFormatScratchChars, 0, kStatusValueFormat, UINT64{Status & 0xFFFFFFFF});
  EmitText(Out, Scratch, Length, Directive);
}

// One conversion. Format points just after its '%'. Returns the format
// position after the conversion, or null when the format ended inside it
// (formatting then ends too).
template <UINTN Unit, typename FormatChar>
const FormatChar *EmitConversion(Output<Unit> &Out, const FormatChar *Format, ArgumentList &Arguments) {
  Conversion Directive{0, 0, 0};
  UINT16 Character;
  for (;;) {
    Character = FormatUnit(*Format);
    switch (Character) {
      case ' ': Directive.Flags |= kFlagBlank; ++Format; continue;
      case '+': Directive.Flags |= kFlagSign; ++Format; continue;
      case '-': Directive.Flags |= kFlagLeft; ++Format; continue;
      case ',': Directive.Flags |= kFlagComma; ++Format; continue;
      case 'l':
      case 'L': Directive.Flags |= kFlagLong; ++Format; continue;
      case '.':
        Directive.Flags |= kFlagDot;
        Directive.Precision = 0;
        ++Format;
        continue;
      case '*': {
        UINT64 Value = NextSlot(Arguments);
        if (Directive.Flags & kFlagDot)
          Directive.Precision = Value;
        else
          Directive.Width = Value;
        ++Format;
        continue;
      }
      case '0':
        if ((Directive.Flags & kFlagDot) == 0) Directive.Flags |= kFlagZero;
        [[fallthrough]];
      case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
        UINTN Number = 0;
        do {
          UINTN Digit = Character - '0';
          Number = Number > (~UINTN{0} - Digit) / 10 ? ~UINTN{0} : Number * 10 + Digit;
          Character = FormatUnit(*++Format);
        } while (Character >= '0' && Character <= '9');
        if (Directive.Flags & kFlagDot)
          Directive.Precision = Number;
        else
          Directive.Width = Number;
        continue;
      }
      case 0:
        // An unfinished conversion at the end of the format keeps only the
        // blanks of its width.
        Out.Fill(Directive.Width, ' ');
        return nullptr;
      default:
        break;
    }
    break;
  }

  BOOLEAN Long = (Directive.Flags & kFlagLong) != 0;
  switch (Character) {
    case 'a': {
      const CHAR8 *Text = reinterpret_cast<const CHAR8 *>(NextSlot(Arguments));
      if (Text == nullptr)
        EmitText(Out, kNullString, LengthOf(kNullString), Directive);
      else
        EmitText(Out, Text, kUnknownLength, Directive);
      break;
    }
    case 's':
    case 'S': {
      const CHAR16 *Text = reinterpret_cast<const CHAR16 *>(NextSlot(Arguments));
      if (Text == nullptr)
        EmitText(Out, kNullString, LengthOf(kNullString), Directive);
      else
        EmitText(Out, Text, kUnknownLength, Directive);
      break;
    }
    case 'c': {
      CHAR16 Single = static_cast<CHAR16>(NextSlot(Arguments));
      EmitText(Out, &Single, 1, Directive);
      break;
    }
    case 'd': {
      UINT64 Slot = NextSlot(Arguments);
      INT64 Value = Long ? static_cast<INT64>(Slot) : static_cast<INT64>(static_cast<INT32>(static_cast<UINT32>(Slot)));
      if (Value < 0)
        EmitNumber(Out, UINT64{0} - static_cast<UINT64>(Value), '-', FALSE, Directive);
      else
        EmitNumber(Out, static_cast<UINT64>(Value), PositivePrefix(Directive.Flags), FALSE, Directive);
      break;
    }
    case 'u': {
      UINT64 Slot = NextSlot(Arguments);
      Directive.Flags &= ~kFlagSign;
      EmitNumber(Out, Long ? Slot : static_cast<UINT32>(Slot), PositivePrefix(Directive.Flags), FALSE, Directive);
      break;
    }
    case 'X':
      Directive.Flags |= kFlagZero;
      [[fallthrough]];
    case 'x': {
      UINT64 Slot = NextSlot(Arguments);
      EmitNumber(Out, Long ? Slot : static_cast<UINT32>(Slot), PositivePrefix(Directive.Flags), TRUE, Directive);
      break;
    }
    case 'p':
      // All 64 bits, as X; the blank and sign flags never give it a prefix.
      Directive.Flags |= kFlagZero;
      EmitNumber(Out, NextSlot(Arguments), 0, TRUE, Directive);
      break;
    case 'g': EmitGuid(Out, reinterpret_cast<const EFI_GUID *>(NextSlot(Arguments)), Directive); break;
    case 't': EmitTime(Out, reinterpret_cast<const EFI_TIME *>(NextSlot(Arguments)), Directive); break;
    case 'r': EmitStatus(Out, NextSlot(Arguments), Directive); break;
    case '\n':
    case '\r': return EmitLineBreak(Out, Format);
    default: {
      CHAR16 Single = Character;
      EmitText(Out, &Single, 1, Directive);
      break;
    }
  }
  return Format + 1;
}

template <UINTN Unit, typename FormatChar>
UINTN Run(UINT8 *Buffer, UINTN Capacity, const FormatChar *Format, ArgumentList &Arguments) {
  Output<Unit> Out{Buffer, Buffer + (Capacity - 1) * Unit};
  while (Out.Position < Out.End) {
    UINT16 Character = FormatUnit(*Format);
    if (Character == '%') {
      Format = EmitConversion(Out, Format + 1, Arguments);
      if (Format == nullptr) break;
    } else if (Character == '\n' || Character == '\r') {
      Format = EmitLineBreak(Out, Format);
    } else if (Character == 0) {
      break;
    } else {
      // A run of plain characters.
      UINT8 *At = Out.Position;
      const UINT8 *Stop = Out.End;
      do {
        StoreUnit<Unit>(At, Character);
        At += Unit;
        Character = FormatUnit(*++Format);
      } while (At < Stop && Character != '%' && Character != '\n' && Character != '\r' && Character != 0);
      Out.Position = At;
    }
  }
  // The last character of the buffer was kept for this.
  StoreUnit<Unit>(Out.Position, 0);
  return static_cast<UINTN>(Out.Position - Buffer) / Unit;
}

}  // namespace

UINTN FormatEngine(VOID *Buffer, UINTN Capacity, UINTN Mode, const VOID *Format, __builtin_va_list Arguments) {
  if (Buffer == nullptr || Format == nullptr || Capacity == 0 || Capacity > kMaxFormatChars) return 0;
  BOOLEAN Utf16Format = (Mode & kFormatUtf16) != 0;
  UINTN FormatLength = Utf16Format ? Utf16LengthBounded(static_cast<const CHAR16 *>(Format), kMaxFormatChars + 1)
                                   : AsciiLengthBounded(static_cast<const CHAR8 *>(Format), kMaxFormatChars + 1);
  if (FormatLength > kMaxFormatChars) return 0;

  ArgumentList List;
  __builtin_va_copy(List.List, Arguments);
  UINT8 *Out = static_cast<UINT8 *>(Buffer);
  UINTN Written;
  if (Mode & kOutputUtf16)
    Written = Utf16Format ? Run<2>(Out, Capacity, static_cast<const CHAR16 *>(Format), List)
                          : Run<2>(Out, Capacity, static_cast<const CHAR8 *>(Format), List);
  else
    Written = Utf16Format ? Run<1>(Out, Capacity, static_cast<const CHAR16 *>(Format), List)
                          : Run<1>(Out, Capacity, static_cast<const CHAR8 *>(Format), List);
  __builtin_va_end(List.List);
  return Written;
}

UINTN PrintWithFlags(VOID *Buffer, UINTN Capacity, UINTN Mode, const VOID *Format, ...) {
  __builtin_va_list Arguments;
  __builtin_va_start(Arguments, Format);
  UINTN Written = FormatEngine(Buffer, Capacity, Mode, Format, Arguments);
  __builtin_va_end(Arguments);
  return Written;
}

UINTN PrintAscii(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, ...) {
  __builtin_va_list Arguments;
  __builtin_va_start(Arguments, Format);
  UINTN Written = FormatEngine(Buffer, BufferSize, 0, Format, Arguments);
  __builtin_va_end(Arguments);
  return Written;
}

UINTN PrintUtf16(CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, ...) {
  __builtin_va_list Arguments;
  __builtin_va_start(Arguments, Format);
  UINTN Written = FormatEngine(Buffer, BufferSize / sizeof(CHAR16), kFormatUtf16 | kOutputUtf16, Format, Arguments);
  __builtin_va_end(Arguments);
  return Written;
}

VOID *FillCharacters(VOID *Position, const VOID *End, INTN Count, CHAR16 Character, UINTN OutputUnit) {
  UINT8 *At = static_cast<UINT8 *>(Position);
  if (Count <= 0) return At;
  const UINT8 *Stop = static_cast<const UINT8 *>(End);
  UINTN Times = static_cast<UINTN>(Count);
  return OutputUnit == 2 ? FillUnits<2>(At, Stop, Times, Character) : FillUnits<1>(At, Stop, Times, Character);
}

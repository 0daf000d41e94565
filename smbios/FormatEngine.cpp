#include "smbios/FormatEngine.h"

#include "smbios/StatusNames.h"
#include "smbios/TextConversion.h"
#include "support/Utf16.h"

// The engine exists once. Format text, text arguments and the output are
// sequences of 1- or 2-byte characters, and their width is a value the code
// carries (UnitText, Output) rather than a type it is instantiated for: the
// ASCII and the UTF-16 paths run through the same instructions.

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

UINT64 NextSlot(ArgumentList &Arguments) { return __builtin_va_arg(Arguments.List, UINT64); }

struct Conversion {
  UINT32 Flags;
  UINTN Width;
  UINTN Precision;  // only meaningful with kFlagDot
};

// Character Index of a text of Unit-byte characters (1: ASCII, only its 8
// bits; 2: UTF-16, little-endian as firmware stores it).
inline UINT16 UnitAt(const UINT8 *Text, UINTN Unit, UINTN Index = 0) {
  const UINT8 *At = Text + Index * Unit;
  return Unit == 2 ? static_cast<UINT16>(At[0] | At[1] << 8) : At[0];
}

// A text argument or the format: where it is and how wide its characters are.
struct UnitText {
  const UINT8 *Start;
  UINTN Unit;
};

UnitText AsciiText(const CHAR8 *Text) { return {reinterpret_cast<const UINT8 *>(Text), 1}; }

// Characters before the first 0 character, at most MaxChars.
UINTN TextLength(UnitText Text, UINTN MaxChars) {
  return Text.Unit == 2 ? Utf16LengthBounded(reinterpret_cast<const CHAR16 *>(Text.Start), MaxChars)
                        : AsciiLengthBounded(reinterpret_cast<const CHAR8 *>(Text.Start), MaxChars);
}

inline UINTN Difference(UINTN Larger, UINTN Smaller) { return Larger > Smaller ? Larger - Smaller : 0; }
inline UINTN SaturatingAdd(UINTN First, UINTN Second) {
  UINTN Sum = First + Second;
  return Sum < First ? ~UINTN{0} : Sum;
}

inline VOID StoreUnit(UINT8 *Position, UINTN Unit, UINT16 Character) {
  Position[0] = static_cast<UINT8>(Character);
  if (Unit == 2) Position[1] = static_cast<UINT8>(Character >> 8);
}

// The output cursor. End is where the terminator goes; nothing is written at
// or beyond it before the end of formatting. Unit is 1 (ASCII) or 2 (UTF-16).
// Loops work on a local copy of Position: every byte store could alias the
// member and force reloads.
struct Output {
  UINT8 *Position;
  const UINT8 *End;
  UINTN Unit;

  // Whole characters in Bytes bytes (a shift: Unit is 1 or 2).
  UINTN Characters(UINTN Bytes) const { return Bytes >> (Unit - 1); }
  // How many of Count characters still fit.
  UINTN Fitting(UINTN Count) const {
    UINTN Room = Position < End ? Characters(static_cast<UINTN>(End - Position)) : 0;
    return Count < Room ? Count : Room;
  }
  VOID Put(UINT16 Character) {
    if (Position < End) {
      StoreUnit(Position, Unit, Character);
      Position += Unit;
    }
  }
  VOID Fill(UINTN Count, UINT16 Character) {
    UINT8 *At = Position;
    const UINTN Step = Unit;
    for (UINTN Left = Fitting(Count); Left != 0; --Left, At += Step) StoreUnit(At, Step, Character);
    Position = At;
  }
  VOID PadBlanks(UINTN Width, UINTN Used) {
    if (Width > Used) Fill(Width - Used, ' ');
  }

  // Count characters of Text (a 0 among them included), or with Count
  // kUnknownLength the text up to its terminator.
  VOID Copy(UnitText Text, UINTN Count) {
    UINT8 *At = Position;
    const UINTN Step = Unit;
    const BOOLEAN ToTerminator = Count == kUnknownLength;
    const UINT8 *From = Text.Start;
    for (UINTN Left = Fitting(Count); Left != 0; --Left, At += Step, From += Text.Unit) {
      UINT16 Character = UnitAt(From, Text.Unit);
      if (ToTerminator && Character == 0) break;
      StoreUnit(At, Step, Character);
    }
    Position = At;
  }
};

// A text argument: at most Precision characters when '.' was given, with
// blanks up to the precision before it, then blanks up to the width. Length
// is the text's length when it is known (the text may then contain a 0
// character, as a %c of 0 does), or kUnknownLength for a 0-terminated text;
// such a text is measured only as far as its padding needs.
VOID EmitText(Output &Out, UnitText Text, UINTN Length, const Conversion &Directive) {
  BOOLEAN Left = (Directive.Flags & kFlagLeft) != 0;
  BOOLEAN Dot = (Directive.Flags & kFlagDot) != 0;
  // Characters the field takes before the width's blanks.
  UINTN Field = Length;
  if (Dot) {
    // The field is exactly Precision characters wide.
    Field = Directive.Precision;
    Length = Length == kUnknownLength ? TextLength(Text, Field) : (Length < Field ? Length : Field);
  } else if (Length == kUnknownLength && !Left && Directive.Width != 0) {
    // Lengths beyond the width make no difference to the padding.
    Field = TextLength(Text, Directive.Width);
  }
  if (!Left) Out.PadBlanks(Directive.Width, Field);
  UINT8 *Start = Out.Position;
  if (Dot) Out.PadBlanks(Field, Length);
  Out.Copy(Text, Length);
  // Left-justified: whatever was cut off at the end of the buffer leaves no
  // room for trailing blanks either, so counting what was written suffices.
  if (Left) Out.PadBlanks(Directive.Width, Out.Characters(static_cast<UINTN>(Out.Position - Start)));
}

inline CHAR8 PositivePrefix(UINT32 Flags) {
  if (Flags & kFlagSign) return '+';
  if (Flags & kFlagBlank) return ' ';
  return 0;
}

// A number: blanks up to the width (unless left-justified), the prefix
// character (0 for none), zeros up to the precision, the digits with their
// group commas, blanks up to the width (when left-justified).
VOID EmitNumber(Output &Out, UINT64 Magnitude, CHAR8 Prefix, BOOLEAN Hexadecimal, const Conversion &Directive) {
  UINT32 Flags = Directive.Flags;
  UINTN Precision = (Flags & kFlagDot) ? Directive.Precision : 1;
  // Group commas are for decimal numbers only.
  UINTN Group = (Flags & kFlagComma) != 0 && !Hexadecimal ? 3 : 0;
  if (Group != 0) {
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
    } else {
      // Digits before the next comma; without grouping the count never runs out.
      UINTN ToComma = Group != 0 ? Group : ~UINTN{0};
      do {
        if (ToComma-- == 0) {
          *--Digits = ',';
          ToComma = Group - 1;
        }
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
  Out.Copy(AsciiText(Digits), TextChars);
  if (Left) Out.PadBlanks(Directive.Width, Field);
}

// At points at a line feed or carriage return of the format: LF and LF CR
// become CR LF, CR LF stays CR LF, a lone CR stays CR. Returns the format
// position after what was consumed.
const UINT8 *EmitLineBreak(Output &Out, const UINT8 *At, UINTN FormatUnit) {
  UINT16 First = UnitAt(At, FormatUnit);
  UINT16 Second = UnitAt(At, FormatUnit, 1);
  Out.Put('\r');
  if (First == '\r' && Second != '\n') return At + FormatUnit;
  Out.Put('\n');
  return First == '\r' || Second == '\r' ? At + 2 * FormatUnit : At + FormatUnit;
}

// GUIDs, times and unnamed status values: formatted as ASCII into a scratch
// area by the engine itself, then output as a text argument.
VOID EmitScratch(Output &Out, const Conversion &Directive, const CHAR8 *Format, UINT64 Slot0, UINT64 Slot1 = 0,
                 UINT64 Slot2 = 0, UINT64 Slot3 = 0, UINT64 Slot4 = 0, UINT64 Slot5 = 0, UINT64 Slot6 = 0,
                 UINT64 Slot7 = 0, UINT64 Slot8 = 0, UINT64 Slot9 = 0, UINT64 Slot10 = 0) {
  CHAR8 Scratch[kFormatScratchChars];
  UINTN Length = PrintWithFlags(Scratch, kFormatScratchChars, 0, Format, Slot0, Slot1, Slot2, Slot3, Slot4, Slot5,
                                Slot6, Slot7, Slot8, Slot9, Slot10);
  EmitText(Out, AsciiText(Scratch), Length, Directive);
}

VOID EmitGuid(Output &Out, const EFI_GUID *Guid, const Conversion &Directive) {
  if (Guid == nullptr) return EmitText(Out, AsciiText(kNullGuid), LengthOf(kNullGuid), Directive);
  const UINT8 *Tail = Guid->Data4;
  EmitScratch(Out, Directive, kGuidFormat, Guid->Data1, Guid->Data2, Guid->Data3, Tail[0], Tail[1], Tail[2], Tail[3],
              Tail[4], Tail[5], Tail[6], Tail[7]);
}

VOID EmitTime(Output &Out, const EFI_TIME *Time, const Conversion &Directive) {
  if (Time == nullptr) return EmitText(Out, AsciiText(kNullTime), LengthOf(kNullTime), Directive);
  EmitScratch(Out, Directive, kTimeFormat, Time->Month, Time->Day, Time->Year, Time->Hour, Time->Minute);
}

VOID EmitStatus(Output &Out, EFI_STATUS Status, const Conversion &Directive) {
  if (const CHAR8 *Name = StatusName(Status)) return EmitText(Out, AsciiText(Name), kUnknownLength, Directive);
  EmitScratch(Out, Directive, kStatusValueFormat, Status & 0xFFFFFFFF);
}

// One conversion. Format points just after its '%'. Returns the format
// position after the conversion, or null when the format ended inside it
// (formatting then ends too).
const UINT8 *EmitConversion(Output &Out, const UINT8 *Format, UINTN FormatUnit, ArgumentList &Arguments) {
  Conversion Directive{0, 0, 0};
  UINT16 Character;
  for (;; Format += FormatUnit) {
    Character = UnitAt(Format, FormatUnit);
    UINT32 Flag = 0;
    switch (Character) {
      case ' ': Flag = kFlagBlank; break;
      case '+': Flag = kFlagSign; break;
      case '-': Flag = kFlagLeft; break;
      case ',': Flag = kFlagComma; break;
      case 'l':
      case 'L': Flag = kFlagLong; break;
      case '.':
        Flag = kFlagDot;
        Directive.Precision = 0;
        break;
      case '*':
        *((Directive.Flags & kFlagDot) ? &Directive.Precision : &Directive.Width) = NextSlot(Arguments);
        break;
      case '0':
        if ((Directive.Flags & kFlagDot) == 0) Flag = kFlagZero;
        [[fallthrough]];
      case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
        UINTN Number = 0;
        for (; Character >= '0' && Character <= '9'; Character = UnitAt(Format, FormatUnit)) {
          UINTN Digit = Character - '0';
          // Saturates: a field that wide is cut at the capacity anyway.
          Number = Number >= ~UINTN{0} / 10 ? ~UINTN{0} : Number * 10 + Digit;
          Format += FormatUnit;
        }
        Format -= FormatUnit;
        *((Directive.Flags & kFlagDot) ? &Directive.Precision : &Directive.Width) = Number;
        break;
      }
      case 0:
        // An unfinished conversion at the end of the format keeps only the
        // blanks of its width.
        Out.Fill(Directive.Width, ' ');
        return nullptr;
      default:
        goto Converted;
    }
    Directive.Flags |= Flag;
  }

Converted:
  UINT64 Slot;
  BOOLEAN Hexadecimal = FALSE;
  CHAR8 Prefix;
  switch (Character) {
    case 'a':
    case 's':
    case 'S': {
      const UINT8 *Text = reinterpret_cast<const UINT8 *>(static_cast<UINTN>(NextSlot(Arguments)));
      if (Text == nullptr)
        EmitText(Out, AsciiText(kNullString), LengthOf(kNullString), Directive);
      else
        EmitText(Out, {Text, Character == 'a' ? UINTN{1} : UINTN{2}}, kUnknownLength, Directive);
      return Format + FormatUnit;
    }
    case 'g':
      EmitGuid(Out, reinterpret_cast<const EFI_GUID *>(static_cast<UINTN>(NextSlot(Arguments))), Directive);
      return Format + FormatUnit;
    case 't':
      EmitTime(Out, reinterpret_cast<const EFI_TIME *>(static_cast<UINTN>(NextSlot(Arguments))), Directive);
      return Format + FormatUnit;
    case 'r': EmitStatus(Out, NextSlot(Arguments), Directive); return Format + FormatUnit;
    case '\n':
    case '\r': return EmitLineBreak(Out, Format, FormatUnit);
    case 'c': Character = static_cast<UINT16>(NextSlot(Arguments)); [[fallthrough]];
    default: {
      // A UTF-16 character (c), or the conversion character itself.
      UINT8 Bytes[2] = {static_cast<UINT8>(Character), static_cast<UINT8>(Character >> 8)};
      EmitText(Out, {Bytes, 2}, 1, Directive);
      return Format + FormatUnit;
    }
    case 'd': {
      Slot = NextSlot(Arguments);
      // Without l, the 32-bit conversions use the low half of their slot.
      INT64 Value = (Directive.Flags & kFlagLong) ? static_cast<INT64>(Slot) : static_cast<INT32>(static_cast<UINT32>(Slot));
      if (Value < 0) {
        EmitNumber(Out, UINT64{0} - static_cast<UINT64>(Value), '-', FALSE, Directive);
        return Format + FormatUnit;
      }
      Slot = static_cast<UINT64>(Value);
      Prefix = PositivePrefix(Directive.Flags);
      break;
    }
    case 'u':
      // The sign flag is dropped; a blank flag still gives a blank.
      Directive.Flags &= ~kFlagSign;
      Slot = NextSlot(Arguments);
      Prefix = PositivePrefix(Directive.Flags);
      break;
    case 'p':
      // All 64 bits, as X; the blank and sign flags never give it a prefix.
      Directive.Flags = (Directive.Flags & ~(kFlagBlank | kFlagSign)) | kFlagLong;
      [[fallthrough]];
    case 'X':
      Directive.Flags |= kFlagZero;
      [[fallthrough]];
    case 'x':
      Slot = NextSlot(Arguments);
      Prefix = PositivePrefix(Directive.Flags);
      Hexadecimal = TRUE;
      break;
  }
  if ((Directive.Flags & kFlagLong) == 0) Slot = static_cast<UINT32>(Slot);
  EmitNumber(Out, Slot, Prefix, Hexadecimal, Directive);
  return Format + FormatUnit;
}

UINTN Run(Output Out, const UINT8 *Format, UINTN FormatUnit, ArgumentList &Arguments) {
  UINT8 *const Buffer = Out.Position;
  while (Out.Position < Out.End) {
    UINT16 Character = UnitAt(Format, FormatUnit);
    if (Character == '%') {
      Format = EmitConversion(Out, Format + FormatUnit, FormatUnit, Arguments);
      if (Format == nullptr) break;
    } else if (Character == '\n' || Character == '\r') {
      Format = EmitLineBreak(Out, Format, FormatUnit);
    } else if (Character == 0) {
      break;
    } else {
      // A run of plain characters.
      UINT8 *At = Out.Position;
      const UINT8 *Stop = Out.End;
      const UINTN Step = Out.Unit;
      do {
        StoreUnit(At, Step, Character);
        At += Step;
        Format += FormatUnit;
        Character = UnitAt(Format, FormatUnit);
      } while (At < Stop && Character != '%' && Character != '\n' && Character != '\r' && Character != 0);
      Out.Position = At;
    }
  }
  // The last character of the buffer was kept for this.
  StoreUnit(Out.Position, Out.Unit, 0);
  return Out.Characters(static_cast<UINTN>(Out.Position - Buffer));
}

}  // namespace

UINTN FormatEngine(VOID *Buffer, UINTN Capacity, UINTN Mode, const VOID *Format, __builtin_va_list Arguments) {
  if (Buffer == nullptr || Format == nullptr || Capacity == 0 || Capacity > kMaxFormatChars) return 0;
  UINTN FormatUnit = (Mode & kFormatUtf16) != 0 ? 2 : 1;
  UnitText FormatText{static_cast<const UINT8 *>(Format), FormatUnit};
  if (TextLength(FormatText, kMaxFormatChars + 1) > kMaxFormatChars) return 0;

  UINTN OutputUnit = (Mode & kOutputUtf16) != 0 ? 2 : 1;
  UINT8 *Start = static_cast<UINT8 *>(Buffer);
  ArgumentList List;
  __builtin_va_copy(List.List, Arguments);
  UINTN Written = Run({Start, Start + (Capacity - 1) * OutputUnit, OutputUnit}, FormatText.Start, FormatUnit, List);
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
  Output Out{static_cast<UINT8 *>(Position), static_cast<const UINT8 *>(End), OutputUnit == 2 ? UINTN{2} : UINTN{1}};
  if (Count > 0) Out.Fill(static_cast<UINTN>(Count), Character);
  return Out.Position;
}

#include "platform/qemu/scenario/Scenario.h"

namespace {

bool IsSpace(CHAR8 Value) { return Value == ' ' || Value == '\t' || Value == '\r'; }

INT32 HexDigit(CHAR8 Value) {
  if (Value >= '0' && Value <= '9') return Value - '0';
  if (Value >= 'a' && Value <= 'f') return Value - 'a' + 10;
  if (Value >= 'A' && Value <= 'F') return Value - 'A' + 10;
  return -1;
}

bool ParseHexField(const CHAR8 *Text, UINTN Digits, UINT64 &Value) {
  Value = 0;
  for (UINTN Index = 0; Index < Digits; ++Index) {
    INT32 Digit = HexDigit(Text[Index]);
    if (Digit < 0) return false;
    Value = Value * 16 + static_cast<UINT64>(Digit);
  }
  return true;
}

}  // namespace

bool Span::Equals(const CHAR8 *Word) const {
  UINTN Index = 0;
  for (; Index < Length; ++Index)
    if (Word[Index] == 0 || Word[Index] != Text[Index]) return false;
  return Word[Index] == 0;
}

bool Span::StartsWith(const CHAR8 *Prefix) const {
  for (UINTN Index = 0; Prefix[Index] != 0; ++Index)
    if (Index >= Length || Prefix[Index] != Text[Index]) return false;
  return true;
}

Span ScenarioLine::Rest(UINTN Index) const {
  if (Index >= Count) return {};
  Span Result;
  Result.Text = Words[Index].Text;
  Result.Length = static_cast<UINTN>(Whole.Text + Whole.Length - Result.Text);
  while (Result.Length > 0 && IsSpace(Result.Text[Result.Length - 1])) --Result.Length;
  return Result;
}

Span ScenarioLine::Argument(const CHAR8 *Key, UINTN Start) const {
  UINTN KeyLength = 0;
  while (Key[KeyLength] != 0) ++KeyLength;
  for (UINTN Index = Start; Index < Count; ++Index) {
    const Span &Word = Words[Index];
    if (Word.Length > KeyLength && Word.StartsWith(Key) && Word.Text[KeyLength] == '=')
      return {Word.Text + KeyLength + 1, Word.Length - KeyLength - 1};
  }
  return {};
}

bool NextScenarioLine(Span &Cursor, ScenarioLine &Line) {
  if (Cursor.Length == 0) return false;
  UINTN End = 0;
  while (End < Cursor.Length && Cursor.Text[End] != '\n') ++End;
  Line = ScenarioLine{};
  Line.Whole = {Cursor.Text, End};
  UINTN Index = 0;
  while (Index < End && Line.Count < kMaxWords) {
    while (Index < End && IsSpace(Cursor.Text[Index])) ++Index;
    if (Index == End) break;
    UINTN Start = Index;
    while (Index < End && !IsSpace(Cursor.Text[Index])) ++Index;
    Line.Words[Line.Count++] = {Cursor.Text + Start, Index - Start};
  }
  UINTN Consumed = End < Cursor.Length ? End + 1 : End;
  Cursor.Text += Consumed;
  Cursor.Length -= Consumed;
  return true;
}

bool ParseUnsigned(const Span &Word, UINT64 &Value) {
  if (Word.Length == 0) return false;
  Value = 0;
  if (Word.Length > 2 && Word.Text[0] == '0' && (Word.Text[1] == 'x' || Word.Text[1] == 'X'))
    return Word.Length <= 18 && ParseHexField(Word.Text + 2, Word.Length - 2, Value);
  if (Word.Length > 19) return false;
  for (UINTN Index = 0; Index < Word.Length; ++Index) {
    if (Word.Text[Index] < '0' || Word.Text[Index] > '9') return false;
    Value = Value * 10 + static_cast<UINT64>(Word.Text[Index] - '0');
  }
  return true;
}

bool ParseGuid(const Span &Word, EFI_GUID &Value) {
  if (Word.Length != 36) return false;
  const CHAR8 *Text = Word.Text;
  if (Text[8] != '-' || Text[13] != '-' || Text[18] != '-' || Text[23] != '-') return false;
  UINT64 Field;
  if (!ParseHexField(Text, 8, Field)) return false;
  Value.Data1 = static_cast<UINT32>(Field);
  if (!ParseHexField(Text + 9, 4, Field)) return false;
  Value.Data2 = static_cast<UINT16>(Field);
  if (!ParseHexField(Text + 14, 4, Field)) return false;
  Value.Data3 = static_cast<UINT16>(Field);
  static constexpr UINTN kByteOffsets[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (UINTN Index = 0; Index < 8; ++Index) {
    if (!ParseHexField(Text + kByteOffsets[Index], 2, Field)) return false;
    Value.Data4[Index] = static_cast<UINT8>(Field);
  }
  return true;
}

VOID CopySpan(const Span &Word, CHAR8 *Buffer, UINTN Capacity) {
  UINTN Length = Word.Length < Capacity - 1 ? Word.Length : Capacity - 1;
  for (UINTN Index = 0; Index < Length; ++Index) Buffer[Index] = Word.Text[Index];
  Buffer[Length] = 0;
}

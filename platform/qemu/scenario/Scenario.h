// The scenario text: lines of words from the flash region's scenario block
// (platform/qemu/FlashLayout.h), split here for both of its readers. The
// harness takes one operation per line (the first word names it); the
// reference platform's settings take the lines that start with "platform".
// Blank lines and lines starting with '#' belong to neither.
#pragma once

#include "uefi/Uefi.h"

// A piece of a scenario line; not 0-terminated.
struct Span {
  const CHAR8 *Text = nullptr;
  UINTN        Length = 0;

  bool Equals(const CHAR8 *Word) const;
  bool StartsWith(const CHAR8 *Prefix) const;
  bool Empty() const { return Length == 0; }
};

inline constexpr UINTN kMaxWords = 16;

struct ScenarioLine {
  Span  Whole;              // the line without its end
  Span  Words[kMaxWords];
  UINTN Count = 0;

  // The line's text from word Index on (empty past the end).
  Span Rest(UINTN Index) const;
  // The value of a "Key=value" word from word Start on; empty when absent.
  Span Argument(const CHAR8 *Key, UINTN Start) const;
};

// Splits the next line off Cursor (advancing it past the line end). Returns
// FALSE at the end of the text.
bool NextScenarioLine(Span &Cursor, ScenarioLine &Line);

// Numbers: decimal, or hexadecimal after "0x". FALSE on anything else.
bool ParseUnsigned(const Span &Word, UINT64 &Value);
// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".
bool ParseGuid(const Span &Word, EFI_GUID &Value);
// Copies Word into Buffer (capacity in bytes, one kept for the 0).
VOID CopySpan(const Span &Word, CHAR8 *Buffer, UINTN Capacity);

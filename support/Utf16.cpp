/*
 * Measures, copies, appends and compares strings within a caller's bound. Copy and append measure
 * the source only up to the room they have, so a length equal to that room means the terminator
 * would not fit. The overlap test needs that length and so comes after it, and writing starts once
 * every check has passed.
 */
#include "support/Utf16.h"

UINTN Utf16LengthBounded(const CHAR16 *String, UINTN MaxChars) {
  if (String == nullptr || MaxChars == 0) return 0;
  UINTN Length = 0;
  while (Length < MaxChars && String[Length] != 0) ++Length;
  return Length;
}

// Overlap test shared by copy and append, in characters: a source at or below
// the destination overlaps when its text (with terminator) reaches into it; a
// source above overlaps when it starts inside the destination's capacity.
static BOOLEAN RangesOverlap(const CHAR16 *Destination, UINTN DestinationChars, const CHAR16 *Source, UINTN SourceLength) {
  UINTN To = reinterpret_cast<UINTN>(Destination);
  UINTN From = reinterpret_cast<UINTN>(Source);
  // A 3-character source at 0x100 ends before 0x108 with its terminator: a destination at 0x106
  // overlaps, one at 0x108 does not.
  if (From <= To) return To < From + (SourceLength + 1) * sizeof(CHAR16);
  return From < To + DestinationChars * sizeof(CHAR16);
}

static VOID CopyCharacters(CHAR16 *Destination, const CHAR16 *Source, UINTN Length) {
  for (UINTN Index = 0; Index < Length; ++Index) Destination[Index] = Source[Index];
  Destination[Length] = 0;
}

EFI_STATUS Utf16CopyChecked(CHAR16 *Destination, UINTN DestinationChars, const CHAR16 *Source) {
  if (Destination == nullptr || Source == nullptr || DestinationChars == 0 || DestinationChars > kMaxStringChars)
    return EFI_INVALID_PARAMETER;
  UINTN SourceLength = Utf16LengthBounded(Source, DestinationChars);
  if (SourceLength >= DestinationChars) return EFI_BUFFER_TOO_SMALL;
  if (RangesOverlap(Destination, DestinationChars, Source, SourceLength)) return EFI_ACCESS_DENIED;
  CopyCharacters(Destination, Source, SourceLength);
  return EFI_SUCCESS;
}

EFI_STATUS Utf16AppendChecked(CHAR16 *Destination, UINTN DestinationChars, const CHAR16 *Source) {
  UINTN DestinationLength = Utf16LengthBounded(Destination, DestinationChars);
  // Cannot wrap, even ahead of the argument checks: the length is at most DestinationChars, and 0
  // for a null Destination.
  UINTN Room = DestinationChars - DestinationLength;
  if (Destination == nullptr || Source == nullptr || DestinationChars == 0 || DestinationChars > kMaxStringChars)
    return EFI_INVALID_PARAMETER;
  if (Room == 0) return EFI_BAD_BUFFER_SIZE;
  // Room includes the old terminator's place, which gets overwritten: capacity 8 holding 5
  // characters takes 2 more.
  UINTN SourceLength = Utf16LengthBounded(Source, Room);
  if (SourceLength >= Room) return EFI_BUFFER_TOO_SMALL;
  if (RangesOverlap(Destination, DestinationChars, Source, SourceLength)) return EFI_ACCESS_DENIED;
  CopyCharacters(Destination + DestinationLength, Source, SourceLength);
  return EFI_SUCCESS;
}

INTN AsciiCompareBounded(const CHAR8 *First, const CHAR8 *Second, UINTN Length) {
  if (Length == 0) return 0;
  // Stopping at Length 1 leaves both pointers on the last permitted character, so the subtraction
  // stays in bounds.
  while (*First != 0 && *Second != 0 && *First == *Second && Length > 1) {
    ++First;
    ++Second;
    --Length;
  }
  return static_cast<INTN>(static_cast<INT8>(*First)) - static_cast<INTN>(static_cast<INT8>(*Second));
}

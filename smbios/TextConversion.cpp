#include "smbios/TextConversion.h"

#include "support/Utf16.h"

UINTN AsciiLengthBounded(const CHAR8 *String, UINTN MaxChars) {
  if (String == nullptr || MaxChars == 0) return 0;
  UINTN Length = 0;
  while (Length < MaxChars && String[Length] != 0) ++Length;
  return Length;
}

EFI_STATUS Utf16ToAsciiChecked(const CHAR16 *Source, CHAR8 *Destination, UINTN DestinationSize) {
  if (Destination == nullptr || Source == nullptr || DestinationSize == 0 || DestinationSize > kMaxStringChars)
    return EFI_INVALID_PARAMETER;

  // Measured against the byte size: one output byte per source character.
  UINTN SourceLength = Utf16LengthBounded(Source, DestinationSize);
  if (SourceLength >= DestinationSize) return EFI_BUFFER_TOO_SMALL;

  // The source range is its text with terminator (two bytes a character); the
  // destination range is the whole buffer the caller handed us.
  UINTN From = reinterpret_cast<UINTN>(Source);
  UINTN To = reinterpret_cast<UINTN>(Destination);
  BOOLEAN Overlap = From <= To ? To < From + 2 * (SourceLength + 1) : From < To + DestinationSize;
  if (Overlap) return EFI_ACCESS_DENIED;

  for (UINTN Index = 0; Index < SourceLength; ++Index) Destination[Index] = static_cast<CHAR8>(Source[Index] & 0xFF);
  Destination[SourceLength] = 0;
  return EFI_SUCCESS;
}

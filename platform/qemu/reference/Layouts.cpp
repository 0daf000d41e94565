/*
 * Holds the layout table and the lookups that turn an identifier or a short name into its index,
 * which TranslateForLayout takes to swap characters.
 */
#include "platform/qemu/reference/Layouts.h"

// German: Y and Z trade places. French: A/Q and Z/W trade places.
const ReferenceLayout kReferenceLayouts[kLayoutCount] = {
    {{0x6A5B1C01, 0x2E3F, 0x4A10, {0x9B, 0x01, 0x52, 0x45, 0x46, 0x55, 0x53, 0x00}}, "us", u"US English", u""},
    {{0x6A5B1C02, 0x2E3F, 0x4A10, {0x9B, 0x01, 0x52, 0x45, 0x46, 0x44, 0x45, 0x00}}, "de", u"German", u"yz"},
    {{0x6A5B1C03, 0x2E3F, 0x4A10, {0x9B, 0x01, 0x52, 0x45, 0x46, 0x46, 0x52, 0x00}}, "fr", u"French", u"aqzw"},
};

UINTN LayoutIndexOf(const EFI_GUID &Id) {
  for (UINTN I = 0; I < kLayoutCount; ++I)
    if (GuidEquals(kReferenceLayouts[I].Id, Id)) return I;
  return kLayoutCount;
}

// Name needs no terminator, as Length bounds it. Both must end together: "d" with Length 1 does
// not match "de".
UINTN LayoutIndexOfName(const CHAR8 *Name, UINTN Length) {
  for (UINTN I = 0; I < kLayoutCount; ++I) {
    const CHAR8 *Short = kReferenceLayouts[I].ShortName;
    UINTN J = 0;
    while (J < Length && Short[J] != 0 && Short[J] == Name[J]) ++J;
    if (J == Length && Short[J] == 0) return I;
  }
  return kLayoutCount;
}

// Looks up the lower-case letter and restores the case: German 'Y' becomes 'y', swaps to 'z' and
// returns as 'Z'. Characters without a pair, and unknown layouts, return Typed.
CHAR16 TranslateForLayout(UINTN Layout, CHAR16 Typed) {
  if (Layout >= kLayoutCount) return Typed;
  BOOLEAN Upper = Typed >= u'A' && Typed <= u'Z';
  CHAR16 Lower = Upper ? static_cast<CHAR16>(Typed - u'A' + u'a') : Typed;
  const CHAR16 *Swaps = kReferenceLayouts[Layout].Swaps;
  for (UINTN I = 0; Swaps[I] != 0 && Swaps[I + 1] != 0; I += 2) {
    CHAR16 Result = 0;
    if (Lower == Swaps[I]) Result = Swaps[I + 1];
    if (Lower == Swaps[I + 1]) Result = Swaps[I];
    if (Result != 0) return Upper ? static_cast<CHAR16>(Result - u'a' + u'A') : Result;
  }
  return Typed;
}

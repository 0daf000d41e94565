// The keyboard layouts the reference platform offers. Identifiers are ours.
#pragma once

#include "uefi/UefiBase.h"

inline constexpr UINTN kLayoutCount = 3;

struct ReferenceLayout {
  EFI_GUID      Id;
  const CHAR8  *ShortName;  // as the scenario names it: us, de, fr
  const CHAR16 *Name;       // as the layout list reports it
  // Characters that this layout places where the US layout has others:
  // pairs (typed on a US keyboard, produced), swapped both ways.
  const CHAR16 *Swaps;
};

extern const ReferenceLayout kReferenceLayouts[kLayoutCount];

// Index of the layout with this identifier, or kLayoutCount.
UINTN LayoutIndexOf(const EFI_GUID &Id);
// Index of the layout with this short name, or kLayoutCount.
UINTN LayoutIndexOfName(const CHAR8 *Name, UINTN Length);
// The character a key that produces Typed on a US keyboard gives under the
// layout (case kept for letters).
CHAR16 TranslateForLayout(UINTN Layout, CHAR16 Typed);

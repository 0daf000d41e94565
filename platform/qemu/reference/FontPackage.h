// The platform's glyphs for the East Asian texts of the drivers (Japanese,
// Simplified and Traditional Chinese): OVMF's system font has none. A
// package list with one simple font package of wide glyphs, generated at
// build time (make_font_package.py) and registered in the HII database at
// the platform's start, so the HII font, the dialogs and the graphics
// console draw those characters.
#pragma once

#include "uefi/Uefi.h"

extern const UINT8 kReferenceFontPackage[];
extern const UINTN kReferenceFontPackageSize;
extern const UINTN kReferenceFontGlyphs;

// Registers the package list; reports "RESULT ref.Platform.Font glyphs=<n>
// status=<status>".
[[nodiscard]] EFI_STATUS InstallFontPackage();

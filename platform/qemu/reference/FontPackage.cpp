#include "platform/qemu/reference/FontPackage.h"

#include "platform/qemu/report/RefReport.h"
#include "support/Globals.h"
#include "uefi/protocols/HiiFont.h"

// Padding between or inside the headers would shift the glyph data behind them.
static_assert(sizeof(EFI_HII_PACKAGE_LIST_HEADER) + sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR) == 28);

EFI_STATUS InstallFontPackage() {
  // Stays the result when there is no HII database.
  EFI_STATUS Status = EFI_NOT_FOUND;
  const auto *List = reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(kReferenceFontPackage);
  // The size test comes first, so PackageLength is read only if the header fits.
  if (kReferenceFontPackageSize < sizeof(EFI_HII_PACKAGE_LIST_HEADER) || List->PackageLength != kReferenceFontPackageSize) {
    Status = EFI_VOLUME_CORRUPTED;
  } else if (gHiiDatabase != nullptr) {
    EFI_HII_HANDLE Handle = nullptr;
    Status = gHiiDatabase->NewPackageList(gHiiDatabase, List, nullptr, &Handle);
  }
  RefReport("Platform.Font").Unsigned("glyphs", kReferenceFontGlyphs).Status("status", Status).Send();
  return Status;
}

#include "smbios/BiosRecord.h"

#include "contracts/MakerServices.h"
#include "smbios/DriverState.h"
#include "smbios/FormatEngine.h"
#include "smbios/RecordTable.h"
#include "smbios/RecordTemplates.h"
#include "smbios/TextConversion.h"
#include "smbios/VendorName.h"
#include "support/Locate.h"
#include "support/Memory.h"
#include "support/PcdAccess.h"
#include "support/Pool.h"
#include "support/Utf16.h"

namespace {

// Room behind the prefix for " Ver. " and three numbers of up to ten digits
// and a sign, with plenty to spare.
constexpr UINTN kVersionTextSlack = 201;
constexpr UINTN kReleaseDateBytes = 200;

// The platform PCD protocol, or null. Without it the PCD steps are skipped:
// there is nobody to publish to, and the records do not depend on it.
PCD_PROTOCOL *PlatformPcd() { return GetPlatformPcdInterface(); }

VOID PublishVendorName(CHAR16 *Name) {
  UINTN Size = 2 * Utf16LengthBounded(Name, kMaxStringChars) + 2;
  if (PCD_PROTOCOL *Pcd = PlatformPcd()) (VOID) Pcd->SetPtr(kPcdVendorName, &Size, Name);
}

VOID PublishVersionNumbers(const VersionGroup &Versions) {
  PCD_PROTOCOL *Pcd = PlatformPcd();
  if (Pcd != nullptr) {
    (VOID) Pcd->Set16(kPcdVersion3, Versions.Version3);
    (VOID) Pcd->Set16(kPcdVersion0, Versions.Version0);
  }
  gBiosInformationTemplate.SystemBiosMajorRelease = static_cast<UINT8>(Versions.Version0);
  gBiosInformationTemplate.SystemBiosMinorRelease = static_cast<UINT8>(Versions.Version1);
  // The words are combined whole, not masked to bytes: other components read
  // the value this way.
  const UINT32 Combined = ((static_cast<UINT32>(Versions.Version3) << 8 | Versions.Version0) << 8) | Versions.Version1;
  if (Pcd != nullptr) (VOID) Pcd->Set32(kPcdVersionNumber, Combined);
}

CHAR8 *NewVersionText(const IdentityFields &Identity, const VersionGroup &Versions) {
  // The prefix ends at its NUL or at the end of its 16-byte field: an erased
  // (all 0xFF) or unterminated block must not pull the following fields, or
  // whatever lies beyond the block, into the version text.
  constexpr UINTN kPrefixChars = sizeof(Identity.VersionPrefix);
  CHAR8 Prefix[kPrefixChars + 1];
  const UINTN PrefixLength = AsciiLengthBounded(Identity.VersionPrefix, kPrefixChars);
  CopyBuffer(Prefix, Identity.VersionPrefix, PrefixLength);
  Prefix[PrefixLength] = 0;
  const UINTN Size = PrefixLength + kVersionTextSlack;
  CHAR8 *Text = static_cast<CHAR8 *>(PoolAllocateZeroed(Size));
  if (Text != nullptr)
    (VOID) PrintAscii(Text, Size, "%a Ver. %02d.%02d.%02d", Prefix, static_cast<UINTN>(Versions.Version3),
                      static_cast<UINTN>(Versions.Version0), static_cast<UINTN>(Versions.Version1));
  return Text;
}

CHAR8 *NewReleaseDate(const IdentityFields &Identity) {
  CHAR8 *Text = static_cast<CHAR8 *>(PoolAllocateZeroed(kReleaseDateBytes));
  if (Text != nullptr)
    (VOID) PrintAscii(Text, kReleaseDateBytes, "%02d/%02d/%04d", static_cast<UINTN>(Identity.ReleaseMonth),
                      static_cast<UINTN>(Identity.ReleaseDay), static_cast<UINTN>(Identity.ReleaseYear));
  return Text;
}

}  // namespace

VOID PublishVersionText(const VersionGroup *Group) {
  TextItemService *TextItems = nullptr;
  if (EFI_ERROR(LocateInterface(kTextItemServiceGuid, &TextItems)) || TextItems->SetTextItem == nullptr) return;
  PoolPtr<CHAR16> Text(static_cast<CHAR16 *>(PoolAllocateZeroed(kPcdVersionTextBytes)));
  if (!Text) return;
  (VOID) PrintUtf16(Text.Get(), kPcdVersionTextBytes, u"%04d", static_cast<UINTN>(Group->Version2));
  (VOID) TextItems->SetTextItem(kVersionTextItem, Text.Get());
  UINTN Size = kPcdVersionTextBytes;
  if (PCD_PROTOCOL *Pcd = PlatformPcd()) (VOID) Pcd->SetPtr(kPcdVersionText, &Size, Text.Get());
}

VOID PrepareBiosRecord() {
  gBiosInformationTemplate.ExtendedBiosRomSize = kExtendedBiosRomSize32MB;
  gBiosInformationTemplate.BiosRomSize = kBiosRomSizeExtended;

  StoreString(&gBiosStrings[0], NewVendorString(gVendorName));
  if (gVendorName != nullptr) PublishVendorName(gVendorName);

  const IdentityFields *Identity = IdentityBlockFields();
  const VersionGroup Versions = Identity->Versions;
  PublishVersionNumbers(Versions);
  StoreString(&gBiosStrings[1], NewVersionText(*Identity, Versions));
  StoreString(&gBiosStrings[2], NewReleaseDate(*Identity));
  PublishVersionText(&Identity->Versions);
}

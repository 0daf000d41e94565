// The SMBIOS side's components: LanguageIndexService (the current language's
// place in the BIOS Language Information list), PlatformUtilityService
// (entry 51 makes a new UUID) and TextItemService (keeps the texts it is
// handed, by item number).
#include "contracts/MakerServices.h"
#include "contracts/PlatformLangVariable.h"
#include "platform/qemu/reference/Entropy.h"
#include "platform/qemu/reference/ReferencePlatform.h"
#include "platform/qemu/report/RefReport.h"
#include "support/Globals.h"
#include "support/Pool.h"
#include "support/Variables.h"

namespace {

// The BIOS Language Information list's order, by the language prefix of
// PlatformLang (RFC 4646 codes).
struct LanguageCode {
  const CHAR8 *Prefix;
  UINT8        Index;
};
// The first match wins, so the longer Chinese tags stand before plain "zh", which would otherwise
// take them: "zh-Hant-TW" gives 13, while "zh-CN" fails both longer entries and gives 12.
constexpr LanguageCode kLanguages[] = {
    {"zh-TW", 13}, {"zh-Hant", 13}, {"zh", 12}, {"en", 0}, {"de", 1}, {"es", 2}, {"it", 3}, {"fr", 4},
    {"ja", 5},     {"pt", 6},       {"da", 7},  {"sv", 8}, {"nl", 9}, {"no", 10}, {"nb", 10}, {"fi", 11},
};

// Compares case-sensitively and reads Text only below Length, so Text needs no terminator.
BOOLEAN HasPrefix(const CHAR8 *Text, UINTN Length, const CHAR8 *Prefix) {
  UINTN I = 0;
  for (; Prefix[I] != 0; ++I)
    if (I >= Length || Text[I] != Prefix[I]) return FALSE;
  // A whole subtag: "en" matches "en" and "en-US", not "eng".
  return I == Length || Text[I] == '-' || Text[I] == 0 ? TRUE : FALSE;
}

EFI_STATUS EFIAPI GetCurrentLanguageIndex(UINT8 *Index) {
  EFI_STATUS Status = EFI_SUCCESS;
  const CHAR8 *From = "config";
  if (Index == nullptr) {
    Status = EFI_INVALID_PARAMETER;
  } else if (gReferenceConfig.Faults.LanguageFails) {
    Status = EFI_DEVICE_ERROR;
  } else if (gReferenceConfig.LanguageIndexSet) {
    *Index = gReferenceConfig.LanguageIndex;
  } else {
    From = "PlatformLang";
    PoolPtr<CHAR8> Lang;
    UINTN Size = 0;
    Status = ReadVariableCopy(kPlatformLangVariable.Name, kPlatformLangVariable.Vendor, Lang.Slot(), &Size);
    if (!EFI_ERROR(Status)) {
      Status = EFI_NOT_FOUND;
      for (const LanguageCode &Code : kLanguages) {
        if (HasPrefix(Lang.Get(), Size, Code.Prefix)) {
          *Index = Code.Index;
          Status = EFI_SUCCESS;
          break;
        }
      }
    }
  }
  RefReport Line("LanguageIndexService.GetCurrentLanguageIndex");
  Line.Text("from", From).Status("status", Status);
  if (Status == EFI_SUCCESS) Line.Unsigned("index", *Index);
  Line.Send();
  return Status;
}

LanguageIndexService gLanguageIndex = {GetCurrentLanguageIndex};

// A random (version 4) UUID when Size is 16, random bytes otherwise.
EFI_STATUS EFIAPI FillUniqueBytes(VOID *Buffer, UINTN Size) {
  // Stays the answer for a null buffer or a zero size, which never reach the entropy source.
  EFI_STATUS Status = EFI_INVALID_PARAMETER;
  EntropySourceKind Source = kEntropyRng;
  if (Buffer != nullptr && Size > 0) {
    Status = EntropyFill(Buffer, Size, &Source);
    if (!EFI_ERROR(Status) && Size == 16) {
      // EFI_GUID byte order: Data3 (bytes 6-7) is little-endian.
      UINT8 *Bytes = static_cast<UINT8 *>(Buffer);
      // Byte 7 is the high half of Data3, whose top four bits hold the version: 0xAB becomes 0x4B.
      Bytes[7] = static_cast<UINT8>((Bytes[7] & 0x0F) | 0x40);
      // The top two bits become 10, the RFC 4122 variant: 0xFF becomes 0xBF.
      Bytes[8] = static_cast<UINT8>((Bytes[8] & 0x3F) | 0x80);
    }
  }
  RefReport Line("PlatformUtilityService.FillUniqueBytes");
  Line.Unsigned("size", Size).Status("status", Status);
  if (!EFI_ERROR(Status)) Line.Text("source", EntropySourceName(Source));
  if (!EFI_ERROR(Status) && Size == 16) Line.Guid("uuid", *static_cast<EFI_GUID *>(Buffer));
  Line.Send();
  return Status;
}

PlatformUtilityService gPlatformUtility;

inline constexpr UINTN kTextItemChars = 64;
UINTN gLastItem;
CHAR16 gLastItemText[kTextItemChars + 1];

// Keeps one item at a time: a later call replaces both number and text, while a null text leaves
// them as they were. The text is copied, so the caller may free its own afterwards.
EFI_STATUS EFIAPI SetTextItem(UINTN Item, const CHAR16 *Text) {
  EFI_STATUS Status = Text == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
  if (!EFI_ERROR(Status)) {
    gLastItem = Item;
    UINTN I = 0;
    for (; I < kTextItemChars && Text[I] != 0; ++I) gLastItemText[I] = Text[I];
    gLastItemText[I] = 0;
  }
  RefReport("TextItemService.SetTextItem").Unsigned("item", Item).Text16("text", Text, kTextItemChars).Status("status", Status).Send();
  return Status;
}

TextItemService gTextItem = {SetTextItem};

}  // namespace

EFI_STATUS InstallSmbiosServices(UINT32 Components) {
  // Filled before the table is installed, so that whoever locates the service finds the entry in
  // place.
  gPlatformUtility.FillUniqueBytes = FillUniqueBytes;
  EFI_STATUS Status = InstallComponent(Components, kComponentLanguageIndexService, kLanguageIndexServiceGuid, &gLanguageIndex);
  // The first failure skips the remaining components and is returned; those installed before it
  // are not removed here.
  if (!EFI_ERROR(Status)) {
    Status = InstallComponent(Components, kComponentPlatformUtilityService, kPlatformUtilityServiceGuid, &gPlatformUtility);
  }
  if (!EFI_ERROR(Status)) Status = InstallComponent(Components, kComponentTextItemService, kTextItemServiceGuid, &gTextItem);
  return Status;
}

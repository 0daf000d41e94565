#include "smbios/StringProviders.h"

#include "contracts/MakerServices.h"
#include "smbios/DriverState.h"
#include "smbios/FormatEngine.h"
#include "smbios/RecordTable.h"
#include "smbios/RecordTemplates.h"
#include "smbios/TextConversion.h"
#include "smbios/VendorName.h"
#include "support/Globals.h"
#include "support/Locate.h"
#include "support/Memory.h"
#include "support/PcdAccess.h"
#include "support/Pool.h"
#include "support/Utf16.h"
#include "support/Variables.h"
#include "support/VendorGuids.h"

namespace {

constexpr UINTN kBoardIdBytes = 200;
constexpr UINT32 kMudAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// A field of Brell_MUD, or nothing when the variable could not be read.
struct Field {
  const CHAR16 *Source;
  UINTN Width;
};
template <UINTN N> Field MudField(CHAR16 (MudRecord::*Member)[N]) {
  if (gMud == nullptr) return {nullptr, 0};
  return {gMud->*Member, N};
}

// FieldToAscii into a slot; a failure leaves the slot as it was.
VOID StoreField(const CHAR8 **Slot, Field Source) {
  CHAR8 *String = nullptr;
  if (!EFI_ERROR(FieldToAscii(Source.Source, Source.Width, &String))) *Slot = String;
}

VOID StoreDefault(const CHAR8 **Slot) { StoreField(Slot, {nullptr, 0}); }

VOID StoreTagged(const CHAR8 **Slot, const CHAR16 *Prefix, const CHAR16 *Value) {
  CHAR8 *String = nullptr;
  if (!EFI_ERROR(BuildTaggedString(Prefix, Value, &String))) *Slot = String;
}

VOID StoreVendor(const CHAR8 **Slot) {
  PoolPtr<CHAR16> Name(LookupVendorName());
  StoreString(Slot, NewVendorString(Name.Get()));
}

bool IsUnsetUuid(const UINT8 *Uuid) {
  for (UINTN Index = 0; Index < sizeof(MudRecord::SystemUuid); ++Index)
    if (Uuid[Index] != 0xFF) return false;
  return true;
}

// The UUID the record carries. Sixteen 0xFF bytes mean the machine never got
// one: a new value is asked for and written back once, so every later boot
// finds it set and reports the same UUID.
VOID PrepareSystemUuid() {
  if (gMud == nullptr) return;
  PoolPtr<UINT8> Uuid(static_cast<UINT8 *>(PoolAllocate(sizeof(MudRecord::SystemUuid))));
  if (!Uuid) return;
  CopyBuffer(Uuid.Get(), gMud->SystemUuid, sizeof(MudRecord::SystemUuid));
  if (IsUnsetUuid(Uuid.Get())) {
    if (gPlatformUtility != nullptr && gPlatformUtility->FillUniqueBytes != nullptr)
      (VOID) gPlatformUtility->FillUniqueBytes(gMud->SystemUuid, sizeof(MudRecord::SystemUuid));
    // Only a value that was stored is reported; otherwise the next boot
    // tries again and the record says "unset" meanwhile. Without a new value
    // the variable is left as it is.
    const bool Made = !IsUnsetUuid(gMud->SystemUuid);
    if (Made && !EFI_ERROR(gRT->SetVariable(kMudVariableName, &FactoryVariableGuid, kMudAttributes, sizeof(MudRecord), gMud)))
      CopyBuffer(Uuid.Get(), gMud->SystemUuid, sizeof(MudRecord::SystemUuid));
  }
  CopyBuffer(gSystemInformationTemplate.Uuid, Uuid.Get(), sizeof(MudRecord::SystemUuid));
}

// Text of a maker variable holding UTF-16 text of any length, as a new pool
// block, or null when it cannot be read. The text ends at its first 0
// character, at the last whole character of the data or after
// kMaxOemTextChars characters: a terminator is put there, inside the two zero
// bytes ReadVariableCopy keeps behind the data, so an odd last byte is
// dropped and nothing behind the data is ever read.
CHAR16 *ReadVariableText(const CHAR16 *Name) {
  CHAR16 *Text = nullptr;
  UINTN Size = 0;
  if (EFI_ERROR(ReadVariableCopy(Name, &FactoryVariableGuid, &Text, &Size))) return nullptr;
  const UINTN Chars = Size / sizeof(CHAR16);
  Text[Chars < kMaxOemTextChars ? Chars : kMaxOemTextChars] = 0;
  return Text;
}

}  // namespace

EFI_STATUS FieldToAscii(const CHAR16 *Source, UINTN Width, CHAR8 **String) {
  if (Source == nullptr || Width == 0 || Source[0] == 0) {
    CHAR8 *Default = NewDefaultString();
    if (Default == nullptr) return EFI_OUT_OF_RESOURCES;
    *String = Default;
    return EFI_SUCCESS;
  }
  const UINTN Chars = Utf16LengthBounded(Source, Width);
  CHAR8 *Ascii = static_cast<CHAR8 *>(PoolAllocateZeroed(Chars + 2));
  if (Ascii == nullptr) return EFI_OUT_OF_RESOURCES;
  for (UINTN Index = 0; Index < Chars; ++Index) Ascii[Index] = static_cast<CHAR8>(Source[Index] & 0xFF);
  if (Ascii[0] == 0) {
    // A first character with a zero low byte (U+0100, U+4E00...) would give
    // an empty string, which ends the record's string set early.
    PoolFreeAndClear(&Ascii);
    return FieldToAscii(nullptr, 0, String);
  }
  *String = Ascii;
  return EFI_SUCCESS;
}

EFI_STATUS BuildTaggedString(const CHAR16 *Prefix, const CHAR16 *Value, CHAR8 **String) {
  if (Prefix == nullptr || Value == nullptr) return EFI_INVALID_PARAMETER;
  const UINTN Chars = Utf16LengthBounded(Prefix, kMaxStringChars) + Utf16LengthBounded(Value, kMaxStringChars) + 2;
  PoolPtr<CHAR16> Work(static_cast<CHAR16 *>(PoolAllocateZeroed(Chars * sizeof(CHAR16))));
  if (!Work) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS Status = Utf16CopyChecked(Work.Get(), Chars, Prefix);
  if (!EFI_ERROR(Status)) Status = Utf16AppendChecked(Work.Get(), Chars, Value);
  if (!EFI_ERROR(Status)) Status = Utf16AppendChecked(Work.Get(), Chars, u";");
  if (EFI_ERROR(Status)) return Status;

  PoolPtr<CHAR8> Ascii(static_cast<CHAR8 *>(PoolAllocateZeroed(Chars)));
  if (!Ascii) return EFI_OUT_OF_RESOURCES;
  Status = Utf16ToAsciiChecked(Work.Get(), Ascii.Get(), Chars);
  if (EFI_ERROR(Status)) return Status;
  *String = Ascii.Release();
  return EFI_SUCCESS;
}

VOID PrepareSystemRecord() {
  StoreVendor(&gSystemStrings[0]);
  StoreField(&gSystemStrings[1], MudField(&MudRecord::ProductName));
  StoreDefault(&gSystemStrings[2]);
  StoreField(&gSystemStrings[3], MudField(&MudRecord::SystemSerialNumber));
  StoreField(&gSystemStrings[4], MudField(&MudRecord::SkuNumber));
  StoreField(&gSystemStrings[5], MudField(&MudRecord::Family));
  PrepareSystemUuid();
}

VOID PrepareBaseboardRecord() {
  StoreVendor(&gBaseboardStrings[0]);

  PCD_PROTOCOL *Pcd = GetPlatformPcdInterface();
  if (Pcd != nullptr && Pcd->Get16(kPcdBoardId) != 0) {
    CHAR8 *BoardId = static_cast<CHAR8 *>(PoolAllocateZeroed(kBoardIdBytes));
    if (BoardId != nullptr) (VOID) PrintAscii(BoardId, kBoardIdBytes, "%04x", static_cast<UINTN>(Pcd->Get16(kPcdBoardId)));
    StoreString(&gBaseboardStrings[1], BoardId);
  } else {
    // No PCD protocol counts as board identifier 0.
    StoreDefault(&gBaseboardStrings[1]);
  }

  StoreDefault(&gBaseboardStrings[2]);
  StoreField(&gBaseboardStrings[3], MudField(&MudRecord::BaseboardSerialNumber));
  StoreDefault(&gBaseboardStrings[4]);
  StoreDefault(&gBaseboardStrings[5]);
}

VOID PrepareEnclosureRecord() {
  StoreVendor(&gEnclosureStrings[0]);
  StoreDefault(&gEnclosureStrings[1]);
  StoreField(&gEnclosureStrings[2], MudField(&MudRecord::SystemSerialNumber));

  PoolPtr<TagsRecord> Tags(static_cast<TagsRecord *>(PoolAllocateZeroed(sizeof(TagsRecord))));
  if (Tags) {
    UINTN Size = sizeof(TagsRecord);
    if (EFI_ERROR(gRT->GetVariable(kTagsVariableName, &SettingsVariableGuid, nullptr, &Size, Tags.Get()))) Tags.Reset();
  }
  StoreField(&gEnclosureStrings[3], Tags ? Field{Tags->AssetTag, sizeof(TagsRecord::AssetTag) / sizeof(CHAR16)} : Field{nullptr, 0});
}

VOID PrepareOemStrings() {
  PoolPtr<CHAR16> FactoryConfig(ReadVariableText(u"FactoryConfig"));
  PoolPtr<CHAR16> BuildId(ReadVariableText(u"BuildId"));
  StoreTagged(&gOemStrings[0], u"FBYTE#", FactoryConfig ? FactoryConfig.Get() : u"");
  StoreTagged(&gOemStrings[1], u"BUILDID#", BuildId ? BuildId.Get() : u"");
  StoreString(&gOemStrings[2], static_cast<CHAR8 *>(PoolAllocateCopy(sizeof("EDK2_1"), "EDK2_1")));
  StoreString(&gOemStrings[3], static_cast<CHAR8 *>(PoolAllocateCopy(sizeof("Buff=2"), "Buff=2")));
}

VOID PrepareCurrentLanguage() {
  LanguageIndexService *Languages = nullptr;
  if (EFI_ERROR(LocateInterface(kLanguageIndexServiceGuid, &Languages)) || Languages->GetCurrentLanguageIndex == nullptr) return;
  UINT8 Index = 0;
  if (EFI_ERROR(Languages->GetCurrentLanguageIndex(&Index))) return;
  // Current Language must name one of the record's strings; an index the list
  // does not have keeps the template's "enUS".
  if (Index >= kInstallableLanguages) return;
  gBiosLanguageTemplate.CurrentLanguage = static_cast<UINT8>(Index + 1);
}

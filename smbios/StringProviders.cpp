#include "smbios/StringProviders.h"

#include "contracts/BuildIdVariable.h"
#include "contracts/FactoryConfigVariable.h"
#include "contracts/MakerServices.h"
#include "contracts/MudVariable.h"
#include "contracts/PcdTokens.h"
#include "contracts/TagsVariable.h"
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

namespace {

constexpr UINTN kBoardIdBytes = 200;

struct Field {
  const CHAR16 *Source;
  UINTN Width;
};

// FieldToAscii into a slot; a failure leaves the slot as it was.
VOID StoreField(const CHAR8 **Slot, Field Source) {
  CHAR8 *String = nullptr;
  if (!EFI_ERROR(FieldToAscii(Source.Source, Source.Width, &String))) *Slot = String;
}

// A string slot filled from a field of Brell_MUD: its offset and its width
// in characters. Width 0 stands for the default string. Without the
// variable every slot gets the default.
struct MudSlot {
  UINT16 Offset;
  UINT16 Width;
};
static_assert(sizeof(MudRecord) <= 0xFFFF, "offsets and widths fit a slot");
constexpr MudSlot kDefaultSlot = {0, 0};
template <UINTN N> constexpr MudSlot SlotOf(UINTN Offset, CHAR16 (MudRecord::*)[N]) {
  return {static_cast<UINT16>(Offset), static_cast<UINT16>(N)};
}
#define MUD_SLOT(Member) SlotOf(OFFSET_OF(MudRecord, Member), &MudRecord::Member)

// Fills Count slots, first to last, from the fields Slots names.
VOID StoreMudFields(const CHAR8 **Strings, const MudSlot *Slots, UINTN Count) {
  for (UINTN Index = 0; Index < Count; ++Index) {
    const MudSlot Slot = Slots[Index];
    const CHAR16 *Source = nullptr;
    if (gFactoryIdentity != nullptr && Slot.Width != 0)
      Source = reinterpret_cast<const CHAR16 *>(reinterpret_cast<const UINT8 *>(gFactoryIdentity) + Slot.Offset);
    StoreField(&Strings[Index], {Source, Slot.Width});
  }
}

// Strings 2-6 of the system record, 3-6 of the baseboard record and 2-3 of
// the enclosure record.
constexpr MudSlot kSystemSlots[] = {MUD_SLOT(ProductName), kDefaultSlot, MUD_SLOT(SystemSerialNumber),
                                    MUD_SLOT(SkuNumber), MUD_SLOT(Family)};
constexpr MudSlot kBaseboardSlots[] = {kDefaultSlot, MUD_SLOT(BaseboardSerialNumber), kDefaultSlot, kDefaultSlot};
constexpr MudSlot kEnclosureSlots[] = {kDefaultSlot, MUD_SLOT(SystemSerialNumber)};
#undef MUD_SLOT

template <UINTN N> VOID StoreMudFields(const CHAR8 **Strings, const MudSlot (&Slots)[N]) { StoreMudFields(Strings, Slots, N); }

VOID StoreDefault(const CHAR8 **Slot) { StoreField(Slot, {nullptr, 0}); }

VOID StoreTagged(const CHAR8 **Slot, const CHAR16 *Prefix, const CHAR16 *Value) {
  CHAR8 *String = nullptr;
  if (!EFI_ERROR(BuildTaggedString(Prefix, Value, &String))) *Slot = String;
}

VOID StoreVendor(const CHAR8 **Slot) {
  StoreString(Slot, NewVendorString(gVendorName));
}

bool IsUnsetUuid(const UINT8 *Uuid) {
  for (UINTN Index = 0; Index < sizeof(MudRecord::SystemUuid); ++Index)
    if (Uuid[Index] != kMudUuidUnset) return false;
  return true;
}

// The UUID the record carries. Sixteen 0xFF bytes mean the machine never got
// one: a new value is asked for and written back once, so every later boot
// finds it set and reports the same UUID.
VOID PrepareSystemUuid() {
  if (gFactoryIdentity == nullptr) return;
  PoolPtr<UINT8> Uuid(static_cast<UINT8 *>(PoolAllocate(sizeof(MudRecord::SystemUuid))));
  if (!Uuid) return;
  CopyBuffer(Uuid.Get(), gFactoryIdentity->SystemUuid, sizeof(MudRecord::SystemUuid));
  if (IsUnsetUuid(Uuid.Get())) {
    if (gPlatformUtility != nullptr && gPlatformUtility->FillUniqueBytes != nullptr)
      (VOID) gPlatformUtility->FillUniqueBytes(gFactoryIdentity->SystemUuid, sizeof(MudRecord::SystemUuid));
    // Only a value that was stored is reported; otherwise the next boot
    // tries again and the record says "unset" meanwhile. Without a new value
    // the variable is left as it is.
    const bool Made = !IsUnsetUuid(gFactoryIdentity->SystemUuid);
    if (Made && !EFI_ERROR(gRT->SetVariable(kMudVariable.Name, kMudVariable.Vendor, kMudWriteAttributes, sizeof(MudRecord),
                                            gFactoryIdentity)))
      CopyBuffer(Uuid.Get(), gFactoryIdentity->SystemUuid, sizeof(MudRecord::SystemUuid));
  }
  CopyBuffer(gSystemInformationTemplate.Uuid, Uuid.Get(), sizeof(MudRecord::SystemUuid));
}

// Text of a maker variable holding UTF-16 text of any length, as a new pool
// block, or null when it cannot be read. The text ends at its first 0
// character, at the last whole character of the data or after
// kMaxOemTextChars characters: a terminator is put there, inside the two zero
// bytes ReadVariableCopy keeps behind the data, so an odd last byte is
// dropped and nothing behind the data is ever read.
CHAR16 *ReadVariableText(const VariableId &Variable) {
  CHAR16 *Text = nullptr;
  UINTN Size = 0;
  if (EFI_ERROR(ReadVariableCopy(Variable.Name, Variable.Vendor, &Text, &Size))) return nullptr;
  const UINTN Chars = Size / sizeof(CHAR16);
  Text[Chars < kMaxOemTextChars ? Chars : kMaxOemTextChars] = 0;
  return Text;
}

}  // namespace

EFI_STATUS FieldToAscii(const CHAR16 *Source, UINTN Width, CHAR8 **String) {
  CHAR8 *Ascii = nullptr;
  if (Source != nullptr && Width != 0 && Source[0] != 0) {
    const UINTN Chars = Utf16LengthBounded(Source, Width);
    Ascii = static_cast<CHAR8 *>(PoolAllocateZeroed(Chars + 2));
    if (Ascii == nullptr) return EFI_OUT_OF_RESOURCES;
    for (UINTN Index = 0; Index < Chars; ++Index) Ascii[Index] = static_cast<CHAR8>(Source[Index] & 0xFF);
    // A first character with a zero low byte (U+0100, U+4E00...) would give
    // an empty string, which ends the record's string set early: the default
    // takes its place.
    if (Ascii[0] == 0) PoolFreeAndClear(&Ascii);
  }
  if (Ascii == nullptr) {
    Ascii = NewDefaultString();
    if (Ascii == nullptr) return EFI_OUT_OF_RESOURCES;
  }
  *String = Ascii;
  return EFI_SUCCESS;
}

// Appends the first Length characters of Source at Position.
static CHAR16 *AppendCharacters(CHAR16 *Position, const CHAR16 *Source, UINTN Length) {
  for (UINTN Index = 0; Index < Length; ++Index) *Position++ = Source[Index];
  return Position;
}

EFI_STATUS BuildTaggedString(const CHAR16 *Prefix, const CHAR16 *Value, CHAR8 **String) {
  if (Prefix == nullptr || Value == nullptr) return EFI_INVALID_PARAMETER;
  const UINTN PrefixChars = Utf16LengthBounded(Prefix, kMaxStringChars);
  const UINTN ValueChars = Utf16LengthBounded(Value, kMaxStringChars);
  // Prefix, value, ";" and the terminator.
  const UINTN Chars = PrefixChars + ValueChars + 2;
  PoolPtr<CHAR16> Work(static_cast<CHAR16 *>(PoolAllocateZeroed(Chars * sizeof(CHAR16))));
  if (!Work) return EFI_OUT_OF_RESOURCES;
  // Longer than any string may be (a prefix or value cut at the bound
  // included): refused, as the checked copies refuse it.
  if (Chars > kMaxStringChars) return EFI_INVALID_PARAMETER;
  // Both lengths are exact here, and the zeroed block ends the text.
  *AppendCharacters(AppendCharacters(Work.Get(), Prefix, PrefixChars), Value, ValueChars) = u';';

  PoolPtr<CHAR8> Ascii(static_cast<CHAR8 *>(PoolAllocateZeroed(Chars)));
  if (!Ascii) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS Status = Utf16ToAsciiChecked(Work.Get(), Ascii.Get(), Chars);
  if (EFI_ERROR(Status)) return Status;
  *String = Ascii.Release();
  return EFI_SUCCESS;
}

VOID PrepareSystemRecord() {
  StoreVendor(&gSystemStrings[0]);
  StoreMudFields(&gSystemStrings[1], kSystemSlots);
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

  StoreMudFields(&gBaseboardStrings[2], kBaseboardSlots);
}

VOID PrepareEnclosureRecord() {
  StoreVendor(&gEnclosureStrings[0]);
  StoreMudFields(&gEnclosureStrings[1], kEnclosureSlots);

  PoolPtr<TagsRecord> Tags(static_cast<TagsRecord *>(PoolAllocateZeroed(sizeof(TagsRecord))));
  if (Tags) {
    UINTN Size = sizeof(TagsRecord);
    if (EFI_ERROR(gRT->GetVariable(kTagsVariable.Name, kTagsVariable.Vendor, nullptr, &Size, Tags.Get()))) Tags.Reset();
  }
  StoreField(&gEnclosureStrings[3], Tags ? Field{Tags->AssetTag, sizeof(TagsRecord::AssetTag) / sizeof(CHAR16)} : Field{nullptr, 0});
}

VOID PrepareOemStrings() {
  PoolPtr<CHAR16> FactoryConfig(ReadVariableText(kFactoryConfigVariable));
  PoolPtr<CHAR16> BuildId(ReadVariableText(kBuildIdVariable));
  StoreTagged(&gOemStrings[0], kFactoryConfigTag, FactoryConfig ? FactoryConfig.Get() : u"");
  StoreTagged(&gOemStrings[1], kBuildIdTag, BuildId ? BuildId.Get() : u"");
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
  if (Index >= kLanguageCount) return;
  gBiosLanguageTemplate.CurrentLanguage = static_cast<UINT8>(Index + 1);
}

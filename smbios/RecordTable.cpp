#include "smbios/RecordTable.h"

#include "smbios/BiosRecord.h"
#include "smbios/RecordTemplates.h"
#include "smbios/StringProviders.h"
#include "smbios/TextConversion.h"
#include "support/Globals.h"
#include "support/Memory.h"
#include "support/Pool.h"
#include "support/Utf16.h"

// The extra slot in each array stays null and ends the walk in StringCount.
const CHAR8 *gBiosStrings[3 + 1];
const CHAR8 *gSystemStrings[6 + 1];
const CHAR8 *gBaseboardStrings[6 + 1];
const CHAR8 *gEnclosureStrings[4 + 1];
const CHAR8 *gOemStrings[4 + 1];

namespace {

// Offsets of the bytes that hold string numbers. A 0 ends the list, which is unambiguous because
// offset 0 is the record's type byte.
constexpr UINT8 kBiosStringFields[] = {
    OFFSET_OF(BiosInformationRecord, Vendor), OFFSET_OF(BiosInformationRecord, BiosVersion),
    OFFSET_OF(BiosInformationRecord, BiosReleaseDate), 0};
constexpr UINT8 kSystemStringFields[] = {
    OFFSET_OF(SystemInformationRecord, Manufacturer), OFFSET_OF(SystemInformationRecord, ProductName),
    OFFSET_OF(SystemInformationRecord, Version),      OFFSET_OF(SystemInformationRecord, SerialNumber),
    OFFSET_OF(SystemInformationRecord, SkuNumber),    OFFSET_OF(SystemInformationRecord, Family), 0};
constexpr UINT8 kBaseboardStringFields[] = {
    OFFSET_OF(BaseboardInformationRecord, Manufacturer), OFFSET_OF(BaseboardInformationRecord, Product),
    OFFSET_OF(BaseboardInformationRecord, Version),      OFFSET_OF(BaseboardInformationRecord, SerialNumber),
    OFFSET_OF(BaseboardInformationRecord, AssetTag),     OFFSET_OF(BaseboardInformationRecord, LocationInChassis), 0};
constexpr UINT8 kEnclosureStringFields[] = {
    OFFSET_OF(SystemEnclosureRecord, Manufacturer), OFFSET_OF(SystemEnclosureRecord, Version),
    OFFSET_OF(SystemEnclosureRecord, SerialNumber), OFFSET_OF(SystemEnclosureRecord, AssetTagNumber),
    OFFSET_OF(SystemEnclosureRecord, SkuNumber), 0};
constexpr UINT8 kNoStringFields[] = {0};

// Every string of a record is cut to this many characters, so that even the
// row with the most strings (one per language) stays below the 64 KiB
// the SMBIOS protocol accepts for a record: no source can make a record that
// would be refused.
constexpr UINTN kMaxRecordString = 4096;
constexpr UINTN kMostRecordStrings = kLanguageCount;
constexpr UINTN kLargestFormattedArea = 0xFF;
// With 14 strings: 255 + 14 * 4097 + 1 = 57614, below 65536.
static_assert(kLargestFormattedArea + kMostRecordStrings * (kMaxRecordString + 1) + 1 < 0x10000);

// Strings up to the first absent or empty one: an empty string would end
// the set early while the strings behind it were still written.
UINTN StringCount(const CHAR8 *const *Strings) {
  UINTN Count = 0;
  if (Strings != nullptr)
    while (Strings[Count] != nullptr && Strings[Count][0] != 0) ++Count;
  return Count;
}

// A string set cut short by a failed allocation: string numbers beyond it
// would make the record name strings it does not carry (corrupt SMBIOS data),
// so they become 0 ("no string") and a string count drops to what is there.
VOID FitToStringSet(const RecordEntry &Row, UINT8 *Record, UINTN Count) {
  for (const UINT8 *Field = Row.StringFields; Field != nullptr && *Field != 0; ++Field)
    if (Record[*Field] > Count) Record[*Field] = 0;
  // Offset 0 means the row has no count byte.
  if (Row.StringCountField != 0 && Record[Row.StringCountField] > Count)
    Record[Row.StringCountField] = static_cast<UINT8>(Count);
}

VOID BuildAndAdd(const RecordEntry &Row) {
  const UINT8 *Template = static_cast<const UINT8 *>(Row.Template);
  // Byte 1 of an SMBIOS header is the length of the formatted area; the strings start right behind
  // it.
  const UINTN Length = Template[1];
  PoolPtr<UINT8> Record(static_cast<UINT8 *>(PoolAllocateZeroed(RecordSize(Row))));
  if (!Record) return;

  CopyBuffer(Record.Get(), Template, Length);
  UINTN Position = Length;
  const UINTN Count = StringCount(Row.Strings);
  for (UINTN Index = 0; Index < Count; ++Index) {
    const UINTN Length = AsciiLengthBounded(Row.Strings[Index], kMaxRecordString);
    CopyBuffer(Record.Get() + Position, Row.Strings[Index], Length);
    // The extra 1 steps over the NUL. With a 24-byte area and the strings "AB" and "C", they land
    // at 24 and 27, and byte 29 closes the 30-byte record.
    Position += Length + 1;
  }
  // Each string's NUL, the closing NUL (and, without strings, both zero
  // bytes) are the zeroed buffer's own.
  FitToStringSet(Row, Record.Get(), Count);

  // The reserved value asks the protocol to assign a free handle. The result is dropped, so one
  // refused record does not keep later rows from being added.
  EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
  (VOID) gSmbios->Add(gSmbios, gImageHandle, &Handle, reinterpret_cast<EFI_SMBIOS_TABLE_HEADER *>(Record.Get()));
}

}  // namespace

const RecordEntry gRecordTable[] = {
    {&gBiosInformationTemplate, gBiosStrings, PrepareBiosRecord, ReleaseRowStrings<3>, kBiosStringFields, 0},
    {&gSystemInformationTemplate, gSystemStrings, PrepareSystemRecord, ReleaseRowStrings<6>, kSystemStringFields, 0},
    {&gBaseboardInformationTemplate, gBaseboardStrings, PrepareBaseboardRecord, ReleaseRowStrings<6>, kBaseboardStringFields, 0},
    {&gSystemEnclosureTemplate, gEnclosureStrings, PrepareEnclosureRecord, ReleaseRowStrings<4>, kEnclosureStringFields, 0},
    {&gOemStringsTemplate, gOemStrings, PrepareOemStrings, ReleaseRowStrings<4>, kNoStringFields,
     OFFSET_OF(OemStringsRecord, Count)},
    {&gBiosLanguageTemplate, kBiosLanguageCodes, PrepareCurrentLanguage, nullptr, kNoStringFields, 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// Walks by slot count rather than to the first null, so strings behind a gap are reached too. Just
// the local copy of the pointer is cleared: the array keeps stale addresses until
// ResetRecordTable.
VOID ReleaseStrings(const CHAR8 *const *Strings, UINTN SlotCount) {
  if (Strings == nullptr) return;
  for (UINTN Index = 0; Index < SlotCount; ++Index) {
    VOID *String = const_cast<CHAR8 *>(Strings[Index]);
    PoolFreeAndClear(&String);
  }
}

UINTN RecordSize(const RecordEntry &Row) {
  const UINTN Length = static_cast<const UINT8 *>(Row.Template)[1];
  const UINTN Count = StringCount(Row.Strings);
  // A record without strings still ends in two zero bytes.
  if (Count == 0) return Length + 2;
  UINTN Size = Length;
  for (UINTN Index = 0; Index < Count; ++Index) Size += AsciiLengthBounded(Row.Strings[Index], kMaxRecordString) + 1;
  return Size + 1;
}

// Three full passes: every Prepare finishes before the first record is added, and strings live
// until the last one is.
VOID RunRecordTable() {
  for (const RecordEntry *Row = gRecordTable; Row->Template != nullptr; ++Row)
    if (Row->Prepare != nullptr) Row->Prepare();
  for (const RecordEntry *Row = gRecordTable; Row->Template != nullptr; ++Row) BuildAndAdd(*Row);
  for (const RecordEntry *Row = gRecordTable; Row->Template != nullptr; ++Row)
    if (Row->Release != nullptr) Row->Release(Row->Strings);
}

VOID ResetRecordTable() {
  ZeroBuffer(gBiosStrings, sizeof(gBiosStrings));
  ZeroBuffer(gSystemStrings, sizeof(gSystemStrings));
  ZeroBuffer(gBaseboardStrings, sizeof(gBaseboardStrings));
  ZeroBuffer(gEnclosureStrings, sizeof(gEnclosureStrings));
  ZeroBuffer(gOemStrings, sizeof(gOemStrings));
  ResetRecordTemplates();
}

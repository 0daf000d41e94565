// The record builder: templates, string-set layout, add order, the three
// separate passes, the marker, and the driver under every failure it absorbs.
#include <algorithm>
#include <map>
#include <set>

#include "SmbiosMiscFixture.h"
#include "contracts/MakerServices.h"
#include "platform/host/doubles/SizedAnswersDouble.h"
#include "smbios/RecordTable.h"
#include "smbios/RecordTemplates.h"

namespace smbios_test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// Copies the object's memory as it lies. The comparisons below check the length too, so padding
// inside a record type would show up as extra bytes.
template <class T> Bytes BytesOf(const T &Value) {
  const auto *P = reinterpret_cast<const uint8_t *>(&Value);
  return Bytes(P, P + sizeof(T));
}

// Written out by hand and not derived from the templates, so that a changed template fails the
// test. Byte 0 is the type, byte 1 the length of the formatted part (0x1A = 26), bytes 2 and 3 the
// handle. Wider fields are little-endian: 0x00, 0xF0 at offset 6 is segment 0xF000.
const Bytes kBiosBytes = {0x00, 0x1A, 0x00, 0x00, 0x01, 0x02, 0x00, 0xF0, 0x03, 0x00, 0x80, 0x99, 0x09,
                          0x3C, 0x00, 0x00, 0x00, 0x00, 0x03, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
// Offsets 8 to 23 are the UUID, zero until the driver patches it. The last three bytes are the
// wake-up type 0x06, then string numbers 5 and 6; the first of them is no string number, though it
// looks like one.
const Bytes kSystemBytes = {0x01, 0x1B, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0, 0, 0,
                            0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0x06, 0x05, 0x06};
const Bytes kBaseboardBytes = {0x02, 0x11, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05,
                               0x01, 0x06, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00};
// The 0x01 at offset 5 is the enclosure type and stands between string numbers 1 and 2. Code that
// clears or renumbers string fields has to step over it.
const Bytes kEnclosureBytes = {0x03, 0x18, 0x00, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04, 0x03, 0x03, 0x03,
                               0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const Bytes kOemBytes = {0x0B, 0x05, 0x00, 0x00, 0x04};
// 0x0E announces 14 languages, the length of the code list below, and the last byte selects string
// 1 as the current one.
const Bytes kLanguageBytes = {0x0D, 0x16, 0x00, 0x00, 0x0E, 0x01, 0, 0, 0, 0, 0,
                              0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0x01};

TEST(RecordTemplates, HoldTheirBytesBeforeAnyPatch) {
  EXPECT_THAT(BytesOf(kBiosInformationTemplate), ElementsAreArray(kBiosBytes));
  EXPECT_THAT(BytesOf(kSystemInformationTemplate), ElementsAreArray(kSystemBytes));
  EXPECT_THAT(BytesOf(kBaseboardInformationTemplate), ElementsAreArray(kBaseboardBytes));
  EXPECT_THAT(BytesOf(kSystemEnclosureTemplate), ElementsAreArray(kEnclosureBytes));
  EXPECT_THAT(BytesOf(kOemStringsTemplate), ElementsAreArray(kOemBytes));
  EXPECT_THAT(BytesOf(kBiosLanguageTemplate), ElementsAreArray(kLanguageBytes));
}

// The language record lists every package language once, abbreviated, at the
// number the language list gives it; English first, which the template's
// Current Language of 1 names until the platform's index is known.
TEST(RecordTemplates, TheLanguageRecordListsEveryPackageLanguageAtItsNumber) {
  std::vector<std::string> Codes;
  for (const CHAR8 *const *Code = kBiosLanguageCodes; *Code != nullptr; ++Code) Codes.push_back(*Code);
  ASSERT_EQ(Codes.size(), size_t{kLanguageCount});
  EXPECT_EQ(kBiosLanguageTemplate.InstallableLanguages, kLanguageCount);
  for (const PackageLanguage &Language : kPackageLanguages) {
    SCOPED_TRACE(Language.Code);
    std::string Abbreviated = Language.Code;
    Abbreviated.erase(Abbreviated.find('-'), 1);
    ASSERT_GE(Language.BiosNumber, 1);
    ASSERT_LE(Language.BiosNumber, kLanguageCount);
    EXPECT_EQ(Codes[Language.BiosNumber - 1], Abbreviated);
  }
  EXPECT_EQ(Codes[kBiosLanguageTemplate.CurrentLanguage - 1], "enUS");
}

TEST(RecordSize, CountsTwoZeroBytesOrEachStringWithItsNulAndOneMore) {
  BaseboardInformationRecord Template = kBaseboardInformationTemplate;
  const CHAR8 *None[] = {nullptr};
  const CHAR8 *Three[] = {"Brell", " ", "0BEE", nullptr};
  const CHAR8 *CutAfterOne[] = {"Brell", nullptr, "never counted", nullptr};
  EXPECT_EQ(RecordSize({&Template, nullptr, nullptr, nullptr, nullptr, 0}), 17u + 2);
  EXPECT_EQ(RecordSize({&Template, None, nullptr, nullptr, nullptr, 0}), 17u + 2);
  EXPECT_EQ(RecordSize({&Template, Three, nullptr, nullptr, nullptr, 0}), 17u + (5 + 1 + 4) + 3 + 1);
  EXPECT_EQ(RecordSize({&Template, CutAfterOne, nullptr, nullptr, nullptr, 0}), 17u + 5 + 1 + 1);
  // An empty string would end the set in the middle: the set ends before it.
  const CHAR8 *EmptySecond[] = {"Brell", "", "Gamma", nullptr};
  EXPECT_EQ(RecordSize({&Template, EmptySecond, nullptr, nullptr, nullptr, 0}), 17u + 5 + 1 + 1);
}

using RecordBuilderTest = SmbiosMiscTest;

TEST_F(RecordBuilderTest, AddsSixRecordsInTableOrderAsTheDriverAndForAssignedHandles) {
  PowerOn(FullWorld());
  EXPECT_EQ(Boot(), EFI_SUCCESS);
  auto Adds = M->Smbios.AddCalls();
  ASSERT_EQ(Adds.size(), 6u);
  std::vector<int> Types;
  // A set drops duplicates, so six members at the end mean six different handles.
  std::set<EFI_SMBIOS_HANDLE> Assigned;
  for (const auto &Add : Adds) {
    Types.push_back(Add.Bytes.at(0));
    // This value asks the SMBIOS protocol to choose a free handle. A fixed number could collide
    // with a record of another driver.
    EXPECT_EQ(Add.Requested, SMBIOS_HANDLE_PI_RESERVED);
    EXPECT_EQ(Add.Producer, ImageHandle);
    EXPECT_EQ(Add.Status, EFI_SUCCESS);
    Assigned.insert(Add.Assigned);
  }
  EXPECT_THAT(Types, ElementsAre(0, 1, 2, 3, 11, 13));
  EXPECT_EQ(Assigned.size(), 6u);
}

TEST_F(RecordBuilderTest, RecordsAreTheTemplatesWithTheirRunTimeValuesAndStringSets) {
  PowerOn(FullWorld());
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  auto Adds = M->Smbios.AddCalls();
  ASSERT_EQ(Adds.size(), 6u);

  Bytes Bios = kBiosBytes;
  Bios[0x09] = 0xFF;                  // ROM size in the extended field...
  Bios[0x18] = 0x20;                  // ...32 MB
  Bios[0x14] = 2;                     // Version0
  Bios[0x15] = 3;                     // Version1
  Bytes System = kSystemBytes;
  std::copy(kStoredUuid.begin(), kStoredUuid.end(), System.begin() + 8);
  Bytes Language = kLanguageBytes;
  Language[0x15] = 5;                 // index 4 + 1
  const Bytes *Formatted[] = {&Bios, &System, &kBaseboardBytes, &kEnclosureBytes, &kOemBytes, &Language};
  const std::vector<std::vector<std::string>> Sets = {
      {"Brell", "ABC Ver. 01.02.03", "01/09/0987"},
      {"Brell", "Brell Book 14", " ", "SN0001", "SKU-7", "Book"},
      {"Brell", "0BEE", " ", "MB0001", " ", " "},
      {"Brell", " ", "SN0001", "ASSET-42"},
      {"FBYTE#ABC;", "BUILDID#123;", "EDK2_1", "Buff=2"},
      {std::begin(kBiosLanguageCodes), std::end(kBiosLanguageCodes) - 1}};

  for (size_t Row = 0; Row < Adds.size(); ++Row) {
    SCOPED_TRACE("row " + std::to_string(Row + 1));
    Bytes Expected = *Formatted[Row];
    for (const std::string &S : Sets[Row]) {
      Expected.insert(Expected.end(), S.begin(), S.end());
      Expected.push_back(0);
    }
    Expected.push_back(0);
    EXPECT_THAT(Adds[Row].Bytes, ElementsAreArray(Expected));
  }
}

TEST_F(RecordBuilderTest, RecordWithoutStringsEndsInTwoZeroBytesAndNamesNoString) {
  // Every ASCII vendor name fails: the first 6-byte block comes right after
  // the UTF-16 text the HII database handed out (12 bytes and whatever the
  // database adds), the other rows' follow, and no other string of this
  // world is 6 bytes. Rows 1-4 lose string 1, which ends their sets.
  World W = FullWorld();
  PowerOn(W);
  M->Firmware.FailAllocationsWhere([Previous = size_t(0), Failing = false](size_t Size, uint64_t) mutable {
    Failing = Failing || (Size == 6 && Previous >= 12 && Previous <= 16);
    Previous = Size;
    return Failing && Size == 6;
  });
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  for (uint8_t Type : {0, 1, 2, 3}) {
    SCOPED_TRACE("type " + std::to_string(Type));
    auto R = Record(Type);
    ASSERT_EQ(R.Bytes.size(), R.Length() + 2u);
    EXPECT_EQ(R.Bytes[R.Length()], 0);
    EXPECT_EQ(R.Bytes[R.Length() + 1], 0);
  }
  // The string fields of a cut set say "no string" rather than name strings
  // that are not there; everything else keeps its value.
  EXPECT_EQ(FieldByte(1, 0x04), 0);
  EXPECT_EQ(FieldByte(1, 0x1A), 0);
  EXPECT_EQ(FieldByte(1, 0x18), 0x06);
  EXPECT_EQ(FieldByte(3, 0x05), 0x01);
  EXPECT_THAT(Strings(11), ElementsAre("FBYTE#ABC;", "BUILDID#123;", "EDK2_1", "Buff=2"));
}

// Call recorder over the Boot Services pool, the variable services, the
// SMBIOS Add, the PCD operations and the maker components: what happened in
// which order during one boot.
struct Event {
  enum Kind { Allocate, Free, Add, PrepareSource } What;
  const void *Block;
  size_t Size;
  std::string Detail;
};
// The list being filled, or null while nothing is recorded. It is global because the replaced
// service entries are plain function pointers and can capture nothing.
std::vector<Event> *gEvents = nullptr;
// The original entries, which the replacements call after or before they take their note.
struct Saved {
  decltype(EFI_BOOT_SERVICES::AllocatePool) Allocate;
  decltype(EFI_BOOT_SERVICES::FreePool) Free;
  decltype(EFI_RUNTIME_SERVICES::GetVariable) GetVariable;
  decltype(EFI_RUNTIME_SERVICES::SetVariable) SetVariable;
  decltype(EFI_SMBIOS_PROTOCOL::Add) Add;
  decltype(PCD_PROTOCOL::Get16) Get16;
  decltype(PCD_PROTOCOL::Set16) Set16;
  decltype(PCD_PROTOCOL::Set32) Set32;
  decltype(PCD_PROTOCOL::SetPtr) SetPtr;
} gSaved;

// With no list set this does nothing, so replaced services keep working after the recording has
// ended.
void Note(Event::Kind What, const void *Block, size_t Size, std::string Detail = "") {
  if (gEvents != nullptr) gEvents->push_back({What, Block, Size, std::move(Detail)});
}

class PassOrderTest : public SmbiosMiscTest {
 protected:
  // Has to be called after PowerOn, which makes the tables patched here, and before Boot. Setup
  // allocations made earlier stay out of the list that way.
  void StartRecording() {
    gEvents = &Events;
    EFI_BOOT_SERVICES *BS = M->Firmware.BootServices();
    EFI_RUNTIME_SERVICES *RT = M->Firmware.RuntimeServices();
    PCD_PROTOCOL *Pcd = M->Pcd.Platform();
    EFI_SMBIOS_PROTOCOL *Smbios = M->Smbios.Protocol();
    // Saved before the first replacement. Read afterwards, an entry would hold the wrapper itself,
    // and calling it would recurse without end.
    gSaved = {BS->AllocatePool, BS->FreePool, RT->GetVariable, RT->SetVariable, Smbios->Add,
              Pcd->Get16,       Pcd->Set16,   Pcd->Set32,      Pcd->SetPtr};
    // Noted after the real call, since the address is known only then. A refused allocation leaves
    // no event.
    BS->AllocatePool = [](EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
      EFI_STATUS Status = gSaved.Allocate(Type, Size, Buffer);
      if (!EFI_ERROR(Status)) Note(Event::Allocate, *Buffer, Size);
      return Status;
    };
    BS->FreePool = [](VOID *Buffer) {
      Note(Event::Free, Buffer, 0);
      return gSaved.Free(Buffer);
    };
    // Data is kept so that a buffer can be recognised later, when it is freed: the test looks up
    // the Brell_MUD buffer this way.
    RT->GetVariable = [](const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *Size, VOID *Data) {
      Note(Event::PrepareSource, Data, 0, "GetVariable " + host::Narrow(Name));
      return gSaved.GetVariable(Name, Guid, Attributes, Size, Data);
    };
    RT->SetVariable = [](const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes, UINTN Size, const VOID *Data) {
      Note(Event::PrepareSource, Data, Size, "SetVariable " + host::Narrow(Name));
      return gSaved.SetVariable(Name, Guid, Attributes, Size, Data);
    };
    // The record's address links this event to the allocation before it and the release after it.
    Smbios->Add = [](const EFI_SMBIOS_PROTOCOL *This, EFI_HANDLE Producer, EFI_SMBIOS_HANDLE *Handle,
                     EFI_SMBIOS_TABLE_HEADER *Record) {
      Note(Event::Add, Record, 0);
      return gSaved.Add(This, Producer, Handle, Record);
    };
    Pcd->Get16 = [](UINTN Token) {
      Note(Event::PrepareSource, nullptr, 0, "Get16 " + std::to_string(Token));
      return gSaved.Get16(Token);
    };
    Pcd->Set16 = [](UINTN Token, UINT16 Value) {
      Note(Event::PrepareSource, nullptr, 0, "Set16 " + std::to_string(Token));
      return gSaved.Set16(Token, Value);
    };
    Pcd->Set32 = [](UINTN Token, UINT32 Value) {
      Note(Event::PrepareSource, nullptr, 0, "Set32 " + std::to_string(Token));
      return gSaved.Set32(Token, Value);
    };
    Pcd->SetPtr = [](UINTN Token, UINTN *Size, VOID *Buffer) {
      Note(Event::PrepareSource, nullptr, 0, "SetPtr " + std::to_string(Token));
      return gSaved.SetPtr(Token, Size, Buffer);
    };
    // These three services offer a callback of their own, so their entries need not be replaced.
    M->TextItems.OnCall([](const host::TextItemServiceDouble::Call &) { Note(Event::PrepareSource, nullptr, 0, "TextItem"); });
    M->Languages.OnCall([] { Note(Event::PrepareSource, nullptr, 0, "LanguageIndex"); });
    M->Utility.OnCall([] { Note(Event::PrepareSource, nullptr, 0, "UniqueBytes"); });
  }
  void TearDown() override {
    // Comes before the base class cleanup, whose service calls would otherwise still be recorded.
    // It also keeps the global from pointing into a fixture that is about to be destroyed.
    gEvents = nullptr;
    SmbiosMiscTest::TearDown();
  }
  std::vector<size_t> IndicesOf(Event::Kind What) const {
    std::vector<size_t> Out;
    for (size_t I = 0; I < Events.size(); ++I)
      if (Events[I].What == What) Out.push_back(I);
    return Out;
  }
  std::vector<Event> Events;
};

TEST_F(PassOrderTest, EveryPreparationPrecedesTheFirstAddAndEveryReleaseFollowsTheLast) {
  World W = FullWorld();
  W.Mud = Mud().Serial(u"SN0001").Uuid(kUnsetUuid).Data;  // the UUID is made during preparation
  PowerOn(W);
  StartRecording();
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  gEvents = nullptr;

  const std::vector<size_t> Adds = IndicesOf(Event::Add);
  ASSERT_EQ(Adds.size(), 6u);
  std::set<std::string> Before;
  for (size_t I = 0; I < Events.size(); ++I) {
    if (Events[I].What != Event::PrepareSource) continue;
    EXPECT_LT(I, Adds.front()) << Events[I].Detail << " after the first Add";
    Before.insert(Events[I].Detail);
  }
  for (const char *Expected : {"SetPtr 277", "Set16 302", "Set16 303", "Set32 309", "SetPtr 276", "TextItem",
                               "UniqueBytes", "SetVariable Brell_MUD", "Get16 58", "GetVariable Brell_TAGS",
                               "GetVariable FactoryConfig", "GetVariable BuildId", "LanguageIndex"})
    EXPECT_EQ(Before.count(Expected), 1u) << Expected;

  // Between two Adds: the previous record's buffer is freed and the next one
  // allocated, nothing else.
  for (size_t K = 0; K + 1 < Adds.size(); ++K) {
    std::vector<const Event *> Between;
    for (size_t I = Adds[K] + 1; I < Adds[K + 1]; ++I) Between.push_back(&Events[I]);
    ASSERT_EQ(Between.size(), 2u) << "after Add " << K + 1;
    EXPECT_EQ(Between[0]->What, Event::Free);
    EXPECT_EQ(Between[0]->Block, Events[Adds[K]].Block);
    EXPECT_EQ(Between[1]->What, Event::Allocate);
    EXPECT_EQ(Between[1]->Block, Events[Adds[K + 1]].Block);
  }

  // After the last Add: its buffer, then the 23 strings of rows 1-5 (types 0,
  // 1, 2, 3 and 11 carry 3 + 6 + 6 + 4 + 4), then the vendor name the rows
  // shared, then the Brell_MUD buffer.
  const void *MudBuffer = nullptr;
  for (const Event &E : Events)
    if (E.Detail == "GetVariable Brell_MUD") MudBuffer = E.Block;
  std::vector<const Event *> After;
  for (size_t I = Adds.back() + 1; I < Events.size(); ++I) After.push_back(&Events[I]);
  ASSERT_EQ(After.size(), 1u + 23 + 1 + 1);
  EXPECT_EQ(After.front()->Block, Events[Adds.back()].Block);
  EXPECT_EQ(After.back()->Block, MudBuffer);
  const Event *VendorName = After[After.size() - 2];
  ASSERT_EQ(VendorName->What, Event::Free);
  Bytes Name = M->Firmware.BlockBytes(VendorName->Block);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(Name.data())), u"Brell");
  std::multiset<std::string> Freed, Carried;
  for (size_t I = 1; I + 2 < After.size(); ++I) {
    ASSERT_EQ(After[I]->What, Event::Free);
    Bytes Block = M->Firmware.BlockBytes(After[I]->Block);
    Freed.insert(std::string(reinterpret_cast<const char *>(Block.data())));
  }
  for (uint8_t Type : {0, 1, 2, 3, 11})
    for (const std::string &S : Strings(Type)) Carried.insert(S);
  EXPECT_EQ(Freed, Carried);
}

// Every lookup of the vendor name exports each package list of the database
// to find the driver's own. The four records that name the vendor share one
// lookup: each list is exported once in the whole entry, not once per record.
decltype(EFI_HII_DATABASE_PROTOCOL::ExportPackageLists) gRealExport;
std::map<EFI_HII_HANDLE, int> *gExports;

EFI_STATUS EFIAPI CountingExport(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle, UINTN *BufferSize,
                                 EFI_HII_PACKAGE_LIST_HEADER *Buffer) {
  if (Buffer != nullptr) ++(*gExports)[Handle];
  return gRealExport(This, Handle, BufferSize, Buffer);
}

TEST_F(RecordBuilderTest, EachPackageListIsExportedOnceForTheVendorName) {
  // A neighbour: the list of another driver, ours under another GUID,
  // registered before ours.
  ASSERT_EQ(Boot(FullWorld()), EFI_SUCCESS);
  auto Lists = M->Firmware.PackageLists();
  ASSERT_EQ(Lists.size(), 1u);
  Bytes Neighbour = Lists[0].second;
  Neighbour[0] ^= 0xFF;
  PowerOn(FullWorld());
  M->Firmware.AddPackageList(Neighbour);
  std::map<EFI_HII_HANDLE, int> Exports;
  gExports = &Exports;
  gRealExport = M->Firmware.HiiDatabase()->ExportPackageLists;
  M->Firmware.HiiDatabase()->ExportPackageLists = CountingExport;
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  M->Firmware.HiiDatabase()->ExportPackageLists = gRealExport;
  gExports = nullptr;

  EXPECT_EQ(Exports.size(), M->Firmware.PackageLists().size());
  for (const auto &[Handle, Count] : Exports) EXPECT_EQ(Count, 1) << "exports of one package list";
  for (uint8_t Type : {0, 1, 2, 3}) EXPECT_EQ(Strings(Type).front(), "Brell") << "type " << int(Type);
}

TEST_F(RecordBuilderTest, MarkerIsInstalledOnANewHandleWithANullInterface) {
  PowerOn(FullWorld());
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  auto Handles = M->Firmware.HandlesWith(kSmbiosMiscReadyGuid);
  ASSERT_EQ(Handles.size(), 1u);
  EXPECT_NE(Handles[0], ImageHandle);
  // A null result here could also mean that the protocol was not found; the single handle asserted
  // above rules that out.
  EXPECT_EQ(M->Firmware.FindProtocol(kSmbiosMiscReadyGuid), nullptr);
  EXPECT_EQ(M->Firmware.ProtocolsOn(Handles[0]).size(), 1u);
}

// Global for the same reason as the recorder's list: the function below takes its place in a
// service table and cannot carry state.
EFI_STATUS gMarkerAnswer = EFI_SUCCESS;
// Ignores its arguments and installs nothing. The variable argument list and EFIAPI are needed to
// match the table entry it replaces.
EFI_STATUS EFIAPI AnswerMarker(EFI_HANDLE *, ...) { return gMarkerAnswer; }

TEST_F(RecordBuilderTest, EntryAnswersWhatTheMarkerInstallationAnswers) {
  // Every Add refused: still success, because the marker went in.
  PowerOn(FullWorld());
  M->Smbios.FailAddWhere([](const EFI_SMBIOS_TABLE_HEADER &) { return EFI_OUT_OF_RESOURCES; });
  EXPECT_EQ(Boot(), EFI_SUCCESS);
  // AddCalls counts attempts and Records what was accepted. A refused record must not keep the
  // driver from trying the remaining ones.
  EXPECT_EQ(M->Smbios.AddCalls().size(), 6u);
  EXPECT_THAT(M->Smbios.Records(), IsEmpty());

  // The marker refused: its status is the entry's, with every record added.
  PowerOn(FullWorld());
  gMarkerAnswer = EFI_OUT_OF_RESOURCES;
  // Set after PowerOn because it changes the table of the new machine. The records are in place by
  // the time the marker is refused, and they are not taken back.
  M->Firmware.BootServices()->InstallMultipleProtocolInterfaces = AnswerMarker;
  EXPECT_EQ(Boot(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(M->Smbios.Records().size(), 6u);
}

TEST_F(RecordBuilderTest, WithoutTheSmbiosProtocolTheDriverEndsWithoutTheMarker) {
  World W = FullWorld();
  W.Smbios = false;
  PowerOn(W);
  // The missing protocol is noticed before any preparation starts. The checks below show it: no
  // PCD was set and no variable written, so the boot leaves no half-done work.
  EXPECT_EQ(Boot(), EFI_NOT_FOUND);
  EXPECT_THAT(M->Firmware.HandlesWith(kSmbiosMiscReadyGuid), IsEmpty());
  EXPECT_THAT(M->Pcd.Sets(), IsEmpty());
  EXPECT_EQ(M->Firmware.SetVariableCount(), 0u);
}

// Brell_MUD that cannot be used: every record still added, with defaults.
struct MudCase {
  const char *Name;
  std::optional<Bytes> Data;
  EFI_STATUS ReadFailure;
};
void PrintTo(const MudCase &Case, std::ostream *Out) { *Out << Case.Name; }

class AbsentMudTest : public SmbiosMiscTest, public testing::WithParamInterface<MudCase> {};

TEST_P(AbsentMudTest, GivesDefaultStringsAndAZeroUuid) {
  World W = FullWorld();
  W.Mud = GetParam().Data;
  PowerOn(W);
  if (GetParam().ReadFailure != EFI_SUCCESS) M->Firmware.FailVariableRead(kMudVariable.Name, GetParam().ReadFailure);
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  EXPECT_EQ(M->Smbios.Records().size(), 6u);
  EXPECT_THAT(Strings(1), ElementsAre("Brell", " ", " ", " ", " ", " "));
  EXPECT_THAT(Strings(2), ElementsAre("Brell", "0BEE", " ", " ", " ", " "));
  EXPECT_THAT(Strings(3), ElementsAre("Brell", " ", " ", "ASSET-42"));
  const Bytes System = Record(1).Bytes;
  EXPECT_THAT(Bytes(System.begin() + 8, System.begin() + 24), testing::Each(0));
  EXPECT_EQ(M->Firmware.SetVariableCount(), 0u);
  EXPECT_THAT(M->Utility.Calls(), IsEmpty());
}

// The data is filled with 0x41, so any use of it would show as a row of A characters. One byte
// beyond the record size is enough for refusal; the unreadable one has the right size and fails
// through its status alone.
INSTANTIATE_TEST_SUITE_P(
    Mud, AbsentMudTest,
    testing::Values(MudCase{"Missing", std::nullopt, EFI_SUCCESS},
                    MudCase{"LargerThanTheRecord", Bytes(sizeof(MudRecord) + 1, 0x41), EFI_SUCCESS},
                    MudCase{"Unreadable", Bytes(sizeof(MudRecord), 0x41), EFI_DEVICE_ERROR}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(RecordBuilderTest, ShortMudIsAcceptedWithZerosBehindItsData) {
  World W = FullWorld();
  Bytes Short = Mud().Serial(u"SN9").Data;
  // Cuts the data 4 bytes into the SKU field, after two characters. The low byte of the first is
  // then set to Q and the rest is zero, so the field reads "Q" and the serial number in front of
  // it survives.
  Short.resize(OFFSET_OF(MudRecord, SkuNumber) + 4);
  Short[OFFSET_OF(MudRecord, SkuNumber)] = 'Q';
  W.Mud = Short;
  PowerOn(W);
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  EXPECT_THAT(Strings(1), ElementsAre("Brell", " ", " ", "SN9", "Q", " "));
  EXPECT_EQ(M->Firmware.SetVariableCount(), 0u);  // the zero UUID is not "unset"
}

// Without the vendor name string 1 of rows 1-4 stays absent, which ends
// their string sets: the records carry no strings and name none.
void ExpectNoStringsInRecordsZeroToThree(const host::SmbiosDouble &Smbios) {
  for (uint8_t Type : {0, 1, 2, 3}) {
    SCOPED_TRACE("type " + std::to_string(Type));
    const auto Found = Smbios.RecordsOfType(Type);
    ASSERT_EQ(Found.size(), 1u);
    const auto &R = Found.front();
    EXPECT_EQ(R.Bytes.size(), R.Length() + 2u);
    EXPECT_THAT(R.Strings(), IsEmpty());
  }
}

TEST_F(RecordBuilderTest, WithoutTheVendorNameRecordsZeroToThreeCarryNoStrings) {
  PowerOn(FullWorld());
  M->Firmware.FailNextNewPackageList(EFI_OUT_OF_RESOURCES);
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  ExpectNoStringsInRecordsZeroToThree(M->Smbios);
  EXPECT_EQ(FieldByte(0, 0x04), 0);
  EXPECT_EQ(FieldByte(1, 0x05), 0);
  EXPECT_THAT(Strings(11), ElementsAre("FBYTE#ABC;", "BUILDID#123;", "EDK2_1", "Buff=2"));
  EXPECT_THAT(PcdSets(kPcdVendorName), IsEmpty());
  EXPECT_EQ(PcdSets(kPcdVersionNumber).size(), 1u);
}

// The HII database's answers to the vendor-name lookups (its only strings):
// no record is ever added with a broken string set (each boot runs the
// conformance checker). A text that may not be accurate is no text; a
// blank one, or one whose first character has no low byte, is the default.
struct VendorAnswerCase {
  const char *Name;
  host::SizedAnswer Fill;
  std::optional<std::string> String1;  // nullopt: no strings in records 0-3
};
void PrintTo(const VendorAnswerCase &C, std::ostream *Out) { *Out << C.Name; }

class VendorAnswerTest : public RecordBuilderTest, public testing::WithParamInterface<VendorAnswerCase> {};

TEST_P(VendorAnswerTest, NeverBreaksAStringSet) {
  PowerOn(FullWorld());
  host::SizedAnswersDouble Answers(M->Firmware);
  // One lookup, shared by the four rows that name the vendor.
  Answers.Push(host::SizedCall::GetString, host::SizedAnswer::TooSmall(GetParam().Fill.ReportedSize));
  Answers.Push(host::SizedCall::GetString, GetParam().Fill);
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  EXPECT_EQ(Answers.Pending(host::SizedCall::GetString), 0u);
  if (!GetParam().String1) {
    ExpectNoStringsInRecordsZeroToThree(M->Smbios);
    return;
  }
  EXPECT_THAT(Strings(0), ElementsAre(*GetParam().String1, "ABC Ver. 01.02.03", "01/09/0987"));
  EXPECT_THAT(Strings(1), ElementsAre(*GetParam().String1, "Brell Book 14", " ", "SN0001", "SKU-7", "Book"));
  EXPECT_THAT(Strings(3), ElementsAre(*GetParam().String1, " ", "SN0001", "ASSET-42"));
}

INSTANTIATE_TEST_SUITE_P(
    HiiAnswers, VendorAnswerTest,
    testing::Values(VendorAnswerCase{"FilledWithAWarning", {EFI_WARN_STALE_DATA, 12, {}}, std::nullopt},
                    VendorAnswerCase{"FilledWithAWarningAndAText", {EFI_WARN_STALE_DATA, 4, {'Z', 0, 0, 0}}, std::nullopt},
                    VendorAnswerCase{"AnEmptyText", host::SizedAnswer::Filled({0, 0}), " "},
                    VendorAnswerCase{"FirstCharacterWithoutALowByte", host::SizedAnswer::Filled({0x00, 0x01, 'Z', 0, 0, 0}), " "},
                    VendorAnswerCase{"AnotherText", host::SizedAnswer::Filled({'Z', 0, 0, 0}), "Z"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(RecordBuilderTest, EachBootStartsFromTheTemplatesAndSlotsOfALoadedImage) {
  World W = FullWorld();
  W.Mud = Mud().Uuid(kUnsetUuid).Data;
  ASSERT_EQ(Boot(W), EFI_SUCCESS);
  // Makes sure the first boot did patch the language; otherwise the check for 1 further down would
  // prove nothing.
  ASSERT_EQ(FieldByte(13, 0x15), 5);

  // A second image in a new machine without the sources the first one had:
  // nothing of the first boot's patches or strings shows through.
  World Bare;
  Bare.Languages = Bare.Utility = Bare.TextItems = false;
  ASSERT_EQ(Boot(Bare), EFI_SUCCESS);
  // Back to the template's value. A patch kept from the first boot would still show 5 here.
  EXPECT_EQ(FieldByte(13, 0x15), 1);
  const Bytes System = Record(1).Bytes;
  EXPECT_THAT(Bytes(System.begin() + 8, System.begin() + 24), testing::Each(0));
  EXPECT_THAT(Strings(1), ElementsAre("Brell", " ", " ", " ", " ", " "));
}

// Every allocation of the entry refused in turn: the driver absorbs it, frees
// all it took, leaves a conformant table and still installs its marker.
TEST_F(RecordBuilderTest, SurvivesTheFailureOfEachAllocation) {
  World W = FullWorld();
  // The unset UUID brings the maker call and the write-back into the run, so that their
  // allocations are refused in turn as well.
  W.Mud = Mud().Serial(u"SN0001").Product(u"P").Uuid(kUnsetUuid).Data;
  PowerOn(W);
  const uint64_t Before = M->Firmware.AllocationCount();
  // A first boot without failures counts the allocations and so gives the loop its upper end.
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  const uint64_t Allocations = M->Firmware.AllocationCount() - Before;
  // A floor against an empty test: if the counter stood still, the loop below would run zero times
  // and pass.
  ASSERT_GT(Allocations, 40u);

  for (uint64_t N = 1; N <= Allocations; ++N) {
    SCOPED_TRACE("allocation " + std::to_string(N) + " of " + std::to_string(Allocations) + " refused");
    // A new machine for each round, so that a refusal meets the same sequence of allocations as
    // the counted boot and no earlier failure adds to it.
    PowerOn(W);
    M->Firmware.FailNthAllocation(N);
    EXPECT_EQ(Boot(), EFI_SUCCESS);  // checks leaks and conformance
    EXPECT_EQ(M->Firmware.HandlesWith(kSmbiosMiscReadyGuid).size(), 1u);
    // One refused allocation may cost one record at most, namely when it was that record's own
    // buffer. A refused string shortens or blanks a set, and the record is still added.
    EXPECT_GE(M->Smbios.Records().size(), 5u);
    // Ends at the first failing round, since a single defect would otherwise be reported again for
    // many values of N.
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace smbios_test

// The string providers of rows 2-6: FieldToAscii, BuildTaggedString, the
// Brell_MUD, Brell_TAGS, FactoryConfig and BuildId texts, PCD 58, the current
// language and the one-time system UUID.
#include "SmbiosMiscFixture.h"
#include "support/Globals.h"
#include "support/Pool.h"

namespace smbios_test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// Takes bytes 8 to 23 of the record, where type 1 keeps its UUID behind the 4-byte header and four
// string numbers. The copy relies on a record of at least 24 bytes; the formatted part of type 1
// alone has 27.
std::array<uint8_t, 16> UuidOf(const host::SmbiosDouble::Record &R) {
  std::array<uint8_t, 16> U{};
  std::copy(R.Bytes.begin() + 8, R.Bytes.begin() + 24, U.begin());
  return U;
}

// The routines on their own, in a firmware with the support library started.
class ProviderRoutineTest : public testing::Test {
 protected:
  void SetUp() override {
    InitializeSupportLibrary(nullptr, Firmware.SystemTable(), &kSmbiosMiscPackageListGuid);
    // Taken after the library start, so blocks which that start allocates do not count as leaks of
    // the test.
    Mark = Firmware.PoolMark();
  }
  // Gives the tests below their leak check: a block allocated after the mark and still live here
  // fails the test, even when the test body looked at status codes only.
  void TearDown() override {
    EXPECT_THAT(Firmware.LiveBlocksSince(Mark), IsEmpty());
    EXPECT_THAT(Firmware.Errors(), IsEmpty());
  }
  // FieldToAscii's text, freed again.
  std::string Field(const CHAR16 *Source, UINTN Width) {
    CHAR8 *Ascii = nullptr;
    EXPECT_EQ(FieldToAscii(Source, Width, &Ascii), EFI_SUCCESS);
    std::string Text = Ascii ? Ascii : "<none>";
    // The block has to hold the NUL as well as the text, hence the + 1. The size is looked up
    // while the block is still allocated.
    if (Ascii) {
      EXPECT_GE(Firmware.BlockAt(Ascii)->Size, Text.size() + 1);
    }
    PoolFreeAndClear(&Ascii);
    return Text;
  }
  host::HostFirmware Firmware;
  uint64_t Mark = 0;
};

// The width counts CHAR16 units, not bytes: a width of 4 yields the four letters of "ABCD".
// Whatever ends up empty becomes one blank and still succeeds.
TEST_F(ProviderRoutineTest, FieldToAsciiTakesTheFieldOnlyAndBlanksForNothing) {
  EXPECT_EQ(Field(nullptr, 0), " ");
  // A zero in the first place makes the field empty, although X and Y still stand behind it.
  const CHAR16 Blank[] = {0, 'X', 'Y', 0};
  EXPECT_EQ(Field(Blank, 4), " ");
  // The terminator at index 3 ends the text before the width of 6 does, so the two Z characters
  // stay out.
  const CHAR16 Short[] = {'S', 'N', '1', 0, 'Z', 'Z'};
  EXPECT_EQ(Field(Short, 6), "SN1");
  // A full field runs straight into the next one; the text stops at its width.
  const CHAR16 Full[] = {'A', 'B', 'C', 'D', 'N', 'E', 'X', 'T', 0};
  EXPECT_EQ(Field(Full, 4), "ABCD");
  EXPECT_EQ(Field(Full, 0), " ");
  // Each character's low byte: U+0141 gives 0x41, U+00E9 stays 0xE9.
  const CHAR16 Wide[] = {0x0141, 0x00E9, 'z', 0};
  EXPECT_EQ(Field(Wide, 8), "A\xE9z");
  // A first character whose low byte is 0 would make an empty string, which
  // cannot stand in a string set.
  const CHAR16 ZeroLow[] = {0x0100, 'b', 0};
  EXPECT_EQ(Field(ZeroLow, 3), " ");
}

TEST_F(ProviderRoutineTest, FieldToAsciiReportsExhaustedPool) {
  const CHAR16 Text[] = {'a', 0};
  // Both paths are tried because the blank for a null source is an allocated string too, and so
  // can fail like a converted text.
  for (const CHAR16 *Source : {static_cast<const CHAR16 *>(nullptr), Text}) {
    // A marker value that is never dereferenced. Finding it unchanged afterwards shows that a
    // failing call leaves the caller's pointer alone.
    CHAR8 *Ascii = reinterpret_cast<CHAR8 *>(0x1);
    // The count starts at this call, so 1 means the next allocation; it is armed again for each
    // source.
    Firmware.FailNthAllocation(1);
    EXPECT_EQ(FieldToAscii(Source, 2, &Ascii), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(Ascii, reinterpret_cast<CHAR8 *>(0x1));
  }
}

TEST_F(ProviderRoutineTest, BuildTaggedStringJoinsPrefixValueAndSemicolon) {
  CHAR8 *Text = nullptr;
  ASSERT_EQ(BuildTaggedString(u"FBYTE#", u"ABC", &Text), EFI_SUCCESS);
  EXPECT_STREQ(Text, "FBYTE#ABC;");
  // 6 characters of "FBYTE#", 3 of "ABC", the semicolon and the NUL make 11 bytes, with no slack.
  EXPECT_EQ(Firmware.BlockAt(Text)->Size, 11u);
  PoolFreeAndClear(&Text);
  // An empty value is legal and gives the bare tag with its semicolon, unlike a null one, which is
  // refused below.
  ASSERT_EQ(BuildTaggedString(u"BUILDID#", u"", &Text), EFI_SUCCESS);
  EXPECT_STREQ(Text, "BUILDID#;");
  PoolFreeAndClear(&Text);

  // Text is null from here on, because the last PoolFreeAndClear cleared it; the null check in the
  // loop below depends on that.
  EXPECT_EQ(BuildTaggedString(nullptr, u"A", &Text), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BuildTaggedString(u"A", nullptr, &Text), EFI_INVALID_PARAMETER);
  // The routine allocates at least twice. Refusing the second allocation also tests its cleanup:
  // if the first block were kept, TearDown would report it.
  for (uint64_t N : {1, 2}) {
    Firmware.FailNthAllocation(N);
    EXPECT_EQ(BuildTaggedString(u"FBYTE#", u"ABC", &Text), EFI_OUT_OF_RESOURCES) << "allocation " << N;
    EXPECT_EQ(Text, nullptr);
  }
}

using ProviderTest = SmbiosMiscTest;

// One boot spreads the Brell_MUD fields over three records. The serial number shows up in type 1
// and again in type 3, while the asset tag comes from Brell_TAGS.
TEST_F(ProviderTest, MudFieldsReachTheirRecords) {
  ASSERT_EQ(Boot(FullWorld()), EFI_SUCCESS);
  // The single blank holds place 3. Without it the strings behind would move up and the numbers 4
  // to 6 in the record would name the wrong ones.
  EXPECT_THAT(Strings(1), ElementsAre("Brell", "Brell Book 14", " ", "SN0001", "SKU-7", "Book"));
  EXPECT_EQ(FieldString(2, 0x07), "MB0001");
  EXPECT_EQ(FieldString(3, 0x07), "SN0001");
  EXPECT_EQ(FieldString(3, 0x08), "ASSET-42");
}

TEST_F(ProviderTest, FullWidthFieldsNeverReachIntoTheNextField) {
  // Each text fills its field to the last character and so leaves no room for a terminator. Only
  // the width can stop the conversion; a reader that looked for a zero would run on into the next
  // field.
  const std::u16string Serial(33, u'S'), Sku(49, u'K'), Family(49, u'F'), Board(15, u'B'), Product(41, u'P');
  World W = FullWorld();
  W.Mud = Mud().Serial(Serial).Sku(Sku).Family(Family).BoardSerial(Board).Product(Product).Uuid(kStoredUuid).Data;
  // The asset tag field holds 81 characters, and the text placed right behind it must not appear
  // in the record.
  W.Tags = TagsWithAssetTag(std::u16string(81, u'T') + u"NOT READ");
  ASSERT_EQ(Boot(W), EFI_SUCCESS);
  EXPECT_THAT(Strings(1), ElementsAre("Brell", std::string(41, 'P'), " ", std::string(33, 'S'), std::string(49, 'K'),
                                      std::string(49, 'F')));
  EXPECT_EQ(FieldString(2, 0x07), std::string(15, 'B'));
  EXPECT_EQ(FieldString(3, 0x07), std::string(33, 'S'));
  EXPECT_EQ(FieldString(3, 0x08), std::string(81, 'T'));
}

TEST_F(ProviderTest, BlankAndWideCharacterFields) {
  World W = FullWorld();
  // The length 6 is given because a plain literal would end at its leading zero. Put writes the
  // text with that zero in front, so the SKU counts as empty; in the product name, U+0141 is
  // reduced to its low byte 0x41, an A.
  W.Mud = Mud().Put(OFFSET_OF(MudRecord, SkuNumber), std::u16string(u"\0GHOST", 6)).Product(u"\u0141odz").Data;
  ASSERT_EQ(Boot(W), EFI_SUCCESS);
  EXPECT_EQ(FieldString(1, 0x19), " ");
  EXPECT_EQ(FieldString(1, 0x05), "Aodz");
}

TEST_F(ProviderTest, AssetTagFallsBackToTheBlank) {
  World Missing = FullWorld();
  Missing.Tags.reset();
  ASSERT_EQ(Boot(Missing), EFI_SUCCESS);
  EXPECT_EQ(FieldString(3, 0x08), " ");

  World TooLarge = FullWorld();
  // Two bytes more than the record holds. The oversized variable is dropped as a whole: were its
  // beginning used, the tag would read as a row of x characters.
  TooLarge.Tags = Bytes(sizeof(TagsRecord) + 2, 'x');
  ASSERT_EQ(Boot(TooLarge), EFI_SUCCESS);
  EXPECT_EQ(FieldString(3, 0x08), " ");
}

TEST_F(ProviderTest, UnsetUuidIsReplacedOnceAndThenKept) {
  World W = FullWorld();
  W.Mud = Mud().Serial(u"SN0001").Uuid(kUnsetUuid).Data;
  // The machine is switched on separately from the boot so that its doubles can be set up or asked
  // in between.
  PowerOn(W);
  // What the maker hands out on its first call after power-on.
  const auto NewUuid = host::PlatformUtilityServiceDouble::Generated(1);
  ASSERT_EQ(Boot(), EFI_SUCCESS);

  ASSERT_EQ(M->Utility.Calls().size(), 1u);
  EXPECT_EQ(M->Utility.Calls()[0].Size, 16u);
  // Before is the buffer as the maker received it: it still holds the unset value.
  EXPECT_THAT(M->Utility.Calls()[0].Before, ElementsAreArray(kUnsetUuid));
  auto Writes = M->Firmware.SetVariableCalls();
  ASSERT_EQ(Writes.size(), 1u);
  EXPECT_EQ(Writes[0].Name, u"Brell_MUD");
  EXPECT_TRUE(GuidEquals(Writes[0].Guid, FactoryVariableGuid));
  // Non-volatile (1), boot service access (2) and runtime access (4). Without the first bit the
  // new UUID would be lost at the next reset.
  EXPECT_EQ(Writes[0].Attributes, 7u);
  // The whole record is written back with nothing but the UUID changed. SetVariable replaces the
  // old content, so a shorter write would lose the serial number.
  Bytes Expected = Mud().Serial(u"SN0001").Uuid(NewUuid).Data;
  EXPECT_THAT(Writes[0].Data, ElementsAreArray(Expected));
  EXPECT_EQ(UuidOf(Record(1)), NewUuid);

  // Next boot of the same machine: the stored value is used as it is.
  ASSERT_EQ(Reboot(W), EFI_SUCCESS);
  // The call records start afresh with Reboot, so an empty list speaks for the second boot alone.
  EXPECT_THAT(M->Utility.Calls(), IsEmpty());
  EXPECT_EQ(M->Firmware.SetVariableCount(), 0u);
  EXPECT_EQ(UuidOf(Record(1)), NewUuid);
}

TEST_F(ProviderTest, AUuidWithOneByteSetIsUsedUnchanged) {
  // Unset means equal to kUnsetUuid in all 16 bytes. One differing byte, here the last, makes the
  // value a real UUID that must be neither replaced nor written back.
  auto Almost = kUnsetUuid;
  Almost[15] = 0x00;
  World W = FullWorld();
  W.Mud = Mud().Uuid(Almost).Data;
  ASSERT_EQ(Boot(W), EFI_SUCCESS);
  EXPECT_EQ(UuidOf(Record(1)), Almost);
  EXPECT_THAT(M->Utility.Calls(), IsEmpty());
  EXPECT_EQ(M->Firmware.SetVariableCount(), 0u);
}

// When no UUID could be made, Brell_MUD keeps its content and is not written
// back: a boot without the maker writes nothing.
TEST_F(ProviderTest, WithoutANewUuidNothingIsWrittenBack) {
  // Three ways to get no UUID: the service is not there, it is there without its entry point, or
  // it runs and hands back the unset value again.
  enum class Maker { Absent, NoEntry, NoNewValue };
  for (Maker Case : {Maker::Absent, Maker::NoEntry, Maker::NoNewValue}) {
    SCOPED_TRACE(static_cast<int>(Case));
    World W = FullWorld();
    W.Mud = Mud().Uuid(kUnsetUuid).Data;
    W.Utility = Case != Maker::Absent;
    PowerOn(W);
    // M belongs to the machine made by PowerOn, so changes to its services have to come after that
    // call and before Boot.
    if (Case == Maker::NoEntry) M->Utility.RemoveEntry();
    if (Case == Maker::NoNewValue) M->Utility.Produce(kUnsetUuid);
    ASSERT_EQ(Boot(), EFI_SUCCESS);
    EXPECT_EQ(M->Firmware.SetVariableCount(), 0u);
    EXPECT_EQ(UuidOf(Record(1)), kUnsetUuid);
  }
}

TEST_F(ProviderTest, AFailedWriteBackReportsTheUnsetUuidAndTheNextBootTriesAgain) {
  World W = FullWorld();
  W.Mud = Mud().Uuid(kUnsetUuid).Data;
  PowerOn(W);
  M->Firmware.FailVariableWrite(kMudVariable.Name, EFI_WRITE_PROTECTED);
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  EXPECT_EQ(UuidOf(Record(1)), kUnsetUuid);
  EXPECT_EQ(M->Utility.Calls().size(), 1u);

  ASSERT_EQ(Reboot(W), EFI_SUCCESS);
  EXPECT_EQ(M->Utility.Calls().size(), 1u);
  EXPECT_EQ(M->Firmware.SetVariableCount(), 1u);
  EXPECT_EQ(UuidOf(Record(1)), host::PlatformUtilityServiceDouble::Generated(1));
}

// A value of PCD 58 and the product string of the type 2 record expected for it.
struct BoardIdCase {
  uint16_t Value;
  const char *Text;
};
// GoogleTest finds PrintTo by argument-dependent lookup and uses it in failure messages in place
// of a dump of the struct's bytes.
void PrintTo(const BoardIdCase &Case, std::ostream *Out) { *Out << "PCD 58 = " << Case.Value; }

class BoardIdTest : public SmbiosMiscTest, public testing::WithParamInterface<BoardIdCase> {};

TEST_P(BoardIdTest, BecomesTheBaseboardProductString) {
  World W = FullWorld();
  W.BoardId = GetParam().Value;
  ASSERT_EQ(Boot(W), EFI_SUCCESS);
  EXPECT_EQ(FieldString(2, 0x05), GetParam().Text);
}

// The number becomes four upper-case hex digits with leading zeros kept, 0x00AB giving "00AB".
// Zero is the exception and gives a blank, not "0000".
INSTANTIATE_TEST_SUITE_P(Pcd58, BoardIdTest,
                         testing::Values(BoardIdCase{0x0BEE, "0BEE"}, BoardIdCase{0x00AB, "00AB"},
                                         BoardIdCase{0xFFFF, "FFFF"}, BoardIdCase{0, " "}));

struct OemCase {
  const char *Name;
  // An empty optional leaves the variable out of the machine, while an empty Bytes is a value
  // without data; both end in the bare tag.
  std::optional<Bytes> FactoryConfig, BuildId;
  const char *First, *Second;
};
void PrintTo(const OemCase &Case, std::ostream *Out) { *Out << Case.Name; }

class OemStringsTest : public SmbiosMiscTest, public testing::WithParamInterface<OemCase> {};

TEST_P(OemStringsTest, TagTheVariableTexts) {
  World W = FullWorld();
  W.FactoryConfig = GetParam().FactoryConfig;
  W.BuildId = GetParam().BuildId;
  ASSERT_EQ(Boot(W), EFI_SUCCESS);
  EXPECT_THAT(Strings(11), ElementsAre(GetParam().First, GetParam().Second, "EDK2_1", "Buff=2"));
  // Offset 4 holds the number of strings. It has to match the set even when a variable is missing,
  // which is why an absent text keeps its tag.
  EXPECT_EQ(FieldByte(11, 0x04), 4);
}

// Appends a UTF-16 zero and then a Z. A reader that went by the variable's size would carry the Z
// into the string.
Bytes Terminated(const std::u16string &T) {
  Bytes B = Utf16Bytes(T);
  B.insert(B.end(), {0, 0, 'Z', 0});
  return B;
}
// Leaves a lone byte that cannot form a CHAR16. With an empty text the variable is one byte long
// and holds no character at all.
Bytes OddByteCount(const std::u16string &T) {
  Bytes B = Utf16Bytes(T);
  B.push_back('X');
  return B;
}

INSTANTIATE_TEST_SUITE_P(
    Variables, OemStringsTest,
    testing::Values(OemCase{"Both", Utf16Bytes(u"ABC"), Utf16Bytes(u"123"), "FBYTE#ABC;", "BUILDID#123;"},
                    OemCase{"Neither", std::nullopt, std::nullopt, "FBYTE#;", "BUILDID#;"},
                    OemCase{"OnlyBuildId", std::nullopt, Utf16Bytes(u"123"), "FBYTE#;", "BUILDID#123;"},
                    OemCase{"TextEndsAtItsTerminator", Terminated(u"AB"), Terminated(u"9"), "FBYTE#AB;", "BUILDID#9;"},
                    OemCase{"OddLastByteIsDropped", OddByteCount(u"AB"), OddByteCount(u""), "FBYTE#AB;", "BUILDID#;"},
                    OemCase{"Empty", Bytes{}, Bytes{}, "FBYTE#;", "BUILDID#;"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Index is the service's answer and counts from 0; Current is the string number in the record and
// counts from 1.
struct LanguageCase {
  const char *Name;
  bool Present;
  uint8_t Index;
  EFI_STATUS Status;
  uint8_t Current;
};
void PrintTo(const LanguageCase &Case, std::ostream *Out) { *Out << Case.Name; }

class CurrentLanguageTest : public SmbiosMiscTest, public testing::WithParamInterface<LanguageCase> {};

TEST_P(CurrentLanguageTest, NamesOneOfTheFourteenStrings) {
  World W = FullWorld();
  W.Languages = GetParam().Present;
  W.LanguageIndex = GetParam().Index;
  W.LanguageStatus = GetParam().Status;
  ASSERT_EQ(Boot(W), EFI_SUCCESS);
  EXPECT_EQ(FieldByte(13, 0x15), GetParam().Current);
  // With the service present it must have been asked exactly once, also in the cases where its
  // answer is not used.
  if (GetParam().Present) {
    EXPECT_THAT(M->Languages.Calls(), ElementsAre(0));
  }
}

// The record holds index + 1 as long as that names one of the 14 strings: 13 gives 14, but 14 is
// out of range and falls back to 1. 0xFF + 1 would wrap to 0 in a byte, which in SMBIOS means "no
// string".
INSTANTIATE_TEST_SUITE_P(
    LanguageIndex, CurrentLanguageTest,
    testing::Values(LanguageCase{"Index4IsFrench", true, 4, EFI_SUCCESS, 5},
                    LanguageCase{"First", true, 0, EFI_SUCCESS, 1},
                    LanguageCase{"Last", true, 13, EFI_SUCCESS, 14},
                    LanguageCase{"BeyondTheListKeepsEnglish", true, 14, EFI_SUCCESS, 1},
                    LanguageCase{"WrapsToZeroKeepsEnglish", true, 0xFF, EFI_SUCCESS, 1},
                    LanguageCase{"FailingServiceKeepsEnglish", true, 4, EFI_DEVICE_ERROR, 1},
                    LanguageCase{"NoServiceKeepsEnglish", false, 4, EFI_SUCCESS, 1}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Ties the number to its text: FieldString follows the byte at 0x15 into the string set, where
// place 5 is frFR.
TEST_F(ProviderTest, CurrentLanguage5IsFrFr) {
  ASSERT_EQ(Boot(FullWorld()), EFI_SUCCESS);
  EXPECT_EQ(FieldString(13, 0x15), "frFR");
}

// A variable service that answers the sizing call of FactoryConfig or
// BuildId with a warning has read nothing: the OEM string carries its tag only.
TEST_F(ProviderTest, AWarningFromTheSizingCallIsNoVariable) {
  for (const char16_t *Name : {u"FactoryConfig", u"BuildId"}) {
    SCOPED_TRACE(host::Narrow(Name));
    PowerOn(FullWorld());
    // EFI_ERROR is false for a warning, so a check for errors alone would take this answer for
    // success. A sizing call on an existing variable normally answers EFI_BUFFER_TOO_SMALL.
    M->Firmware.AnswerVariableSizeQuery(Name, EFI_WARN_STALE_DATA);
    ASSERT_EQ(Boot(), EFI_SUCCESS);
    // The two variables are read independently: the one with the warning loses its text and the
    // other keeps it.
    const bool Config = std::u16string(Name) == u"FactoryConfig";
    EXPECT_THAT(Strings(11), ElementsAre(Config ? "FBYTE#;" : "FBYTE#ABC;", Config ? "BUILDID#123;" : "BUILDID#;", "EDK2_1", "Buff=2"));
  }
}

// Maker texts of any length: the OEM record is always added, each text cut to
// its first kMaxOemTextChars characters with the tag and ";" kept, and the
// other strings of the record stay.
TEST_F(ProviderTest, OemTextsOfAnyLengthStillGiveTheRecord) {
  World W = FullWorld();
  // Both texts are larger than a 64 KB record could carry, and 70000 also exceeds 16 bits: a
  // UINT16 count would wrap to 4464.
  W.FactoryConfig = Utf16Bytes(std::u16string(40000, u'F'));
  W.BuildId = Utf16Bytes(std::u16string(70000, u'7'));
  ASSERT_EQ(Boot(W), EFI_SUCCESS);
  for (const auto &Add : M->Smbios.AddCalls()) EXPECT_EQ(Add.Status, EFI_SUCCESS) << "type " << int(Add.Bytes.at(0));
  const std::vector<std::string> Oem = Strings(11);
  // Stops the test here on a wrong count, since the lines below index the vector directly.
  ASSERT_EQ(Oem.size(), 4u);
  EXPECT_EQ(Oem[0], "FBYTE#" + std::string(kMaxOemTextChars, 'F') + ";");
  EXPECT_EQ(Oem[1], "BUILDID#" + std::string(kMaxOemTextChars, '7') + ";");
  EXPECT_EQ(Oem[2], "EDK2_1");
  EXPECT_EQ(Oem[3], "Buff=2");
  EXPECT_LT(Record(11).Bytes.size(), 64u * 1024);
}

}  // namespace
}  // namespace smbios_test

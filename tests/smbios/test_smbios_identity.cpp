// The BIOS Information record and the identity PCDs: version and date texts,
// template patches, PCDs 276, 277, 302, 303 and 309, TextItemService.
#include "SmbiosMiscFixture.h"

namespace smbios_test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

Bytes Le16(uint16_t V) { return {uint8_t(V), uint8_t(V >> 8)}; }
Bytes Le32(uint32_t V) { return {uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), uint8_t(V >> 24)}; }
Bytes Utf16z(const std::u16string &T) {
  Bytes B = Utf16Bytes(T);
  B.push_back(0);
  B.push_back(0);
  return B;
}

struct VersionCase {
  const char *Name;
  uint16_t Version3, Version0, Version1;
  uint32_t Combined;                  // PCD 309
  uint8_t Major, Minor;
  const char *Text;                   // with prefix "ABC"
};
void PrintTo(const VersionCase &Case, std::ostream *Out) { *Out << Case.Name; }

class VersionTest : public SmbiosMiscTest, public testing::WithParamInterface<VersionCase> {};

TEST_P(VersionTest, ReachesTheRecordAndThePcds) {
  const VersionCase &C = GetParam();
  Ident.Version3 = C.Version3;
  Ident.Version0 = C.Version0;
  Ident.Version1 = C.Version1;
  ASSERT_EQ(Boot(FullWorld()), EFI_SUCCESS);
  EXPECT_THAT(PcdSets(kPcdVersion3), ElementsAre(Le16(C.Version3)));
  EXPECT_THAT(PcdSets(kPcdVersion0), ElementsAre(Le16(C.Version0)));
  EXPECT_THAT(PcdSets(kPcdVersionNumber), ElementsAre(Le32(C.Combined)));
  EXPECT_EQ(FieldByte(0, 0x14), C.Major);
  EXPECT_EQ(FieldByte(0, 0x15), C.Minor);
  EXPECT_EQ(FieldString(0, 0x05), C.Text);
}

INSTANTIATE_TEST_SUITE_P(
    Identity, VersionTest,
    testing::Values(VersionCase{"Plain", 1, 2, 3, 0x010203, 2, 3, "ABC Ver. 01.02.03"},
                    // The words are ORed whole: Version0's high byte lands
                    // beside Version3.
                    VersionCase{"WordsAbove255AreNotMasked", 0, 0x102, 1, 0x010201, 0x02, 0x01, "ABC Ver. 00.258.01"},
                    VersionCase{"WideNumbersAreNeverCut", 100, 7, 0xFFFF, 0x0064FFFF, 7, 0xFF, "ABC Ver. 100.07.65535"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(SmbiosMiscTest, BiosRecordCarriesTheVendorTheReleaseDateAndTheRomSize) {
  Ident.Month = 1;
  Ident.Day = 9;
  Ident.Year = 987;
  ASSERT_EQ(Boot(FullWorld()), EFI_SUCCESS);
  EXPECT_EQ(FieldString(0, 0x04), "Brell");
  EXPECT_EQ(FieldString(0, 0x08), "01/09/0987");
  EXPECT_EQ(FieldByte(0, 0x09), 0xFF);
  EXPECT_EQ(FieldByte(0, 0x18), 0x20);
  EXPECT_EQ(FieldByte(0, 0x19), 0x00);
  // The vendor PCD holds the UTF-16 name with its terminator.
  EXPECT_THAT(PcdSets(kPcdVendorName), ElementsAre(Utf16z(u"Brell")));
  EXPECT_EQ(M->Pcd.Value(nullptr, kPcdVendorName)->size(), 12u);
}

TEST_F(SmbiosMiscTest, AnEmptyPrefixLeavesTheBlankBeforeVer) {
  Ident.Prefix = "";
  ASSERT_EQ(Boot(FullWorld()), EFI_SUCCESS);
  EXPECT_EQ(FieldString(0, 0x05), " Ver. 01.02.03");
}

// An erased firmware region reads as 0xFF everywhere: the prefix has no NUL
// in its 16-byte field, and its text stops at the field's end instead of
// running on through the version words and beyond.
TEST_F(SmbiosMiscTest, AnUnterminatedPrefixEndsAtItsField) {
  Ident.Prefix = std::string(16, 'P');
  Ident.Year = 0x4142;  // non-zero bytes right behind the field
  ASSERT_EQ(Boot(FullWorld()), EFI_SUCCESS);
  EXPECT_EQ(FieldString(0, 0x05), std::string(16, 'P') + " Ver. 01.02.03");
}

TEST_F(SmbiosMiscTest, DateFieldsArePaddedButNeverCut) {
  Ident.Month = 12;
  Ident.Day = 31;
  Ident.Year = 20240;
  ASSERT_EQ(Boot(FullWorld()), EFI_SUCCESS);
  EXPECT_EQ(FieldString(0, 0x08), "12/31/20240");
}

struct VersionTextCase {
  const char *Name;
  uint16_t Version2;
  std::u16string Text;
};
void PrintTo(const VersionTextCase &Case, std::ostream *Out) { *Out << Case.Name; }

class VersionTextTest : public SmbiosMiscTest, public testing::WithParamInterface<VersionTextCase> {};

TEST_P(VersionTextTest, GoesToTextItem125AndToPcd276InTenBytes) {
  Ident.Version2 = GetParam().Version2;
  ASSERT_EQ(Boot(FullWorld()), EFI_SUCCESS);
  ASSERT_EQ(M->TextItems.Calls().size(), 1u);
  EXPECT_EQ(M->TextItems.Calls()[0].Item, 125u);
  EXPECT_EQ(M->TextItems.Calls()[0].Text, GetParam().Text);
  Bytes Expected = Utf16z(GetParam().Text);
  Expected.resize(10, 0);
  EXPECT_THAT(PcdSets(kPcdVersionText), ElementsAre(Expected));
}

INSTANTIATE_TEST_SUITE_P(Identity, VersionTextTest,
                         testing::Values(VersionTextCase{"Padded", 7, u"0007"},
                                         // four characters and the terminator fit
                                         VersionTextCase{"FiveDigitsKeepTheFirstFour", 12345, u"1234"}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(SmbiosMiscTest, WithoutTextItemServiceOnlyPcd276IsLeftAlone) {
  World W = FullWorld();
  W.TextItems = false;
  ASSERT_EQ(Boot(W), EFI_SUCCESS);
  EXPECT_THAT(PcdSets(kPcdVersionText), IsEmpty());
  EXPECT_EQ(PcdSets(kPcdVersionNumber).size(), 1u);
  EXPECT_EQ(PcdSets(kPcdVendorName).size(), 1u);
  EXPECT_THAT(Strings(0), ElementsAre("Brell", "ABC Ver. 01.02.03", "01/09/0987"));
}

TEST_F(SmbiosMiscTest, WithoutThePlatformPcdProtocolTheRecordsAreStillMade) {
  World W = FullWorld();
  W.Pcd = false;
  ASSERT_EQ(Boot(W), EFI_SUCCESS);
  EXPECT_THAT(M->Pcd.Sets(), IsEmpty());
  EXPECT_THAT(Strings(0), ElementsAre("Brell", "ABC Ver. 01.02.03", "01/09/0987"));
  EXPECT_EQ(FieldByte(0, 0x14), 2);
  // No board identifier to read: the product string is the blank.
  EXPECT_EQ(FieldString(2, 0x05), " ");
  EXPECT_EQ(M->TextItems.Calls().size(), 1u);
}

}  // namespace
}  // namespace smbios_test

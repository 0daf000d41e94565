#include <cstring>
#include <map>

#include "SupportFixture.h"
#include "strings/DriverStrings.h"
#include "support/HiiStrings.h"
#include "support/Pool.h"

namespace {

// Test-side reading of the generated array: language code -> id -> text.
std::map<std::string, std::map<int, std::u16string>> ParseDriverStrings() {
  std::map<std::string, std::map<int, std::u16string>> Result;
  const UINT8 *Bytes = DriverStrings;
  size_t Offset = 4;
  while (Offset < DriverStringsSize) {
    size_t Length = Bytes[Offset] | Bytes[Offset + 1] << 8 | Bytes[Offset + 2] << 16;
    std::string Language(reinterpret_cast<const char *>(Bytes + Offset + 46));
    size_t Block = Offset + 52;
    int Id = 1;
    while (Bytes[Block] != 0x00) {
      if (Bytes[Block] == 0x21) {
        Id += Bytes[Block + 1] | Bytes[Block + 2] << 8;
        Block += 3;
        continue;
      }
      std::u16string Text;
      for (Block += 1; Bytes[Block] | Bytes[Block + 1]; Block += 2) Text += char16_t(Bytes[Block] | Bytes[Block + 1] << 8);
      Block += 2;
      Result[Language][Id++] = Text;
    }
    Offset += Length;
  }
  return Result;
}

// A package list of another driver, with one string package per language.
std::vector<uint8_t> NeighbourList(const EFI_GUID &Guid, const std::vector<std::string> &Languages, const std::u16string &Text) {
  std::vector<uint8_t> List(20);
  std::memcpy(List.data(), &Guid, 16);
  for (const auto &Language : Languages) {
    std::vector<uint8_t> Package(52);
    Package[3] = 0x04;
    Package[4] = 52;
    Package[8] = 52;
    Package[44] = 1;
    std::memcpy(&Package[46], Language.c_str(), Language.size() + 1);
    Package.push_back(0x14);
    for (char16_t C : Text) { Package.push_back(C & 0xFF); Package.push_back(C >> 8); }
    Package.push_back(0);
    Package.push_back(0);
    Package.push_back(0);
    Package[0] = Package.size() & 0xFF;
    Package[1] = Package.size() >> 8;
    List.insert(List.end(), Package.begin(), Package.end());
  }
  List.insert(List.end(), {4, 0, 0, 0xDF});
  uint32_t Length = List.size();
  std::memcpy(&List[16], &Length, 4);
  return List;
}

class HiiStringsTest : public SupportTest {
 protected:
  void RegisterOurs() {
    Firmware.AddPackageList(NeighbourList({0x1111, 1, 1, {1}}, {"en-US", "de-DE"}, u"neighbour before"));
    ASSERT_NE(RegisterPackageList(&kTestPackageListGuid, nullptr, DriverStrings, nullptr), nullptr);
    Firmware.AddPackageList(NeighbourList({0x2222, 2, 2, {2}}, {"en-US", "fr-FR"}, u"neighbour after"));
  }
  std::u16string Take(CHAR16 *Text) {
    if (Text == nullptr) return u"<null>";
    std::u16string Copy(Text);
    PoolFreeAndClear(&Text);
    return Copy;
  }
  std::map<std::string, std::map<int, std::u16string>> Texts = ParseDriverStrings();
};

TEST_F(HiiStringsTest, RegisteredListIsTheArrayWithListHeaderAndEnd) {
  RegisterOurs();
  auto Lists = Firmware.PackageLists();
  ASSERT_EQ(Lists.size(), 3u);
  const auto &Ours = Lists[1].second;
  ASSERT_EQ(Ours.size(), DriverStringsSize - 4 + 24);
  EXPECT_EQ(std::memcmp(Ours.data(), &kTestPackageListGuid, 16), 0);
  uint32_t Length;
  std::memcpy(&Length, &Ours[16], 4);
  EXPECT_EQ(Length, Ours.size());
  EXPECT_EQ(std::memcmp(&Ours[20], DriverStrings + 4, DriverStringsSize - 4), 0);
  EXPECT_EQ(std::vector<uint8_t>(Ours.end() - 4, Ours.end()), (std::vector<uint8_t>{4, 0, 0, 0xDF}));
  EXPECT_TRUE(Leaks().empty());  // the assembled list was freed, the database keeps its copy
}

TEST_F(HiiStringsTest, NothingToRegisterGivesNull) {
  const UINT32 Empty = 4;
  EXPECT_EQ(RegisterPackageList(&kTestPackageListGuid, nullptr, nullptr), nullptr);
  EXPECT_EQ(RegisterPackageList(&kTestPackageListGuid, nullptr, &Empty, &Empty, nullptr), nullptr);
  EXPECT_TRUE(Firmware.PackageLists().empty());
}

TEST_F(HiiStringsTest, LookupFollowsThePlatformLanguage) {
  RegisterOurs();
  struct Case { const char *Platform; const char *Expected; } Cases[] = {
      {"de-DE", "de-DE"}, {"de-AT", "de-DE"}, {"pl-PL", "en-US"}, {nullptr, "en-US"}, {"en", "en-US"},
      {"ja-JP", "ja-JA"}, {"zh", "zh-CN"},    {"zh-TW", "zh-TW"}, {"fr-CA", "fr-FR"},
  };
  for (auto C : Cases) {
    if (C.Platform) Firmware.SetPlatformLang(C.Platform); else Firmware.DeleteVariable(u"PlatformLang", EFI_GLOBAL_VARIABLE_GUID);
    for (int Id : {1, 8, 47}) EXPECT_EQ(Take(GetDriverString(Id)), Texts[C.Expected][Id]) << (C.Platform ? C.Platform : "none") << " id " << Id;
  }
  EXPECT_TRUE(Leaks().empty());
}

TEST_F(HiiStringsTest, EnglishOnlyIdsFallBackOnlyWhenAsked) {
  RegisterOurs();
  Firmware.SetPlatformLang("fr-FR");
  for (int Id : {2, 3, 4}) {
    EXPECT_EQ(Take(GetDriverString(Id)), u"<null>");
    EXPECT_EQ(Take(GetDriverStringOrEnglish(Id)), Texts["en-US"][Id]);
  }
  EXPECT_EQ(Take(GetDriverStringOrEnglish(3)), u"Command Authentication");
  EXPECT_EQ(Take(GetDriverStringOrEnglish(8)), Texts["fr-FR"][8]);
  EXPECT_EQ(Take(GetDriverString(48)), u"<null>");
  EXPECT_EQ(Take(GetDriverStringOrEnglish(48)), u"<null>");
  EXPECT_TRUE(Leaks().empty());
}

TEST_F(HiiStringsTest, NoRegisteredListOrNoHiiGivesNull) {
  Firmware.AddPackageList(NeighbourList({0x1111, 1, 1, {1}}, {"en-US"}, u"not ours"));
  EXPECT_EQ(Take(GetDriverStringOrEnglish(8)), u"<null>");
  EXPECT_EQ(FindDriverPackageLists(), nullptr);
  EXPECT_TRUE(Leaks().empty());
}

TEST_F(HiiStringsTest, EveryFailedAllocationGivesNullAndLeaksNothing) {
  RegisterOurs();
  Firmware.SetPlatformLang("de-DE");
  uint64_t Before = Firmware.AllocationCount();
  Take(GetDriverStringOrEnglish(8));
  uint64_t Needed = Firmware.AllocationCount() - Before;
  ASSERT_GT(Needed, 3u);
  for (uint64_t N = 1; N <= Needed; ++N) {
    uint64_t Mark = Firmware.PoolMark();
    Firmware.FailNthAllocation(N);
    std::u16string Text = Take(GetDriverString(8));
    // A failed read of PlatformLang falls back to English, the list's first language.
    EXPECT_TRUE(Text == u"<null>" || Text == Texts["de-DE"][8] || Text == Texts["en-US"][8]) << N;
    EXPECT_TRUE(Firmware.LiveBlocksSince(Mark).empty()) << "allocation " << N;
  }
}

TEST_F(HiiStringsTest, FoundListsAreOursOnly) {
  RegisterOurs();
  EFI_HII_HANDLE *Handles = FindDriverPackageLists();
  ASSERT_NE(Handles, nullptr);
  EXPECT_EQ(Handles[0], Firmware.PackageLists()[1].first);
  EXPECT_EQ(Handles[1], nullptr);
  EFI_GUID Guid;
  ASSERT_EQ(GetPackageListGuid(Handles[0], &Guid), EFI_SUCCESS);
  EXPECT_TRUE(GuidEquals(Guid, kTestPackageListGuid));
  CHAR8 *Languages = GetHandleLanguages(Handles[0]);
  ASSERT_NE(Languages, nullptr);
  EXPECT_EQ(std::string(Languages).substr(0, 12), "en-US;da-DA;");
  PoolFreeAndClear(&Languages);
  PoolFreeAndClear(&Handles);
}

TEST(MatchBestLanguage, LeadingCharactersAndTrimming) {
  struct Case { const char *Supported; std::vector<const char *> Candidates; const char *Expected; } Cases[] = {
      {"en-US;da-DA", {"en"}, "en-US"},
      {"en-US;da-DA", {"d"}, "da-DA"},
      {"en-US;da-DA", {"fr"}, nullptr},
      {"en-US;fr-FR", {"fr-CA"}, "fr-FR"},
      {"en-US;ja-JA", {"ja-JP"}, "ja-JA"},
      {"en-US;zh-CN;zh-TW", {"zh"}, "zh-CN"},
      {"en-US;de-DE", {"", "de-AT;en"}, "de-DE"},            // empty candidate skipped; only the first code counts
      {"en-US;de-DE", {"pl-PL", "en-US;de-DE"}, "en-US"},    // the list itself as last resort
      {";;en-US;;de-DE", {"de"}, "de-DE"},
      {"en-US;de-DE", {"de-DE-1996"}, "de-DE"},
  };
  host::HostFirmware Firmware;
  InitializeSupportLibrary(nullptr, Firmware.SystemTable(), &kTestPackageListGuid);
  for (const auto &C : Cases) {
    CHAR8 *Best = nullptr;
    switch (C.Candidates.size()) {
      case 1: Best = MatchBestLanguage(C.Supported, C.Candidates[0], nullptr); break;
      case 2: Best = MatchBestLanguage(C.Supported, C.Candidates[0], C.Candidates[1], nullptr); break;
    }
    if (C.Expected == nullptr) {
      EXPECT_EQ(Best, nullptr) << C.Supported << " / " << C.Candidates[0];
    } else {
      ASSERT_NE(Best, nullptr) << C.Supported << " / " << C.Candidates[0];
      EXPECT_STREQ(Best, C.Expected);
    }
    PoolFreeAndClear(&Best);
  }
  EXPECT_TRUE(Firmware.LiveBlocks().empty());
}

}  // namespace

#include <cstring>
#include <map>

#include "SupportFixture.h"
#include "platform/host/doubles/SizedAnswersDouble.h"
#include "strings/DriverStrings.h"
#include "support/HiiStrings.h"
#include "support/Pool.h"

namespace {

// Test-side reading of the generated array: language code -> id -> text.
std::map<std::string, std::map<int, std::u16string>> ParseDriverStrings() {
  // Does no bounds checks of its own: it needs correct package lengths and an END block in each
  // package.
  std::map<std::string, std::map<int, std::u16string>> Result;
  const UINT8 *Bytes = DriverStrings;
  size_t Offset = 4;
  while (Offset < DriverStringsSize) {
    size_t Length = Bytes[Offset] | Bytes[Offset + 1] << 8 | Bytes[Offset + 2] << 16;
    std::string Language(reinterpret_cast<const char *>(Bytes + Offset + 46));
    size_t Block = Offset + 52;
    int Id = 1;
    while (Bytes[Block] != 0x00) {
      // A skip block is 3 bytes, the type and a 16-bit count. A count of 3 after id 1 moves Id
      // from 2 to 5, and the skipped ids get no entry.
      if (Bytes[Block] == 0x21) {
        Id += Bytes[Block + 1] | Bytes[Block + 2] << 8;
        Block += 3;
        continue;
      }
      std::u16string Text;
      // The two bytes are joined with a bitwise or, so the text ends only where both are zero. A
      // Latin letter such as 'A' has a zero high byte and must not end it.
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
  // 16 bytes of GUID and 4 bytes of list length. The length is filled in last, when all packages
  // are in place.
  std::vector<uint8_t> List(20);
  std::memcpy(List.data(), &Guid, 16);
  for (const auto &Language : Languages) {
    std::vector<uint8_t> Package(52);
    Package[3] = 0x04;
    Package[4] = 52;
    Package[8] = 52;
    Package[44] = 1;
    // A five-letter code and its terminator take exactly the last 6 of the 52 header bytes; a
    // longer code would not fit.
    std::memcpy(&Package[46], Language.c_str(), Language.size() + 1);
    Package.push_back(0x14);
    for (char16_t C : Text) { Package.push_back(C & 0xFF); Package.push_back(C >> 8); }
    Package.push_back(0);
    Package.push_back(0);
    // The two zero bytes before this one end the string; this third one is the END block.
    Package.push_back(0);
    // Only the low two length bytes are written and the third stays 0, so a package must remain
    // below 65536 bytes.
    Package[0] = Package.size() & 0xFF;
    Package[1] = Package.size() >> 8;
    List.insert(List.end(), Package.begin(), Package.end());
  }
  // The END package: a length of 4 and type 0xDF. It counts towards the list length written next.
  List.insert(List.end(), {4, 0, 0, 0xDF});
  uint32_t Length = List.size();
  std::memcpy(&List[16], &Length, 4);
  return List;
}

class HiiStringsTest : public SupportTest {
 protected:
  void RegisterOurs() {
    // Each neighbour package holds a single string, id 1, in a language that we have too. A lookup
    // that strays into a neighbour gives that text or nothing, not ours.
    Firmware.AddPackageList(NeighbourList({0x1111, 1, 1, {1}}, {"en-US", "de-DE"}, u"neighbour before"));
    ASSERT_NE(RegisterPackageList(&kTestPackageListGuid, nullptr, DriverStrings, nullptr), nullptr);
    Firmware.AddPackageList(NeighbourList({0x2222, 2, 2, {2}}, {"en-US", "fr-FR"}, u"neighbour after"));
  }
  // Takes over the text and frees it, so the caller's pointer must not be used afterwards. The
  // "<null>" marker keeps a null result apart from an empty string.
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
  // The leading 4-byte array length is dropped, and 20 bytes of list header and 4 of END package
  // are added.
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
  // A size of 4 covers the length field alone, so such an array has no packages to contribute,
  // even when it is passed twice.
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
    // The ids are the first one, one behind the gap that non-English packages have at 2 to 4, and
    // the last one.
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
  // 48 is one past the last id. English lacks it as well, so the fallback has nothing to offer.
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
  // A first run without failures counts the allocations of one lookup; the loop then makes each of
  // them fail in turn.
  uint64_t Before = Firmware.AllocationCount();
  Take(GetDriverStringOrEnglish(8));
  uint64_t Needed = Firmware.AllocationCount() - Before;
  ASSERT_GT(Needed, 3u);
  for (uint64_t N = 1; N <= Needed; ++N) {
    // A mark for this round alone, so that a leak is reported with the number of the allocation
    // that failed.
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
  // The returned handles end with a null entry, so this shows that neither neighbour was included.
  EXPECT_EQ(Handles[1], nullptr);
  EFI_GUID Guid;
  ASSERT_EQ(GetPackageListGuid(Handles[0], &Guid), EFI_SUCCESS);
  EXPECT_TRUE(GuidEquals(Guid, kTestPackageListGuid));
  CHAR8 *Languages = GetHandleLanguages(Handles[0]);
  ASSERT_NE(Languages, nullptr);
  // The 12 characters are the first two codes with their separators, in the order of the packages
  // in the array.
  EXPECT_EQ(std::string(Languages).substr(0, 12), "en-US;da-DA;");
  PoolFreeAndClear(&Languages);
  PoolFreeAndClear(&Handles);
}

// The HII database and string protocol out of contract: sizes that are not
// whole handles or whole characters, sizes that wrap when the terminator is
// added, a filled size above the buffer. Every lookup gives a terminated
// text inside its block or null, and touches nothing past a block.
using host::SizedAnswer;
using host::SizedCall;
// The largest UINTN: adding a single byte to it wraps to 0.
constexpr UINTN kHuge = ~static_cast<UINTN>(0);

// Gives the handles as the raw bytes a listing would write, followed by Extra filler bytes that do
// not form a whole handle.
std::vector<uint8_t> HandleBytes(const std::vector<EFI_HII_HANDLE> &Handles, size_t Extra = 0, uint8_t Fill = 0xEE) {
  std::vector<uint8_t> Out(Handles.size() * sizeof(EFI_HII_HANDLE));
  if (!Out.empty()) std::memcpy(Out.data(), Handles.data(), Out.size());
  Out.insert(Out.end(), Extra, Fill);
  return Out;
}

TEST_F(HiiStringsTest, ListingSizesThatAreNotWholeHandlesAreCutToWholeOnes) {
  RegisterOurs();
  const EFI_HII_HANDLE Ours = Firmware.PackageLists()[1].first;
  struct Case { const char *Name; std::vector<EFI_HII_HANDLE> Handles; size_t Extra; bool Found; bool Truncate = false; } Cases[] = {
      {"one handle and 7 bytes more", {Ours}, 7, true},
      // The handle's last byte is 0 on this machine: 7 bytes of it read as
      // the whole handle when the zeroed block completes them.
      {"seven bytes of our handle", {Ours}, 0, false, true},
      {"three bytes only", {}, 3, false},
      {"seven bytes only", {}, 7, false},
      {"two handles and 4 bytes", {Firmware.PackageLists()[0].first, Ours}, 4, true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    host::SizedAnswersDouble Answers(Firmware);
    std::vector<uint8_t> Bytes = HandleBytes(C.Handles, C.Extra);
    // Removing one byte leaves 7 of the handle's 8, which must not count as a handle.
    if (C.Truncate && !Bytes.empty()) Bytes.pop_back();
    // The lookup asks twice, first for the size and then for the data. For one handle and 7 bytes
    // more, both answers say 15 bytes, and only the first 8 may be used.
    Answers.Push(SizedCall::ListPackageLists, SizedAnswer::TooSmall(Bytes.size()));
    Answers.Push(SizedCall::ListPackageLists, SizedAnswer::Filled(Bytes));
    EFI_HII_HANDLE *Found = FindDriverPackageLists();
    if (C.Found) {
      ASSERT_NE(Found, nullptr);
      EXPECT_EQ(Found[0], Ours);
      EXPECT_EQ(Found[1], nullptr);
    } else {
      EXPECT_EQ(Found, nullptr);
    }
    PoolFreeAndClear(&Found);
    EXPECT_TRUE(Firmware.Errors().empty()) << Firmware.Errors().front();
  }
  EXPECT_TRUE(Leaks().empty());
}

TEST_F(HiiStringsTest, OutsideSizesNeverWrapOrReachPastTheBlock) {
  RegisterOurs();
  // Exports are answered for each of the three listed package lists.
  struct Case { const char *Name; SizedCall Call; std::vector<SizedAnswer> Answers; int Times = 1; } Cases[] = {
      {"listing of 2^64-1 bytes", SizedCall::ListPackageLists, {SizedAnswer::TooSmall(kHuge)}},
      {"listing of 2^64-8 bytes", SizedCall::ListPackageLists, {SizedAnswer::TooSmall(kHuge - 7)}},
      {"listing filled beyond the block", SizedCall::ListPackageLists, {SizedAnswer::TooSmall(8), {EFI_SUCCESS, 64, {}}}},
      {"export of 2^64-1 bytes", SizedCall::ExportPackageLists, {SizedAnswer::TooSmall(kHuge)}, 3},
      {"export shorter than a GUID", SizedCall::ExportPackageLists, {SizedAnswer::TooSmall(5), SizedAnswer::Filled({1, 2, 3, 4, 5})}, 3},
      {"export filled beyond the block", SizedCall::ExportPackageLists, {SizedAnswer::TooSmall(16), {EFI_SUCCESS, 32, {}}}, 3},
      {"languages of 2^64-1 bytes", SizedCall::GetLanguages, {SizedAnswer::TooSmall(kHuge)}},
      {"languages filled beyond the block", SizedCall::GetLanguages, {SizedAnswer::TooSmall(3), {EFI_SUCCESS, 4096, {'e', 'n', 'x'}}}},
      {"string of 2^64-1 bytes", SizedCall::GetString, {SizedAnswer::TooSmall(kHuge)}},
      {"string of 2^64-2 bytes", SizedCall::GetString, {SizedAnswer::TooSmall(kHuge - 1)}},
      {"string filled beyond the block", SizedCall::GetString, {SizedAnswer::TooSmall(4), {EFI_SUCCESS, 400, {'A', 0, 'B', 0}}}},
      {"string sized with a warning", SizedCall::GetString, {{EFI_WARN_BUFFER_TOO_SMALL, 8, {}}}},
      {"string filled with a warning", SizedCall::GetString, {SizedAnswer::TooSmall(4), {EFI_WARN_STALE_DATA, 4, {'A', 0, 'B', 0}}}},
      {"languages filled with a warning", SizedCall::GetLanguages, {SizedAnswer::TooSmall(6), {EFI_WARN_STALE_DATA, 6, {'e', 'n', '-', 'U', 'S', 0}}}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    host::SizedAnswersDouble Answers(Firmware);
    for (int Time = 0; Time < C.Times; ++Time)
      for (const SizedAnswer &A : C.Answers) Answers.Push(C.Call, A);
    EXPECT_EQ(Take(GetDriverString(8)), u"<null>");
    EXPECT_TRUE(Firmware.Errors().empty()) << Firmware.Errors().front();
  }
  EXPECT_TRUE(Leaks().empty());
}

TEST_F(HiiStringsTest, PlatformLanguageOfAnyClaimedSizeIsReadSafely) {
  RegisterOurs();
  // These sizes wrap to 0 when one, two or three bytes are added, whichever room for a terminator
  // is reserved.
  for (UINTN Claimed : {kHuge, kHuge - 1, kHuge - 2}) {
    host::SizedAnswersDouble Answers(Firmware);
    Answers.ForVariable(u"PlatformLang");
    Answers.Push(SizedCall::GetVariable, SizedAnswer::TooSmall(Claimed));
    // If this answer were used, "de" would select the German text, so the English result shows
    // that it was not.
    Answers.Push(SizedCall::GetVariable, SizedAnswer::Filled({'d', 'e'}));
    // No platform language could be read: the list's first language answers.
    EXPECT_EQ(Take(GetDriverString(8)), Texts["en-US"][8]) << Claimed;
    EXPECT_TRUE(Firmware.Errors().empty()) << Firmware.Errors().front();
  }
  EXPECT_TRUE(Leaks().empty());
}

TEST_F(HiiStringsTest, TextOfAnOddSizeEndsInsideItsBlock) {
  RegisterOurs();
  struct Case { const char *Name; std::vector<uint8_t> Bytes; std::u16string Expected; } Cases[] = {
      {"five bytes, no terminator", {'A', 0, 'B', 0, 'C'}, u"ABC"},
      {"one byte", {'Z'}, u"Z"},
      {"three bytes with a terminator", {'Q', 0, 0}, u"Q"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    host::SizedAnswersDouble Answers(Firmware);
    // An odd size ends in half a character. In the first case the fifth byte 'C' must come out as
    // a whole character with a zero high byte, followed by a terminator.
    Answers.Push(SizedCall::GetString, SizedAnswer::TooSmall(C.Bytes.size()));
    Answers.Push(SizedCall::GetString, SizedAnswer::Filled(C.Bytes));
    CHAR16 *Text = GetDriverString(8);
    ASSERT_NE(Text, nullptr);
    // The block has to be looked up before Take frees it.
    const std::optional<host::PoolBlock> Block = Firmware.BlockAt(Text);
    ASSERT_TRUE(Block.has_value());
    // The terminator lies within the block, whatever the database wrote.
    const size_t Chars = Block->Size / sizeof(CHAR16);
    // The scan is limited to the block, so an absent terminator fails the check below instead of
    // reading on.
    size_t Length = 0;
    while (Length < Chars && Text[Length] != 0) ++Length;
    EXPECT_LT(Length, Chars);
    EXPECT_EQ(Take(Text), C.Expected);
    EXPECT_TRUE(Firmware.Errors().empty()) << Firmware.Errors().front();
  }
  EXPECT_TRUE(Leaks().empty());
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
  // There is no fixture here, so the test sets up its own firmware; the library must be
  // initialised first because the result is a pool block.
  host::HostFirmware Firmware;
  InitializeSupportLibrary(nullptr, Firmware.SystemTable(), &kTestPackageListGuid);
  for (const auto &C : Cases) {
    CHAR8 *Best = nullptr;
    // The candidates are separate arguments ended by a null and cannot be passed as a vector. A
    // row with three candidates needs another case here, or Best stays null.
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
  // This firmware is used by this test alone, so no mark is needed: no block at all may remain.
  EXPECT_TRUE(Firmware.LiveBlocks().empty());
}

}  // namespace

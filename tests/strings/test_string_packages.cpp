// Byte-level checks of the generated string package arrays of both drivers:
// the figures the registration relies on, and a walk over every block of
// every package as the HII database would read it.

#include "strings/DriverStrings.h"
#include "strings/Languages.h"
#include "strings/SmbiosMiscStrings.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr size_t kHeaderSize = 52;
constexpr uint8_t kBlockStringUcs2 = 0x14;
constexpr uint8_t kBlockSkip2 = 0x21;
constexpr uint8_t kBlockEnd = 0x00;

// Package order and each language's own name, as the lookups expect them:
// the language list (strings/Languages.txt).
constexpr const PackageLanguage (&kLanguages)[kLanguageCount] = kPackageLanguages;

uint32_t Le16(const uint8_t *p) { return p[0] | p[1] << 8; }
uint32_t Le24(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16; }
uint32_t Le32(const uint8_t *p) { return Le24(p) | uint32_t(p[3]) << 24; }

struct Package {
  bool Readable = false;  // the length is sound: the next package can be found
  uint32_t Length = 0;
  std::string Language;
  std::map<uint16_t, std::u16string> Texts;  // by string id
  std::vector<uint8_t> BlockTypes;            // in array order
  std::vector<std::pair<uint16_t, uint16_t>> Skips;  // first id skipped, count
};

// Reads one package starting at p (Available bytes left in the array).
// Every structural fault is reported as a test failure; the walk stops at
// the first one that makes the rest unreadable.
Package ReadPackage(const uint8_t *p, size_t Available) {
  Package pkg;
  pkg.Length = Le24(p);
  EXPECT_EQ(p[3], 0x04) << "package type";
  if (pkg.Length < kHeaderSize + 1 || pkg.Length > Available) {
    ADD_FAILURE() << "package length " << pkg.Length << " with " << Available << " bytes left";
    return pkg;
  }
  pkg.Readable = true;
  EXPECT_EQ(Le32(p + 4), kHeaderSize) << "HdrSize";
  EXPECT_EQ(Le32(p + 8), kHeaderSize) << "StringInfoOffset";
  for (size_t i = 12; i < 44; ++i) EXPECT_EQ(p[i], 0) << "LanguageWindow byte " << i;
  EXPECT_EQ(Le16(p + 44), 1u) << "LanguageName";
  EXPECT_EQ(p[51], 0) << "language code terminator";
  for (size_t i = 46; i < 51 && p[i] != 0; ++i) pkg.Language += char(p[i]);

  size_t at = kHeaderSize;
  uint32_t id = 1;
  while (at < pkg.Length) {
    const uint8_t type = p[at++];
    pkg.BlockTypes.push_back(type);
    if (type == kBlockEnd) {
      EXPECT_EQ(at, pkg.Length) << pkg.Language << ": END block is not the last byte";
      return pkg;
    }
    if (type == kBlockSkip2) {
      if (at + 2 > pkg.Length) break;
      const uint16_t count = uint16_t(Le16(p + at));
      at += 2;
      EXPECT_GT(count, 0) << pkg.Language << ": empty skip";
      pkg.Skips.emplace_back(uint16_t(id), count);
      id += count;
      continue;
    }
    if (type != kBlockStringUcs2) {
      ADD_FAILURE() << pkg.Language << ": unexpected block type " << int(type) << " at " << at - 1;
      return pkg;
    }
    std::u16string text;
    bool terminated = false;
    while (at + 2 <= pkg.Length) {
      const char16_t unit = char16_t(Le16(p + at));
      at += 2;
      if (unit == 0) {
        terminated = true;
        break;
      }
      EXPECT_FALSE(unit >= 0xD800 && unit <= 0xDFFF)
          << pkg.Language << " id " << id << ": surrogate in a UCS-2 string";
      text += unit;
    }
    if (!terminated) {
      ADD_FAILURE() << pkg.Language << " id " << id << ": string runs past the package";
      return pkg;
    }
    EXPECT_EQ(pkg.Texts.count(uint16_t(id)), 0u);
    pkg.Texts[uint16_t(id)] = text;
    ++id;
  }
  ADD_FAILURE() << pkg.Language << ": no END block";
  return pkg;
}

std::vector<Package> ReadArray(const uint8_t *Data, uint32_t Size) {
  std::vector<Package> packages;
  size_t at = 4;
  while (at < Size) {
    packages.push_back(ReadPackage(Data + at, Size - at));
    if (!packages.back().Readable) break;
    at += packages.back().Length;
  }
  EXPECT_EQ(at, Size) << "packages do not end where the array ends";
  return packages;
}

struct ArrayCase {
  const char *Name;
  const UINT8 *Data;
  const UINT32 *Size;  // by address: the size is defined in another unit
  UINT16 LastId;
  std::set<UINT16> EnglishOnly;
};

const ArrayCase kArrays[] = {
    {"DriverStrings", DriverStrings, &DriverStringsSize, PASSWORD_PROMPT_LAST_STRING_ID, {2, 3, 4}},
    {"SmbiosMiscStrings", SmbiosMiscStrings, &SmbiosMiscStringsSize, SMBIOS_MISC_LAST_STRING_ID, {}},
};

void PrintTo(const ArrayCase &c, std::ostream *os) { *os << c.Name; }

class StringArrayTest : public ::testing::TestWithParam<ArrayCase> {};

TEST_P(StringArrayTest, TotalLengthCountsItselfAndMatchesTheArray) {
  const ArrayCase &c = GetParam();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(c.Data) % 4, 0u) << "length field must be readable in place";
  EXPECT_EQ(Le32(c.Data), *c.Size);
  EXPECT_GT(*c.Size, 4u + kLanguageCount * (kHeaderSize + 1));
}

TEST_P(StringArrayTest, PackagesFillTheArrayInLanguageOrder) {
  const ArrayCase &c = GetParam();
  const std::vector<Package> packages = ReadArray(c.Data, *c.Size);
  ASSERT_EQ(packages.size(), kLanguageCount);
  uint32_t sum = 0;
  for (size_t i = 0; i < kLanguageCount; ++i) {
    EXPECT_EQ(packages[i].Language, kLanguages[i].Code) << "package " << i + 1;
    sum += packages[i].Length;
  }
  // RegisterPackageList drops the leading length and adds a 20-byte list
  // header and a 4-byte END package.
  const uint32_t registered = 16 + 4 + sum + 4;
  EXPECT_EQ(registered, *c.Size - 4 + 24);
}

TEST_P(StringArrayTest, EveryPackageHoldsItsIdsAndSkipsOnlyEnglishOnlyOnes) {
  const ArrayCase &c = GetParam();
  const std::vector<Package> packages = ReadArray(c.Data, *c.Size);
  ASSERT_EQ(packages.size(), kLanguageCount);
  for (size_t i = 0; i < kLanguageCount; ++i) {
    const Package &pkg = packages[i];
    SCOPED_TRACE(pkg.Language);
    const bool english = i == 0;
    std::set<UINT16> expectedIds, ids;
    for (UINT16 id = 1; id <= c.LastId; ++id)
      if (english || c.EnglishOnly.count(id) == 0) expectedIds.insert(id);
    for (const auto &[id, text] : pkg.Texts) ids.insert(id);
    EXPECT_EQ(ids, expectedIds);

    // One string block per present id, a single skip right after id 1 where
    // ids are missing, and the END block.
    std::vector<uint8_t> expectedBlocks;
    for (UINT16 id = 1; id <= c.LastId; ++id) {
      if (expectedIds.count(id)) expectedBlocks.push_back(kBlockStringUcs2);
      else if (expectedIds.count(id - 1)) expectedBlocks.push_back(kBlockSkip2);
    }
    expectedBlocks.push_back(kBlockEnd);
    EXPECT_EQ(pkg.BlockTypes, expectedBlocks);
    std::vector<std::pair<uint16_t, uint16_t>> expectedSkips;
    if (!english && !c.EnglishOnly.empty()) expectedSkips.emplace_back(2, 3);
    EXPECT_EQ(pkg.Skips, expectedSkips);

    ASSERT_EQ(pkg.Texts.count(1), 1u);
    EXPECT_EQ(pkg.Texts.at(1), kLanguages[i].Name) << "id 1 is the language's own name";
  }
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, StringArrayTest, ::testing::ValuesIn(kArrays),
                         [](const auto &info) { return std::string(info.param.Name); });

class PasswordPromptStringsTest : public ::testing::Test {
protected:
  void SetUp() override {
    packages_ = ReadArray(DriverStrings, DriverStringsSize);
    ASSERT_EQ(packages_.size(), kLanguageCount);
  }
  const std::u16string *Text(size_t Language, UINT16 Id) const {
    auto it = packages_[Language].Texts.find(Id);
    return it == packages_[Language].Texts.end() ? nullptr : &it->second;
  }
  std::vector<Package> packages_;
};

// The named ids against the English texts they must carry; this pins both
// the English wording and the meaning of every constant the driver uses.
TEST_F(PasswordPromptStringsTest, EnglishPackageCarriesTheFixedTextsUnderTheNamedIds) {
  const struct {
    UINT16 Id;
    const char16_t *Text;
  } expected[] = {
      {STR_LANGUAGE_NAME, u"English"},
      {STR_ENTER_ADMIN_OR_POWER_ON_PASSWORD, u"Enter BIOS Administrator or Power-On Password"},
      {STR_COMMAND_AUTHENTICATION, u"Command Authentication"},
      {STR_ENTER_BIOS_ADMIN_PASSWORD, u"Enter BIOS Admin Password"},
      {STR_BIOS_ADMIN_PASSWORD_TITLE, u"BIOS Administrator Password"},
      {STR_POST_POWER_ON_PASSWORD_TITLE, u"POST Power-On Password"},
      {STR_POWER_ON_AUTHENTICATION, u"Power-On Authentication"},
      {STR_ENTER_PASSWORD, u"Enter Password"},
      {STR_ENTER_PASSWORD_AGAIN, u"Enter Password Again"},
      {STR_AUTHENTICATION_FAILED, u"Authentication Failed"},
      {STR_SYSTEM_LOCKED, u"System Locked"},
      {STR_PRESS_POWER_BUTTON_TO_RESTART, u"Press the power button to restart the system"},
      {STR_EMPTY_LINE, u""},
      {STR_KEYBOARD_LAYOUT, u"Keyboard Layout"},
      {STR_PASSWORD_CONFIRMATION, u"Password Confirmation"},
      {STR_OS_REQUESTED_POWER_ON_PASSWORD, u"An OS user has requested the creation of a Power-On Password."},
      {STR_OS_REQUESTED_ADMIN_PASSWORD, u"An OS user has requested the creation of a BIOS Admin Password."},
      {STR_ACCEPT_OR_REJECT_PASSWORD, u"Please press the appropriate key to accept or reject the password."},
      {STR_PRESS_F1_TO_ACCEPT, u"Press F1 = Accept"},
      {STR_PRESS_F2_TO_REJECT, u"Press F2 = Reject"},
      {STR_BIOS_ADMINISTRATOR, u"BIOS Administrator"},
      {STR_SELECT_A_USER, u"Select a user"},
      {STR_ENTER_PASSWORD_OR, u"Please enter password or"},
      {STR_SWIPE_FINGERPRINT_TO_AUTHENTICATE, u"swipe fingerprint to authenticate"},
      {STR_SWIPE_YOUR_FINGER, u"Swipe your finger"},
      {STR_FINGERPRINT_SPACER, u"   "},
      {STR_FINGERPRINT_VERIFIED, u"Your fingerprint was verified."},
      {STR_FINGERPRINT_NOT_RECOGNIZED, u"Fingerprint not recognized."},
      {STR_SWIPE_AGAIN, u"Please swipe again."},
      {STR_SWIPE_FASTER, u"Swipe your finger faster."},
      {STR_SWIPE_SLOWER, u"Swipe your finger slower."},
      {STR_SWIPE_FROM_JOINT_TO_TIP, u"Swipe finger from first joint to tip."},
      {STR_FINGERPRINT, u"Fingerprint"},
      {STR_PASSWORD, u"Password"},
      {STR_OK, u"OK"},
      {STR_PASSWORD_POLICY_NOT_MET, u"Doesn't meet the Password Policy requirements"},
      {STR_PRESS_F7_TO_CHANGE_POWER_ON_PASSWORD, u"Press F7 to change Power on Password"},
      {STR_CHANGE_POWER_ON_PASSWORD, u"Change Power-on Password"},
      {STR_ENTER_CURRENT_POWER_ON_PASSWORD, u"Enter current Power-on Password"},
      {STR_ENTER_TO_CONTINUE_ESCAPE_TO_CANCEL, u"Press Enter to continue or Escape to cancel"},
      {STR_INCORRECT_EXISTING_PASSWORD, u"Incorrect existing password"},
      {STR_ENTER_NEW_POWER_ON_PASSWORD, u"Enter new Power-on Password"},
      {STR_CONFIRM_NEW_POWER_ON_PASSWORD, u"Confirm New Power-on Password"},
      {STR_NEW_PASSWORDS_DO_NOT_MATCH, u"New Passwords do not match"},
      {STR_BLANK_PASSWORD_DISABLES_POWER_ON_PASSWORD, u"To disable Power-on Password, enter a blank password."},
      {STR_OTHERWISE_ENTER_NEW_PASSWORD, u"Otherwise enter your new password and press Enter to continue."},
      {STR_PRESS_ESCAPE_TO_CANCEL, u"Press Escape to cancel"},
  };
  ASSERT_EQ(sizeof(expected) / sizeof(expected[0]), size_t(PASSWORD_PROMPT_LAST_STRING_ID));
  for (size_t i = 0; i < sizeof(expected) / sizeof(expected[0]); ++i) {
    EXPECT_EQ(expected[i].Id, i + 1) << "constants must run 1..47 in table order";
    const std::u16string *text = Text(0, expected[i].Id);
    ASSERT_NE(text, nullptr) << "id " << expected[i].Id;
    EXPECT_EQ(*text, expected[i].Text) << "id " << expected[i].Id;
  }
  EXPECT_EQ(packages_[0].Length, 2714u);
}

TEST_F(PasswordPromptStringsTest, EmptyLineAndSpacerFollowTheirPerLanguageRule) {
  for (size_t i = 0; i < kLanguageCount; ++i) {
    SCOPED_TRACE(kLanguages[i].Code);
    const std::string code = kLanguages[i].Code;
    const std::u16string spacer = (code == "en-US" || code == "ja-JA") ? u"   " : u"";
    ASSERT_NE(Text(i, STR_EMPTY_LINE), nullptr);
    EXPECT_EQ(*Text(i, STR_EMPTY_LINE), u"");
    ASSERT_NE(Text(i, STR_FINGERPRINT_SPACER), nullptr);
    EXPECT_EQ(*Text(i, STR_FINGERPRINT_SPACER), spacer);
  }
}

TEST_F(PasswordPromptStringsTest, TranslationsAreNonEmptyAndKeepTheHotKeyNames) {
  const std::map<UINT16, std::vector<std::u16string>> hotKeys = {
      {STR_PRESS_F1_TO_ACCEPT, {u"F1"}},
      {STR_PRESS_F2_TO_REJECT, {u"F2"}},
      {STR_PRESS_F7_TO_CHANGE_POWER_ON_PASSWORD, {u"F7"}},
      {STR_ENTER_TO_CONTINUE_ESCAPE_TO_CANCEL, {u"Enter", u"Esc"}},
      {STR_OTHERWISE_ENTER_NEW_PASSWORD, {u"Enter"}},
      {STR_PRESS_ESCAPE_TO_CANCEL, {u"Esc"}},
  };
  // The label a language's keyboards print on a key, where it differs.
  const std::map<std::pair<std::string, std::u16string>, std::u16string> labels = {
      {{"fr-FR", u"Enter"}, u"Entrée"}, {{"fr-FR", u"Esc"}, u"Échap"},
      {{"es-ES", u"Enter"}, u"Intro"},  {{"it-IT", u"Enter"}, u"Invio"},
  };
  for (size_t i = 1; i < kLanguageCount; ++i) {
    SCOPED_TRACE(kLanguages[i].Code);
    for (UINT16 id = 5; id <= PASSWORD_PROMPT_LAST_STRING_ID; ++id) {
      if (id == STR_EMPTY_LINE || id == STR_FINGERPRINT_SPACER) continue;
      const std::u16string *text = Text(i, id);
      ASSERT_NE(text, nullptr) << "id " << id;
      EXPECT_FALSE(text->empty()) << "id " << id;
      auto keys = hotKeys.find(id);
      if (keys == hotKeys.end()) continue;
      for (const std::u16string &key : keys->second) {
        auto label = labels.find({kLanguages[i].Code, key});
        const bool named = text->find(key) != std::u16string::npos ||
                           (label != labels.end() && text->find(label->second) != std::u16string::npos);
        EXPECT_TRUE(named) << "id " << id << " lost a key name";
      }
    }
  }
}

TEST(SmbiosMiscStringsTest, EveryLanguageNamesTheVendor) {
  const std::vector<Package> packages = ReadArray(SmbiosMiscStrings, SmbiosMiscStringsSize);
  ASSERT_EQ(packages.size(), kLanguageCount);
  static_assert(SMBIOS_STR_LANGUAGE_NAME == 1 && SMBIOS_STR_VENDOR_NAME == 2);
  for (const Package &pkg : packages) {
    ASSERT_EQ(pkg.Texts.count(SMBIOS_STR_VENDOR_NAME), 1u) << pkg.Language;
    EXPECT_EQ(pkg.Texts.at(SMBIOS_STR_VENDOR_NAME), u"Brell") << pkg.Language;
  }
}

}  // namespace

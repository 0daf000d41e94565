// Reading the platform lines of a scenario.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/qemu/reference/Config.h"

namespace {

std::vector<std::string> gErrors;
VOID CollectError(const CHAR8 *Subject, UINTN Length, const CHAR8 *Reason) {
  gErrors.push_back(std::string(Subject, Length) + ":" + Reason);
}

std::unique_ptr<ReferenceConfig> Parse(const std::string &Text) {
  gErrors.clear();
  auto Config = std::make_unique<ReferenceConfig>();
  ConfigDefaults(Config.get());
  ConfigParse(Config.get(), Text.data(), Text.size(), CollectError);
  return Config;
}

std::u16string Password(const SeedRecord &Seed) { return std::u16string(Seed.Password, Seed.PasswordChars); }

TEST(Config, RecordLinesBecomeSeeds) {
  auto C = Parse(
      "run dispatch\n"
      "platform admin password=abcd\n"
      "# platform poweron password=ignored\n"
      "platform poweron password=\n"
      "platform pending password=new%20one\n"
      "platform user name=op1 qualifier=LAB password=p%C3%A4ss index=3 level=2 finger=left-index\r\n"
      "platform record name=AdminPW qualifier=DOM class=1 password=x\n");
  EXPECT_TRUE(gErrors.empty());
  ASSERT_EQ(C->SeedCount, 5u);
  const SeedRecord &Admin = C->Seeds[0];
  EXPECT_EQ(std::u16string(Admin.Name), u"AdminPW");
  EXPECT_EQ(Admin.AccountClass, kAccountClassBios);
  EXPECT_EQ(Admin.AccessLevel, kAccessLevelAdministrator);
  EXPECT_EQ(Password(Admin), u"abcd");
  EXPECT_TRUE(C->Seeds[1].HasPassword) << "an empty password is a password";
  EXPECT_EQ(C->Seeds[1].PasswordChars, 0u);
  EXPECT_EQ(Password(C->Seeds[2]), u"new one");
  const SeedRecord &User = C->Seeds[3];
  EXPECT_EQ(std::u16string(User.Name), u"op1");
  EXPECT_EQ(std::u16string(User.Qualifier), u"LAB");
  EXPECT_EQ(User.AccountClass, kAccountClassUser);
  EXPECT_EQ(User.AccessLevel, 2u);
  EXPECT_EQ(User.UserIndex, 3u);
  EXPECT_EQ(Password(User), u"p\u00e4ss");
  UINT8 Finger[kFingerprintTemplateBytes];
  SimulatedFingerprintTemplate("left-index", Finger);
  EXPECT_TRUE(User.HasFingerprint);
  EXPECT_EQ(std::memcmp(User.Fingerprint, Finger, sizeof(Finger)), 0);
  EXPECT_EQ(std::u16string(C->Seeds[4].Qualifier), u"DOM");
  EXPECT_EQ(C->Lines, 5u);

  ConfigWipeSecrets(C.get());
  for (const SeedRecord &Seed : C->Seeds) {
    for (CHAR16 Char : Seed.Password) ASSERT_EQ(Char, 0);
  }
}

TEST(Config, SeedDigestFollowsTheRecordLinesOnly) {
  auto A = Parse("platform admin password=abcd\nplatform pcd token=58 value=1\n");
  auto B = Parse("platform admin password=abcd\nplatform policy skip=TRUE\n");
  auto Changed = Parse("platform admin password=abce\n");
  auto None = Parse("platform policy skip=TRUE\n");
  auto Empty = Parse("");
  EXPECT_EQ(std::memcmp(A->SeedLinesDigest, B->SeedLinesDigest, kSha256DigestBytes), 0);
  EXPECT_NE(std::memcmp(A->SeedLinesDigest, Changed->SeedLinesDigest, kSha256DigestBytes), 0);
  EXPECT_EQ(std::memcmp(None->SeedLinesDigest, Empty->SeedLinesDigest, kSha256DigestBytes), 0);
}

TEST(Config, SettingsOfTheComponents) {
  auto C = Parse(
      "platform pcd token=58 value=0xBEE\n"
      "platform pcd token=277 text=Brell%20Inc\n"
      "platform language index=4\n"
      "platform policy skip=TRUE\n"
      "platform rng use=FALSE\n"
      "platform keyboard system=de active=fr\n"
      "platform layouts all=us,fr user=none\n"
      "platform accounts users=TRUE\n"
      "platform font none\n");
  EXPECT_TRUE(gErrors.empty());
  ASSERT_EQ(C->PcdValueCount, 2u);
  EXPECT_EQ(C->PcdValues[0].Token, 58u);
  EXPECT_EQ(C->PcdValues[0].Value, 0xBEEu);
  EXPECT_TRUE(C->PcdValues[1].IsText);
  EXPECT_EQ(std::u16string(C->PcdValues[1].Text), u"Brell Inc");
  EXPECT_TRUE(C->LanguageIndexSet);
  EXPECT_EQ(C->LanguageIndex, 4);
  EXPECT_TRUE(C->PolicySkip);
  EXPECT_FALSE(C->UseRng);
  EXPECT_EQ(C->SystemLayout, 1u);
  EXPECT_EQ(C->ActiveLayout, 2u);
  ASSERT_EQ(C->AllLayoutCount, 2u);
  EXPECT_EQ(C->AllLayouts[1], 2u);
  EXPECT_EQ(C->UserLayoutCount, 0u);
  EXPECT_TRUE(C->UsersEnabled);
  EXPECT_TRUE(C->FontOmitted);
  const ScenarioFaults None{};
  EXPECT_EQ(std::memcmp(&C->Faults, &None, sizeof(None)), 0) << "a platform setting is no fault";
}

// The test images' settings (instrumentation/ScenarioSettings.cpp), beside
// the platform's own lines of the same subjects.
TEST(Config, FaultsOfTheTestScenarios) {
  auto C = Parse(
      "platform keyboard system=de\n"
      "platform keyboard fail=user,system\n"
      "platform layouts user=none\n"
      "platform layouts fail=user\n"
      "platform language fail\n"
      "platform messagebox fail\n"
      "platform accounts users=TRUE\n"
      "platform accounts fail\n"
      "platform dialog fail\n"
      "platform fingerprint fail-after-choices=2\n"
      "platform omit MessageBoxService AudioAlertService,Pcd\n");
  EXPECT_TRUE(gErrors.empty());
  EXPECT_EQ(C->SystemLayout, 1u);
  EXPECT_EQ(C->UserLayoutCount, 0u);
  EXPECT_TRUE(C->UsersEnabled);
  const ScenarioFaults &F = C->Faults;
  EXPECT_EQ(F.KeyboardFailures, kFailApplyUserLayout | kFailApplySystemLayout);
  EXPECT_TRUE(F.FailUserLayouts);
  EXPECT_FALSE(F.FailAllLayouts);
  EXPECT_TRUE(F.LanguageFails);
  EXPECT_TRUE(F.MessageBoxFails);
  EXPECT_TRUE(F.AccountPolicyFails);
  EXPECT_TRUE(F.DialogFails);
  EXPECT_TRUE(F.SensorFails);
  EXPECT_EQ(F.SensorFailsAfterChoices, 2u);
  EXPECT_EQ(F.Omit, kComponentMessageBoxService | kComponentAudioAlertService | kComponentPcd);
}

TEST(Config, DefaultsWithoutPlatformLines) {
  auto C = Parse("run dispatch\nexpect nothing\n");
  EXPECT_EQ(C->Lines, 0u);
  EXPECT_EQ(C->SeedCount, 0u);
  EXPECT_TRUE(C->UseRng);
  EXPECT_FALSE(C->PolicySkip);
  EXPECT_EQ(C->Faults.Omit, 0u);
  EXPECT_EQ(C->AllLayoutCount, kLayoutCount);
  EXPECT_EQ(C->UserLayoutCount, kLayoutCount);
}

TEST(Config, BadLinesAreReportedWithoutTheirPasswords) {
  auto C = Parse(
      "platform user qualifier=LAB password=secret1\n"    // no name
      "platform admin password=%ZZsecret2\n"              // bad escape
      "platform user name=op1\n"                          // no credential
      "platform pcd token=x value=1\n"
      "platform keyboard system=klingon\n"
      "platform keyboard system=de fail=get\n"           // a fault goes on a line of its own
      "platform layouts fail=some\n"
      "platform omit Nothing\n"
      "platform frobnicate\n"
      "platform\n");
  EXPECT_EQ(C->BadLines, 10u);
  EXPECT_EQ(C->SeedCount, 0u);
  EXPECT_EQ(C->Faults.KeyboardFailures, 0u);
  const std::vector<std::string> Expected = {
      "user:bad-name",           "admin:bad-password",    "user:no-credential",
      "pcd:bad-token",           "keyboard:bad-layout",   "keyboard:bad-argument",
      "layouts:bad-failure",     "omit:unknown-component", "frobnicate:unknown-subject",
      "platform:no-subject"};
  EXPECT_EQ(gErrors, Expected);
  for (const std::string &Error : gErrors) EXPECT_EQ(Error.find("secret"), std::string::npos);
}

}  // namespace

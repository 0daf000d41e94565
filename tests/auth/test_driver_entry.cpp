// The driver's front door: what the image entry installs and registers, and
// IsAdminAuthorized, which is answered here without any screen.
#include <cstring>

#include "AuthFixture.h"
#include "platform/host/doubles/PasswordStoreDouble.h"
#include "strings/DriverStrings.h"
#include "strings/Languages.h"

namespace {

using host::PasswordStoreDouble;
using host::StoreOp;

class DriverEntryTest : public AuthTest {};

TEST_F(DriverEntryTest, BothInterfacesOnOneNewHandleWithTheSameSevenOperations) {
  auto Handles = Firmware.HandlesWith(PasswordPromptProtocolGuid);
  ASSERT_EQ(Handles.size(), 1u);
  EXPECT_EQ(Firmware.HandlesWith(PasswordPromptProtocol2Guid), Handles);
  EXPECT_NE(Handles[0], ImageHandle);

  auto *One = static_cast<PasswordPromptProtocol *>(Firmware.FindProtocol(PasswordPromptProtocolGuid));
  auto *Two = static_cast<PasswordPromptProtocol2 *>(Firmware.FindProtocol(PasswordPromptProtocol2Guid));
  ASSERT_NE(One, nullptr);
  ASSERT_NE(Two, nullptr);
  // Slot for slot: the first seven of the second interface are the first's.
  static_assert(sizeof(PasswordPromptProtocol) == 7 * sizeof(void *));
  EXPECT_EQ(std::memcmp(One, Two, sizeof(PasswordPromptProtocol)), 0);
  void *const *Slots = reinterpret_cast<void *const *>(Two);
  for (int Slot = 0; Slot < 8; ++Slot) EXPECT_NE(Slots[Slot], nullptr) << "slot " << Slot + 1;
  EXPECT_EQ(reinterpret_cast<void *>(One->IsAdminAuthorized), reinterpret_cast<void *>(&IsAdminAuthorized));
  EXPECT_EQ(reinterpret_cast<void *>(Two->PromptCommandAuthentication),
            reinterpret_cast<void *>(&PromptCommandAuthenticationOperation));
  EXPECT_TRUE(Leaks().empty());
}

TEST_F(DriverEntryTest, RegistersItsFourteenLanguagesUnderItsGuid) {
  auto Lists = Firmware.PackageLists();
  ASSERT_EQ(Lists.size(), 1u);
  const auto &List = Lists[0].second;
  EXPECT_EQ(std::memcmp(List.data(), &CALLER_ID_GUID, sizeof(EFI_GUID)), 0);
  ASSERT_EQ(List.size(), DriverStringsSize - 4 + 24);
  EXPECT_EQ(std::memcmp(List.data() + 20, DriverStrings + 4, DriverStringsSize - 4), 0);

  UINTN Size = 0;
  EFI_HII_STRING_PROTOCOL *Hii = Firmware.HiiString();
  ASSERT_EQ(Hii->GetLanguages(Hii, Lists[0].first, nullptr, &Size), EFI_BUFFER_TOO_SMALL);
  std::string Languages(Size, '\0');
  ASSERT_EQ(Hii->GetLanguages(Hii, Lists[0].first, Languages.data(), &Size), EFI_SUCCESS);
  EXPECT_STREQ(Languages.c_str(), kPackageLanguageList);
}

// Start-up that goes wrong: a failed installation is the entry's status (the
// package list stays registered); a failed registration is not reported.
class DriverEntryFailureTest : public ::testing::Test {
 protected:
  host::HostFirmware Firmware;
};

TEST_F(DriverEntryFailureTest, FailedInstallationIsReturnedAndStringsStay) {
  Firmware.FailNextInstallMultiple(EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Firmware.StartImage(PasswordPromptDxeEntry), EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(Firmware.HandlesWith(PasswordPromptProtocolGuid).empty());
  EXPECT_TRUE(Firmware.HandlesWith(PasswordPromptProtocol2Guid).empty());
  EXPECT_EQ(Firmware.PackageLists().size(), 1u);
  EXPECT_TRUE(Firmware.Errors().empty());
}

TEST_F(DriverEntryFailureTest, FailedRegistrationOrMissingHiiStillInstalls) {
  Firmware.FailNextNewPackageList(EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Firmware.StartImage(PasswordPromptDxeEntry), EFI_SUCCESS);
  EXPECT_EQ(Firmware.HandlesWith(PasswordPromptProtocolGuid).size(), 1u);
  EXPECT_TRUE(Firmware.PackageLists().empty());
  EXPECT_TRUE(Firmware.LiveBlocks().empty());
}

TEST_F(DriverEntryFailureTest, NoHiiAtAllStillInstalls) {
  Firmware.RemoveHii();
  EXPECT_EQ(Firmware.StartImage(PasswordPromptDxeEntry), EFI_SUCCESS);
  EXPECT_EQ(Firmware.HandlesWith(PasswordPromptProtocol2Guid).size(), 1u);
  EXPECT_TRUE(Firmware.LiveBlocks().empty());
  EXPECT_TRUE(Firmware.Errors().empty());
}

// IsAdminAuthorized: TRUE only when no administrator password is set or the
// administrator is logged on; any doubt answers FALSE.
struct AuthorizedCase {
  const char *Name;
  bool StorePresent;
  std::optional<PasswordStoreDouble::FindAnswer> Find;  // nullopt: search the real record list
  bool AdminRecord;
  std::optional<UINT32> LogonLevel;                     // nullopt: nobody logged on
  BOOLEAN Expected;
  EFI_STATUS LogonStatus = EFI_SUCCESS;                 // else a warning GetCurrentLogon gives with an administrator logon
};

// Reports an administrator logon, but with a warning: only EFI_SUCCESS
// vouches for a logon.
EFI_STATUS EFIAPI AdministratorLogonWithWarning(UINTN *Size, PasswordRecord *Buffer) {
  *Buffer = host::MakeRecord(7, u"AdminPW", u"", 2);
  *Size = sizeof(PasswordRecord);
  return EFI_WARN_STALE_DATA;
}

class IsAdminAuthorizedTest : public AuthTest, public ::testing::WithParamInterface<AuthorizedCase> {};

TEST_P(IsAdminAuthorizedTest, Answers) {
  const AuthorizedCase &C = GetParam();
  PasswordStoreDouble Store;
  if (C.StorePresent) Store.Install(Firmware);
  if (C.AdminRecord) Store.AddRecord(7, u"AdminPW");
  if (C.Find) Store.FindRecordsAnswers.Push(*C.Find);
  if (C.LogonLevel) Store.SetCurrentLogon(host::MakeRecord(7, u"AdminPW", u"", *C.LogonLevel));
  if (C.LogonStatus != EFI_SUCCESS) Store.Table().GetCurrentLogon = AdministratorLogonWithWarning;

  EXPECT_EQ(IsAdminAuthorized(), C.Expected);
  if (C.StorePresent) {
    auto Finds = Store.CallsOf(StoreOp::FindRecords);
    ASSERT_EQ(Finds.size(), 1u);
    EXPECT_EQ(*Finds[0].Name, u"AdminPW");
    EXPECT_EQ(*Finds[0].Qualifier, u"");
    EXPECT_EQ(Finds[0].SizeIn, sizeof(PasswordRecord));
  }
  // Never a screen, and nothing left behind.
  EXPECT_TRUE(Leaks().empty());
  Store.Uninstall();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsAdminAuthorizedTest,
    ::testing::Values(
        AuthorizedCase{"NoStore", false, std::nullopt, false, std::nullopt, FALSE},
        AuthorizedCase{"NoRecord", true, std::nullopt, false, std::nullopt, TRUE},
        AuthorizedCase{"CountZero", true, PasswordStoreDouble::FindAnswer{EFI_SUCCESS, 0, std::nullopt}, false, std::nullopt, TRUE},
        AuthorizedCase{"TwoRecordsDoNotFit", true, PasswordStoreDouble::FindAnswer{EFI_BUFFER_TOO_SMALL, 0, 376}, false,
                       std::nullopt, FALSE},
        AuthorizedCase{"DeviceError", true, PasswordStoreDouble::FindAnswer{EFI_DEVICE_ERROR, std::nullopt, std::nullopt}, true, 2u, FALSE},
        AuthorizedCase{"NobodyLoggedOn", true, std::nullopt, true, std::nullopt, FALSE},
        AuthorizedCase{"UserLoggedOn", true, std::nullopt, true, 1u, FALSE},
        AuthorizedCase{"AdministratorLoggedOn", true, std::nullopt, true, 2u, TRUE},
        AuthorizedCase{"AdministratorLogonWithAWarning", true, std::nullopt, true, 2u, FALSE, EFI_WARN_STALE_DATA},
        // A warning says the answer may not be accurate: without a record it
        // is no proof that no password is set.
        AuthorizedCase{"SearchWarnsWithoutARecord", true, PasswordStoreDouble::FindAnswer{EFI_WARN_STALE_DATA, 0, std::nullopt},
                       true, std::nullopt, FALSE},
        AuthorizedCase{"SearchWarnsWithoutACount", true,
                       PasswordStoreDouble::FindAnswer{EFI_WARN_STALE_DATA, std::nullopt, std::nullopt}, false, std::nullopt, FALSE}),
    [](const auto &Info) { return std::string(Info.param.Name); });

}  // namespace

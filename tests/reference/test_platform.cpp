// The reference platform started in the simulated firmware from a scenario
// text: what it installs, how the store persists, and the console dialogs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "contracts/AudioAlertService.h"
#include "contracts/DialogService.h"
#include "contracts/KeyboardService.h"
#include "contracts/LayoutListService.h"
#include "contracts/MakerServices.h"
#include "contracts/PasswordStore.h"
#include "contracts/PromptNotifyService.h"
#include "contracts/PromptPolicyService.h"
#include "platform/host/HostFirmware.h"
#include "platform/qemu/reference/Entropy.h"
#include "platform/qemu/reference/PasswordStoreService.h"
#include "platform/qemu/reference/PcdInterposer.h"
#include "platform/qemu/reference/ReferencePlatform.h"
#include "platform/qemu/reference/StoredPcdPresets.h"
#include "platform/qemu/report/RefReport.h"
#include "support/Globals.h"

namespace {

std::string gReport;
VOID CaptureReport(const CHAR8 *Text, UINTN Length) { gReport.append(Text, Length); }

// EFI_RNG_PROTOCOL of the simulated machine: counts its calls.
UINTN gRngCalls;
EFI_STATUS EFIAPI FakeRng(EFI_RNG_PROTOCOL *, EFI_GUID *, UINTN Length, UINT8 *Value) {
  ++gRngCalls;
  for (UINTN I = 0; I < Length; ++I) Value[I] = static_cast<UINT8>(0xA0 + I + gRngCalls);
  return EFI_SUCCESS;
}
EFI_RNG_PROTOCOL gRng = {nullptr, FakeRng};

class PlatformTest : public testing::Test {
 protected:
  void SetUp() override {
    gReport.clear();
    gRngCalls = 0;
    gReportSink = CaptureReport;
    F.InstallProtocol(EFI_RNG_PROTOCOL_GUID, &gRng);
  }
  void TearDown() override {
    gReportSink = nullptr;
    EXPECT_TRUE(F.Errors().empty());
  }

  // The simulated firmware has no PCD database to interpose on (the
  // interposer has tests of its own).
  EFI_STATUS Start(const std::string &Scenario) {
    InitializeSupportLibrary(F.CreateImageHandle(nullptr, nullptr, nullptr), F.SystemTable(), &kReferencePlatformGuid);
    std::string Text = "platform omit Pcd\n" + Scenario;
    return StartReferencePlatform(Text.data(), Text.size());
  }
  template <class T> T *Find(const EFI_GUID &Guid) { return static_cast<T *>(F.FindProtocol(Guid)); }
  bool Reported(const std::string &Line) const { return gReport.find(Line) != std::string::npos; }
  void Type(const std::u16string &Keys) {
    for (char16_t C : Keys) F.PushKey({0, C});
  }

  host::HostFirmware F;
};

const std::string kScenario =
    "platform admin password=abcd\n"
    "platform poweron password=boot1\n"
    "platform user name=op1 qualifier=LAB password=op1pass index=3\n"
    "platform pcd token=58 value=0xBEE\n";

TEST_F(PlatformTest, InstallsEveryComponentAndSeedsTheStore) {
  ASSERT_EQ(Start(kScenario), EFI_SUCCESS);
  for (const EFI_GUID *Guid : {&PasswordStoreGuid, &DialogServiceGuid, &KeyboardServiceGuid, &LayoutListServiceGuid,
                               &PromptPolicyServiceGuid, &PromptNotifyServiceGuid, &AudioAlertServiceGuid,
                               &kLanguageIndexServiceGuid, &kPlatformUtilityServiceGuid, &kTextItemServiceGuid,
                               &kReferencePlatformGuid}) {
    EXPECT_NE(F.FindProtocol(*Guid), nullptr) << host::GuidText(*Guid);
  }
  EXPECT_TRUE(Reported("RESULT ref.PasswordStore.Load loaded=FALSE reseeded=TRUE records=3 salt-source=rng"))
      << gReport;
  EXPECT_GT(gRngCalls, 3u) << "salts come from EFI_RNG_PROTOCOL";

  auto *Store = Find<PasswordStore>(PasswordStoreGuid);
  PasswordRecord Admin{};
  UINTN Size = sizeof(Admin), Count = 0;
  ASSERT_EQ(Store->FindRecords(const_cast<CHAR16 *>(u"AdminPW"), const_cast<CHAR16 *>(u""), &Size, &Admin, &Count),
            EFI_SUCCESS);
  CHAR16 Typed[] = u"abcd";
  EXPECT_TRUE(Store->VerifyAdminCredential(Admin.Handle, kAccountClassBios, kCredentialPassword, Typed, 8));
  PasswordRecord Logon{};
  Size = sizeof(Logon);
  ASSERT_EQ(Store->GetCurrentLogon(&Size, &Logon), EFI_SUCCESS);
  EXPECT_EQ(Logon.AccessLevel, kAccessLevelAdministrator);
  EXPECT_FALSE(Reported("abcd")) << "no password in any report line";
  EXPECT_FALSE(Reported("boot1"));
}

TEST_F(PlatformTest, StoreVariableHoldsNoPasswordAndOutlivesTheBoot) {
  ASSERT_EQ(Start(kScenario), EFI_SUCCESS);
  auto *Store = Find<PasswordStore>(PasswordStoreGuid);
  PasswordRecord PowerOn{};
  UINTN Size = sizeof(PowerOn), Count = 0;
  ASSERT_EQ(Store->FindRecords(const_cast<CHAR16 *>(u"PowerOnPW"), const_cast<CHAR16 *>(u""), &Size, &PowerOn, &Count),
            EFI_SUCCESS);
  ASSERT_EQ(Store->BeginUpdate(), EFI_SUCCESS);
  ASSERT_EQ(Store->ChangePassword(PowerOn.Handle, kAccountClassBios, const_cast<CHAR16 *>(u"boot1"),
                                  const_cast<CHAR16 *>(u"boot2")),
            EFI_SUCCESS);
  auto Before = F.Variable(kStoreVariableName, kReferencePlatformGuid);
  ASSERT_EQ(Store->EndUpdate(TRUE), EFI_SUCCESS);
  auto After = F.Variable(kStoreVariableName, kReferencePlatformGuid);
  ASSERT_TRUE(After.has_value());
  EXPECT_NE(Before, After) << "the change is written at EndUpdate";
  for (const std::u16string &Secret : std::initializer_list<std::u16string>{u"abcd", u"boot1", u"boot2", u"op1pass"}) {
    const auto *Bytes = reinterpret_cast<const uint8_t *>(Secret.data());
    std::vector<uint8_t> Wide(Bytes, Bytes + Secret.size() * 2);
    EXPECT_EQ(std::search(After->begin(), After->end(), Wide.begin(), Wide.end()), After->end());
  }

  // The next boot of the same image, same record lines: the change is kept.
  gReport.clear();
  ASSERT_EQ(Start(kScenario), EFI_SUCCESS);
  EXPECT_TRUE(Reported("RESULT ref.PasswordStore.Load loaded=TRUE reseeded=FALSE records=3")) << gReport;
  CHAR16 New[] = u"boot2";
  EXPECT_TRUE(Find<PasswordStore>(PasswordStoreGuid)
                  ->VerifyCredential(PowerOn.Handle, kAccountClassBios, kCredentialPassword, New, 10));

  // Other record lines: the store is rebuilt from them.
  gReport.clear();
  ASSERT_EQ(Start("platform admin password=other\n"), EFI_SUCCESS);
  EXPECT_TRUE(Reported("RESULT ref.PasswordStore.Load loaded=TRUE reseeded=TRUE records=1")) << gReport;
}

TEST_F(PlatformTest, EndUpdateWithoutCommitRestores) {
  ASSERT_EQ(Start(kScenario), EFI_SUCCESS);
  auto *Store = Find<PasswordStore>(PasswordStoreGuid);
  ASSERT_EQ(Store->BeginUpdate(), EFI_SUCCESS);
  EXPECT_EQ(Store->BeginUpdate(), EFI_ALREADY_STARTED);
  ASSERT_EQ(Store->DeleteRecord(1), EFI_SUCCESS);
  ASSERT_EQ(Store->EndUpdate(FALSE), EFI_SUCCESS);
  EXPECT_EQ(Store->EndUpdate(TRUE), EFI_NOT_STARTED);
  CHAR16 Typed[] = u"abcd";
  EXPECT_TRUE(Store->VerifyCredential(1, kAccountClassBios, kCredentialPassword, Typed, 8));
}

TEST_F(PlatformTest, OmittedComponentsAndPolicyAnswer) {
  ASSERT_EQ(Start("platform omit MessageBoxService PasswordStore\nplatform policy skip=TRUE\n"), EFI_SUCCESS);
  EXPECT_EQ(F.FindProtocol(PasswordStoreGuid), nullptr);
  EXPECT_NE(F.FindProtocol(DialogServiceGuid), nullptr);
  EXPECT_TRUE(Find<PromptPolicyService>(PromptPolicyServiceGuid)->SkipPasswordPrompts());
  EXPECT_TRUE(Reported("RESULT ref.PromptPolicyService.SkipPasswordPrompts answer=TRUE"));
}

TEST_F(PlatformTest, UniqueBytesComeFromTheRngOrTheProcessor) {
  ASSERT_EQ(Start("platform rng use=FALSE\n"), EFI_SUCCESS);
  UINTN Before = gRngCalls;
  auto *Utility = Find<PlatformUtilityService>(kPlatformUtilityServiceGuid);
  EFI_GUID Uuid[2];
  ASSERT_EQ(Utility->FillUniqueBytes(&Uuid[0], 16), EFI_SUCCESS);
  ASSERT_EQ(Utility->FillUniqueBytes(&Uuid[1], 16), EFI_SUCCESS);
  EXPECT_EQ(gRngCalls, Before) << "the scenario turned EFI_RNG_PROTOCOL off";
  EXPECT_FALSE(GuidEquals(Uuid[0], Uuid[1]));
  EXPECT_EQ(Uuid[0].Data3 >> 12, 4) << "version 4";
  EXPECT_EQ(Uuid[0].Data4[0] & 0xC0, 0x80) << "RFC 4122 variant";
  EXPECT_FALSE(Reported("source=rng"));
}

// The processor's random instruction, called directly: every length is
// filled, whole words and the tail alike, and two fills differ. (Built by a
// compiler free to put the flag's address in the value's register, a wrapper
// without an early-clobber output wrote the flag through the random value.)
TEST(CpuRandomTest, FillsEveryLengthFromTheProcessor) {
  UINT32 Eax = 1, Ebx, Ecx = 0, Edx;
  __asm__ __volatile__("cpuid" : "+a"(Eax), "=b"(Ebx), "+c"(Ecx), "=d"(Edx));
  if ((Ecx & (1u << 30)) == 0) GTEST_SKIP() << "this processor has no RDRAND";
  for (UINTN Size : {1u, 7u, 8u, 9u, 33u}) {
    std::vector<UINT8> First(Size + 8, 0xA5), Second(Size + 8, 0xA5);
    ASSERT_TRUE(CpuRandomFill(First.data(), Size)) << Size;
    ASSERT_TRUE(CpuRandomFill(Second.data(), Size)) << Size;
    // Nothing past the length is written.
    EXPECT_TRUE(std::all_of(First.begin() + Size, First.end(), [](UINT8 B) { return B == 0xA5; })) << Size;
    if (Size >= 8) {
      EXPECT_FALSE(std::equal(First.begin(), First.begin() + Size, Second.begin())) << Size;
    }
  }
}

TEST_F(PlatformTest, LanguageIndexFromPlatformLangOrScenario) {
  F.SetPlatformLang("fr-FR");
  ASSERT_EQ(Start(""), EFI_SUCCESS);
  UINT8 Index = 0;
  auto *Languages = Find<LanguageIndexService>(kLanguageIndexServiceGuid);
  ASSERT_EQ(Languages->GetCurrentLanguageIndex(&Index), EFI_SUCCESS);
  EXPECT_EQ(Index, 4);
  ASSERT_EQ(Start("platform language fail\n"), EFI_SUCCESS);
  EXPECT_EQ(Find<LanguageIndexService>(kLanguageIndexServiceGuid)->GetCurrentLanguageIndex(&Index), EFI_DEVICE_ERROR);
}

// ---- dialogs ------------------------------------------------------------------

class DialogTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    ASSERT_EQ(Start(""), EFI_SUCCESS);
    Dialog = Find<DialogService>(DialogServiceGuid);
    Line.Text = const_cast<CHAR16 *>(u"Enter Password");
    Lines[0] = &Line;
    F1.ScanCode = SCAN_F1;
    F7.ScanCode = SCAN_F7;
    Head.ForwardLink = &F1.Link;
    F1.Link = {&F7.Link, &Head};
    F7.Link = {&Head, &F1.Link};
    Head.BackLink = &F7.Link;
  }

  EFI_STATUS Read(UINT16 Max, LayoutSelector **Layouts = nullptr) {
    Key = {0xFFFF, 0xFFFF};
    return Dialog->ReadPasswordWithKeysAndLayouts(const_cast<CHAR16 *>(u"BIOS Administrator Password"), nullptr,
                                                  Lines, &Head, &Key, TRUE, Max, Layouts, &Length, &Text);
  }
  std::u16string Entered() const { return Text == nullptr ? u"(null)" : std::u16string(Text, Length); }
  void Release() {
    if (Text != nullptr) F.BootServices()->FreePool(Text);
    Text = nullptr;
  }

  DialogService *Dialog = nullptr;
  DialogLine Line{};
  DialogLine *Lines[2] = {nullptr, nullptr};
  LIST_ENTRY Head{};
  HotKeyEntry F1{}, F7{};
  EFI_INPUT_KEY Key{};
  UINT16 Length = 0;
  CHAR16 *Text = nullptr;
};

TEST_F(DialogTest, EnterEndsAMaskedEntry) {
  Type(u"ab\bcd\r");
  ASSERT_EQ(Read(32), EFI_SUCCESS);
  EXPECT_EQ(Entered(), u"acd");
  EXPECT_EQ(Text[Length], 0) << "terminated";
  EXPECT_EQ(Key.ScanCode, 0);
  EXPECT_EQ(Key.UnicodeChar, CHAR_CARRIAGE_RETURN);
  std::u16string Screen = F.ConsoleText();
  EXPECT_NE(Screen.find(u"== BIOS Administrator Password =="), std::u16string::npos);
  EXPECT_NE(Screen.find(u"Enter Password"), std::u16string::npos);
  EXPECT_EQ(Screen.find(u"acd"), std::u16string::npos) << "the echo is masked";
  EXPECT_FALSE(Reported("acd"));
  Release();
}

TEST_F(DialogTest, MaxLengthEscapeAndHotKeys) {
  Type(u"abcdef\r");
  ASSERT_EQ(Read(4), EFI_SUCCESS);
  EXPECT_EQ(Entered(), u"abcd");
  Release();

  Type(u"xy");
  F.PushKey({SCAN_ESC, 0});
  EXPECT_EQ(Read(32), EFI_ABORTED);
  EXPECT_EQ(Text, nullptr);

  Type(u"pq");
  F.PushKey({SCAN_F7, 0});
  ASSERT_EQ(Read(32), EFI_SUCCESS);
  EXPECT_EQ(Key.ScanCode, SCAN_F7);
  EXPECT_EQ(Key.UnicodeChar, 0);
  EXPECT_EQ(Entered(), u"pq");
  Release();

  F.PushKey({0x0E /* F4, no selector here */, 0});
  F.PushKey({SCAN_F2, 0});  // not a hot key of this dialog
  Type(u"z\r");
  ASSERT_EQ(Read(32), EFI_SUCCESS);
  EXPECT_EQ(Entered(), u"z");
  Release();
}

TEST_F(DialogTest, F4PicksTheNextLayoutAndTypingFollowsIt) {
  EFI_GUID Us = kReferenceLayouts[0].Id, De = kReferenceLayouts[1].Id;
  LayoutChoice ChoiceUs{const_cast<CHAR16 *>(u"US English"), &Us}, ChoiceDe{const_cast<CHAR16 *>(u"German"), &De};
  LayoutChoice *Choices[] = {&ChoiceUs, &ChoiceDe, nullptr};
  static std::vector<EFI_GUID> Chosen;
  Chosen.clear();
  LayoutSelector Selector{const_cast<CHAR16 *>(u"Keyboard Layout"), Choices, 0,
                          [](EFI_GUID *Id) -> EFI_STATUS {
                            Chosen.push_back(*Id);
                            return static_cast<KeyboardService *>(host::HostFirmware::Current().FindProtocol(KeyboardServiceGuid))
                                ->SetLayout(Id);
                          }};
  LayoutSelector *Layouts[] = {&Selector, nullptr};
  F.PushKey({0x0E, 0});
  Type(u"yz\r");
  ASSERT_EQ(Read(32, Layouts), EFI_SUCCESS);
  ASSERT_EQ(Chosen.size(), 1u);
  EXPECT_TRUE(GuidEquals(Chosen[0], De));
  EXPECT_EQ(Entered(), u"zy") << "German swaps y and z";
  EXPECT_NE(F.ConsoleText().find(u"[Keyboard Layout: German]"), std::u16string::npos);
  Release();
  ASSERT_EQ(Find<KeyboardService>(KeyboardServiceGuid)->ApplySystemLayout(), EFI_SUCCESS);
  Type(u"yz\r");
  ASSERT_EQ(Read(32, Layouts), EFI_SUCCESS);
  EXPECT_EQ(Entered(), u"yz") << "the system layout is back";
  Release();
}

TEST_F(DialogTest, SelectItemByArrowsOrDigit) {
  DialogItem A{const_cast<CHAR16 *>(u"BIOS Administrator"), 0}, B{const_cast<CHAR16 *>(u"LAB\\op1"), 1},
      C{const_cast<CHAR16 *>(u"POST Power-On Password"), 2};
  DialogItem *Items[] = {&A, &B, &C, nullptr};
  UINTN Selected = ~0ULL;
  F.PushKey({SCAN_DOWN, 0});
  F.PushKey({SCAN_DOWN, 0});
  F.PushKey({SCAN_UP, 0});
  Type(u"\r");
  ASSERT_EQ(Dialog->SelectItem(nullptr, nullptr, Lines, Items, 0, TRUE, FALSE, 0, &Selected, FALSE, FALSE, FALSE),
            EFI_SUCCESS);
  EXPECT_EQ(Selected, 1u);
  Type(u"3\r");
  ASSERT_EQ(Dialog->SelectItem(nullptr, nullptr, Lines, Items, 0, TRUE, FALSE, 0, &Selected, FALSE, FALSE, FALSE),
            EFI_SUCCESS);
  EXPECT_EQ(Selected, 2u);
  F.PushKey({SCAN_ESC, 0});
  EXPECT_EQ(Dialog->SelectItem(nullptr, nullptr, Lines, Items, 0, TRUE, FALSE, 0, &Selected, FALSE, FALSE, FALSE),
            EFI_ABORTED);
  EXPECT_EQ(Selected, 2u);
  EXPECT_NE(F.ConsoleText().find(u"LAB\\op1"), std::u16string::npos);
}

// The image's builder stores the platform's PCD values in RefPlatformPcd;
// the scenario's own lines win over them, and a variable that is not whole
// entries is not applied at all.
TEST_F(PlatformTest, TheImagesStoredPcdValuesAreServedUnderTheScenarioLines) {
  auto Entries = [](std::initializer_list<std::pair<uint32_t, uint64_t>> Pairs) {
    std::vector<uint8_t> Out;
    for (auto [Token, Value] : Pairs) {
      StoredPcdPreset Entry{Token, 0, Value};
      const auto *Bytes = reinterpret_cast<const uint8_t *>(&Entry);
      Out.insert(Out.end(), Bytes, Bytes + sizeof(Entry));
    }
    return Out;
  };
  auto Value = [](UINTN Token) { return PcdShadowFind(nullptr, Token)->Value; };
  F.PutVariable(kStoredPcdVariableName, kReferencePlatformGuid, Entries({{58, 0x1234}, {298, 1}, {999, 5}}));
  ASSERT_EQ(Start(""), EFI_SUCCESS);
  EXPECT_EQ(Value(58), 0x1234u);
  EXPECT_EQ(Value(298), 1u);
  EXPECT_TRUE(Reported("RESULT ref.Pcd.StoredPresets applied=2 status=EFI_SUCCESS")) << gReport;

  ASSERT_EQ(Start("platform pcd token=58 value=0xBEE\n"), EFI_SUCCESS);
  EXPECT_EQ(Value(58), 0xBEEu);
  EXPECT_EQ(Value(298), 1u);

  std::vector<uint8_t> Torn = Entries({{58, 0x1234}, {298, 1}});
  Torn.pop_back();
  F.PutVariable(kStoredPcdVariableName, kReferencePlatformGuid, Torn);
  ASSERT_EQ(Start(""), EFI_SUCCESS);
  EXPECT_EQ(Value(58), 0u);
  EXPECT_EQ(Value(298), 0u);
}

}  // namespace

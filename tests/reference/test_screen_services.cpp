// The reference platform's components of the power-on authentication
// screens in the simulated firmware: the account policy's answer, the
// simulated fingerprint sensor (swipes, slots, pictures, keys handed to the
// screen) and the console text prompt.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "contracts/AccountPolicyService.h"
#include "contracts/FingerprintService.h"
#include "contracts/TextPromptService.h"
#include "platform/host/HostFirmware.h"
#include "platform/qemu/reference/PasswordStoreService.h"
#include "platform/qemu/reference/ReferencePlatform.h"
#include "platform/qemu/report/RefReport.h"
#include "support/Globals.h"

namespace {

std::string gReport;
VOID CaptureReport(const CHAR8 *Text, UINTN Length) { gReport.append(Text, Length); }

class ScreenServices : public testing::Test {
 protected:
  void SetUp() override {
    gReport.clear();
    gReportSink = CaptureReport;
  }
  void TearDown() override {
    gReportSink = nullptr;
    EXPECT_TRUE(F.Errors().empty());
  }
  EFI_STATUS Start(const std::string &Scenario) {
    InitializeSupportLibrary(F.CreateImageHandle(nullptr, nullptr, nullptr), F.SystemTable(), &kReferencePlatformGuid);
    std::string Text = "platform omit Pcd\nplatform rng use=FALSE\n" + Scenario;
    return StartReferencePlatform(Text.data(), Text.size());
  }
  template <class T> T *Find(const EFI_GUID &Guid) { return static_cast<T *>(F.FindProtocol(Guid)); }

  host::HostFirmware F;
};

// ---- AccountPolicyService --------------------------------------------------

struct PolicyCase {
  const char *Scenario;
  EFI_STATUS  Status;
  UINT8       UsersEnabled;
};

class AccountPolicyTest : public ScreenServices, public testing::WithParamInterface<PolicyCase> {};

TEST_P(AccountPolicyTest, AnswersAsTheScenarioSaysAndKeepsTheOtherBytes) {
  ASSERT_EQ(Start(GetParam().Scenario), EFI_SUCCESS);
  auto *Service = Find<AccountPolicyService>(AccountPolicyServiceGuid);
  ASSERT_NE(Service, nullptr);
  AccountPolicy Policy = {0xA5, 0x77, 0xA5, 0xA5};
  EXPECT_EQ(Service->GetAccountPolicy(&Policy), GetParam().Status);
  EXPECT_EQ(Policy.UsersEnabled, GetParam().UsersEnabled);
  EXPECT_EQ(Policy.Reserved0, 0xA5);
  EXPECT_EQ(Policy.Reserved2, 0xA5);
  EXPECT_EQ(Policy.Reserved3, 0xA5);
}

INSTANTIATE_TEST_SUITE_P(Cases, AccountPolicyTest,
                         testing::Values(PolicyCase{"", EFI_SUCCESS, 0},
                                         PolicyCase{"platform accounts users=TRUE\n", EFI_SUCCESS, 1},
                                         PolicyCase{"platform accounts users=FALSE\n", EFI_SUCCESS, 0},
                                         PolicyCase{"platform accounts fail\n", EFI_DEVICE_ERROR, 0x77}));

// ---- FingerprintService and TextPromptService ------------------------------

// What the progress callback of a test saw, and what it answers.
struct ProgressLog {
  std::vector<UINT8> Codes;
  std::vector<UINT32> PictureSizes;  // BMP file size of each picture passed (0: none)
  bool DrawOnScreen = false;         // pass every report on to TextPromptService
  EFI_STATUS LastShow = EFI_NOT_STARTED;
} gProgress;

TextPromptService *gPrompt;
PromptChoice gChoices[2];
PromptChoice *gChoicePointers[3];
DialogLine gLine;
DialogLine *gLines[2];
UINT16 gPromptState;
UINT64 gSelection;
BOOLEAN gSelectable;

EFI_STATUS ShowScreen() {
  return gPrompt->Show(const_cast<CHAR16 *>(u"Power-On Authentication"), nullptr, nullptr, gChoicePointers, gLines,
                       &gPromptState, &gSelection, gSelectable);
}

// Takes the picture over as the driver does: checks it is a BMP file and
// releases it.
EFI_STATUS EFIAPI OnProgress(UINT8 Code, VOID *Picture, UINTN, UINTN) {
  gProgress.Codes.push_back(Code);
  UINT32 Size = 0;
  if (Picture != nullptr) {
    const auto *Bytes = static_cast<const UINT8 *>(Picture);
    if (Bytes[0] == 'B' && Bytes[1] == 'M') std::memcpy(&Size, Bytes + 2, sizeof(Size));
    gBS->FreePool(Picture);
  }
  gProgress.PictureSizes.push_back(Size);
  if (!gProgress.DrawOnScreen) return EFI_SUCCESS;
  gProgress.LastShow = ShowScreen();
  return gProgress.LastShow == EFI_SUCCESS ? EFI_ABORTED : EFI_SUCCESS;
}

class Sensor : public ScreenServices {
 protected:
  void SetUp() override {
    ScreenServices::SetUp();
    gProgress = ProgressLog{};
    ASSERT_EQ(Start("platform user name=op1 qualifier=LAB password=op1pass finger=op1-index\n"
                    "platform user name=op2 qualifier=LAB password=op2pass\n"
                    "platform user name=op3 qualifier=LAB finger=op3-thumb\n"),
              EFI_SUCCESS);
    Service = Find<FingerprintService>(FingerprintServiceGuid);
    gPrompt = Find<TextPromptService>(TextPromptServiceGuid);
    ASSERT_NE(Service, nullptr);
    ASSERT_NE(gPrompt, nullptr);
    gChoices[0] = {const_cast<CHAR16 *>(u"Password"), 0, 255, 255, 0, 0};
    gChoices[1] = {const_cast<CHAR16 *>(u"Fingerprint"), 1, 255, 255, 0, 0};
    gChoicePointers[0] = &gChoices[0];
    gChoicePointers[1] = &gChoices[1];
    gChoicePointers[2] = nullptr;
    gLine.Text = const_cast<CHAR16 *>(u"Swipe your finger");
    gLines[0] = &gLine;
    gLines[1] = nullptr;
    gPromptState = 0;
    gSelection = 0;
    gSelectable = TRUE;
  }
  void TearDown() override {
    ReleaseSlots();
    ScreenServices::TearDown();
  }

  EFI_STATUS Capture() {
    return Service->Capture(0, 0, &State, &Taken, &TakenSize, &Count, &Candidates, &Second, OnProgress, 0, 0);
  }
  void Type(const std::u16string &Keys) {
    for (char16_t C : Keys) F.PushKey({0, C});
  }
  void ReleaseSlots() {
    for (VOID **Slot : {&Taken, &Candidates, &Second}) {
      if (*Slot != nullptr) F.BootServices()->FreePool(*Slot);
      *Slot = nullptr;
    }
  }
  static std::vector<UINT8> TemplateOf(const char *Label) {
    std::vector<UINT8> Template(kFingerprintTemplateBytes);
    SimulatedFingerprintTemplate(Label, Template.data());
    return Template;
  }
  std::vector<UINT8> CapturedTemplate() const {
    const auto *Bytes = static_cast<const UINT8 *>(Taken);
    return std::vector<UINT8>(Bytes, Bytes + kFingerprintTemplateBytes);
  }

  FingerprintService *Service = nullptr;
  UINT16 State = kCaptureStatePreset;
  VOID *Taken = nullptr;
  UINT32 TakenSize = 0;
  UINT16 Count = 0;
  VOID *Candidates = nullptr;
  VOID *Second = nullptr;
};

TEST_F(Sensor, ASwipeGivesTheFingersTemplateWhichTheStoreIdentifies) {
  // Key 2: the second record with an enrolled finger (op3; op2 has none).
  Type(u"2");
  ASSERT_EQ(Capture(), EFI_SUCCESS);
  EXPECT_EQ(State, kCaptureTaken);
  ASSERT_NE(Taken, nullptr);
  EXPECT_EQ(CapturedTemplate(), TemplateOf("op3-thumb"));
  ASSERT_EQ(Count, 1);
  EXPECT_EQ(std::memcmp(Candidates, Taken, kFingerprintTemplateBytes), 0);
  UINT64 Handle = 0;
  ASSERT_EQ(StoreIdentifyRecord(ReferenceRecordStore(), kAccountClassUser, kCredentialFingerprint, Candidates,
                                Count * kCandidateEntrySize, &Handle),
            EFI_SUCCESS);
  EXPECT_EQ(Handle, 3u);
  EXPECT_TRUE(StoreVerify(ReferenceRecordStore(), 3, kAccountClassUser, kCredentialFingerprint, Taken, TakenSize, FALSE));
  EXPECT_FALSE(StoreVerify(ReferenceRecordStore(), 1, kAccountClassUser, kCredentialFingerprint, Taken, TakenSize, FALSE));
  // "Swipe your finger", then the swipe's report with its picture.
  EXPECT_EQ(gProgress.Codes, (std::vector<UINT8>{0, 4}));
  EXPECT_EQ(gProgress.PictureSizes, (std::vector<UINT32>{0, 54 + 144 * 48}));
}

TEST_F(Sensor, ALaterSwipeReplacesAndWipesWhatTheSlotsHeld) {
  Type(u"1");
  ASSERT_EQ(Capture(), EFI_SUCCESS);
  EXPECT_EQ(CapturedTemplate(), TemplateOf("op1-index"));
  const std::vector<VOID *> Before = {Taken, Candidates, Second};

  // An unreadable swipe reports and capturing goes on; 9 is nobody's finger,
  // as is a position without an enrolled finger.
  for (const char16_t *Keys : {u"f9", u"7"}) {
    const uint64_t Mark = F.PoolMark();
    Type(Keys);
    ASSERT_EQ(Capture(), EFI_SUCCESS);
    EXPECT_EQ(State, kCaptureTaken);
    EXPECT_NE(CapturedTemplate(), TemplateOf("op1-index"));
    UINT64 Handle = 0;
    EXPECT_EQ(StoreIdentifyRecord(ReferenceRecordStore(), kAccountClassUser, kCredentialFingerprint, Candidates,
                                  Count * kCandidateEntrySize, &Handle),
              EFI_NOT_FOUND);
    // Only the new results (and no picture: the callback took it) are left.
    EXPECT_EQ(F.LiveBlocksSince(Mark).size(), 3u);
  }
  for (VOID *Old : Before) {
    auto Block = F.BlockAt(Old);
    ASSERT_TRUE(Block.has_value());
    EXPECT_TRUE(Block->Freed);
    EXPECT_TRUE(Block->AllZeroAtFree);
  }
  EXPECT_EQ(gProgress.Codes, (std::vector<UINT8>{0, 4, 0, 13, 4, 0, 4}));
}

TEST_F(Sensor, ACaptureWithoutASwipeLeavesNoCaptureToMatch) {
  Type(u"1");
  ASSERT_EQ(Capture(), EFI_SUCCESS);
  ASSERT_EQ(State, kCaptureTaken);
  // Nobody touches the keyboard: the capture gives up after its wait, and
  // the swipe of the pass before is not offered again.
  EXPECT_EQ(Capture(), EFI_TIMEOUT);
  EXPECT_EQ(State, kCaptureStatePreset);
  EXPECT_GE(F.StalledMicroseconds(), 290ull * 1000 * 1000);
}

TEST_F(Sensor, OtherKeysGoToTheScreenWhichTakesAChoice) {
  gProgress.DrawOnScreen = true;
  F.PushKey({SCAN_DOWN, 0});
  Type(u"\r");
  ASSERT_EQ(Capture(), EFI_SUCCESS);
  EXPECT_EQ(State, kCaptureChoiceMade);
  EXPECT_EQ(gProgress.LastShow, EFI_SUCCESS);
  EXPECT_EQ(gSelection, 1u);
  EXPECT_EQ(Taken, nullptr) << "no capture without a swipe";
  std::u16string Screen = F.ConsoleText();
  EXPECT_NE(Screen.find(u"== Power-On Authentication ==\r\nSwipe your finger\r\n  Password\r\n> Fingerprint\r\n"),
            std::u16string::npos)
      << std::string(Screen.begin(), Screen.end());
}

TEST_F(Sensor, EscapeEndsTheCaptureAndTheScreenStaysLeftUntilTheNextCapture) {
  gProgress.DrawOnScreen = true;
  F.PushKey({SCAN_ESC, 0});
  ASSERT_EQ(Capture(), EFI_SUCCESS);
  EXPECT_EQ(State, 6);
  EXPECT_EQ(gProgress.LastShow, EFI_ABORTED);
  // The caller draws once more (its verdict) before it looks at the answer.
  EXPECT_EQ(ShowScreen(), EFI_ABORTED);

  // A new capture shows the screen again; Enter on a screen without choices
  // decides nothing, and a swipe ends the capture.
  gSelectable = FALSE;
  Type(u"\r9");
  ASSERT_EQ(Capture(), EFI_SUCCESS);
  EXPECT_EQ(State, kCaptureTaken);
  EXPECT_EQ(gProgress.LastShow, EFI_NOT_READY);
}

}  // namespace

#include "GuardsFixture.h"
#include "auth/base/PromptGuards.h"
#include "contracts/VendorGuids.h"

namespace {

using Alert = host::AudioAlertDouble::Alert;
constexpr char16_t kSetting[] = u"Brell_AudioAlert";

class AudioAlertTest : public GuardsTest {
 protected:
  void PutSetting(const std::vector<uint8_t> &Bytes) { Firmware.PutVariable(kSetting, SettingsVariableGuid, Bytes); }
};

struct SettingCase {
  const char *Name;
  std::vector<uint8_t> Bytes;
  bool Sounds;
};
void PrintTo(const SettingCase &C, std::ostream *Out) { *Out << C.Name; }

class AudioAlertSettingTest : public AudioAlertTest, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(AudioAlertSettingTest, AlertsSoundOnlyWhenBothBytesAreSet) {
  PutSetting(GetParam().Bytes);
  Alerts.Install(Firmware);
  SoundAudioAlert(FALSE);
  SoundAudioAlert(TRUE);
  std::vector<Alert> Expected;
  if (GetParam().Sounds) Expected = {Alert::Failure, Alert::Success};
  EXPECT_EQ(Alerts.Calls(), Expected);
}

INSTANTIATE_TEST_SUITE_P(Settings, AudioAlertSettingTest,
                         ::testing::Values(SettingCase{"Off", {0, 0}, false}, SettingCase{"FirstOnly", {1, 0}, false},
                                           SettingCase{"SecondOnly", {0, 1}, false}, SettingCase{"On", {1, 1}, true},
                                           SettingCase{"AnyNonZero", {0x80, 0x02}, true},
                                           SettingCase{"LongerVariable", {1, 1, 0, 0, 0}, true},
                                           // Shorter than two bytes: nothing beyond the variable is read.
                                           SettingCase{"OneByte", {1}, false}, SettingCase{"Empty", {}, false}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(AudioAlertTest, WithoutTheServiceTheSettingIsNeverRead) {
  PutSetting({1, 1});
  VariableReadSpy Reads(Firmware.RuntimeServices());
  EXPECT_EQ(LoadAudioAlertSetting(), EFI_NOT_FOUND);
  SoundAudioAlert(TRUE);
  SoundAudioAlert(FALSE);
  EXPECT_EQ(Reads.CallsFor(kSetting), 0u);
  EXPECT_EQ(gPromptCaches.AudioAlertSetting, nullptr);
  EXPECT_EQ(LiveBlocks(), 0u);
  // Each call looked for the service again.
  EXPECT_EQ(Firmware.LocateCount(AudioAlertServiceGuid), 3u);

  Alerts.Install(Firmware);
  SoundAudioAlert(TRUE);
  EXPECT_EQ(Alerts.Calls(), std::vector<Alert>{Alert::Success});
}

TEST_F(AudioAlertTest, AbsentSettingIsReadAgainUntilItExistsThenKept) {
  Alerts.Install(Firmware);
  VariableReadSpy Reads(Firmware.RuntimeServices());
  SoundAudioAlert(FALSE);
  EXPECT_TRUE(Alerts.Calls().empty());
  EXPECT_EQ(gPromptCaches.AudioAlertSetting, nullptr);
  size_t AfterFirst = Reads.CallsFor(kSetting);
  EXPECT_GT(AfterFirst, 0u);

  PutSetting({1, 1});
  SoundAudioAlert(FALSE);
  EXPECT_EQ(Alerts.Calls(), std::vector<Alert>{Alert::Failure});
  size_t AfterRead = Reads.CallsFor(kSetting);
  EXPECT_GT(AfterRead, AfterFirst);

  // Kept for the driver's life: a later change of the variable is not seen.
  PutSetting({0, 0});
  SoundAudioAlert(TRUE);
  EXPECT_EQ(Alerts.Calls(), (std::vector<Alert>{Alert::Failure, Alert::Success}));
  EXPECT_EQ(Reads.CallsFor(kSetting), AfterRead);
  EXPECT_EQ(Firmware.LocateCount(AudioAlertServiceGuid), 1u);
  EXPECT_EQ(LiveBlocks(), 1u);  // the cached setting
}

TEST_F(AudioAlertTest, FailedReadIsReportedAndRetried) {
  Alerts.Install(Firmware);
  PutSetting({1, 1});
  Firmware.FailVariableRead(kSetting, EFI_DEVICE_ERROR);
  EXPECT_EQ(LoadAudioAlertSetting(), EFI_DEVICE_ERROR);
  EXPECT_EQ(gPromptCaches.AudioAlertSetting, nullptr);
  EXPECT_EQ(LiveBlocks(), 0u);

  Firmware.FailVariableRead(kSetting, EFI_SUCCESS);
  EXPECT_EQ(LoadAudioAlertSetting(), EFI_SUCCESS);
  ASSERT_NE(gPromptCaches.AudioAlertSetting, nullptr);
  EXPECT_EQ(gPromptCaches.AudioAlertSettingSize, 2u);
  EXPECT_EQ(LoadAudioAlertSetting(), EFI_SUCCESS);
}

TEST_F(AudioAlertTest, ExhaustedPoolLeavesTheCacheEmpty) {
  Alerts.Install(Firmware);
  PutSetting({1, 1});
  Firmware.FailNthAllocation(1);
  EXPECT_EQ(LoadAudioAlertSetting(), EFI_OUT_OF_RESOURCES);
  SoundAudioAlert(TRUE);
  EXPECT_EQ(Alerts.Calls(), std::vector<Alert>{Alert::Success});
}

}  // namespace

#include "GuardsFixture.h"
#include "auth/base/PromptGuards.h"

namespace {

using PromptGuardsTest = GuardsTest;

TEST_F(PromptGuardsTest, WithoutPolicyServiceThePromptIsNotWaived) {
  EXPECT_EQ(IsPromptBypassed(), FALSE);
  // A located but null interface is no service either.
  EFI_HANDLE Empty = Firmware.InstallProtocol(PromptPolicyServiceGuid, nullptr);
  EXPECT_EQ(IsPromptBypassed(), FALSE);
  Firmware.UninstallProtocol(Empty, PromptPolicyServiceGuid);
}

TEST_F(PromptGuardsTest, PolicyAnswerIsReturnedAndAskedEveryTime) {
  Policy.Install(Firmware);
  for (BOOLEAN Answer : {BOOLEAN(TRUE), BOOLEAN(FALSE), BOOLEAN(TRUE)}) {
    Policy.SetAnswer(Answer);
    EXPECT_EQ(IsPromptBypassed(), Answer);
  }
  EXPECT_EQ(Policy.Calls(), 3u);
  EXPECT_EQ(Firmware.LocateCount(PromptPolicyServiceGuid), 3u);
}

TEST_F(PromptGuardsTest, PolicyIsNotCached) {
  Policy.SetAnswer(TRUE);
  EXPECT_EQ(IsPromptBypassed(), FALSE);
  EFI_HANDLE Handle = Policy.Install(Firmware);
  EXPECT_EQ(IsPromptBypassed(), TRUE);
  Firmware.UninstallProtocol(Handle, PromptPolicyServiceGuid);
  EXPECT_EQ(IsPromptBypassed(), FALSE);
}

TEST_F(PromptGuardsTest, NotificationsCarryTheCallerIdAddress) {
  Notify.Install(Firmware);
  NotifyPromptStart();
  NotifyPromptEnd();
  auto Calls = Notify.Calls();
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_TRUE(Calls[0].Started);
  EXPECT_FALSE(Calls[1].Started);
  for (const auto &C : Calls) {
    EXPECT_EQ(C.Address, &CALLER_ID_GUID);
    EXPECT_TRUE(GuidEquals(C.CallerId, CALLER_ID_GUID));
  }
}

TEST_F(PromptGuardsTest, AbsentNotifierIsLookedForAtEveryCallThenKept) {
  NotifyPromptStart();
  NotifyPromptEnd();
  EXPECT_EQ(Firmware.LocateCount(PromptNotifyServiceGuid), 2u);

  EFI_HANDLE Handle = Notify.Install(Firmware);
  NotifyPromptStart();
  EXPECT_EQ(Firmware.LocateCount(PromptNotifyServiceGuid), 3u);
  // Once found it is kept: no lookup for the end, nor after it is gone.
  Firmware.UninstallProtocol(Handle, PromptNotifyServiceGuid);
  NotifyPromptEnd();
  EXPECT_EQ(Firmware.LocateCount(PromptNotifyServiceGuid), 3u);
  ASSERT_EQ(Notify.Calls().size(), 2u);
  EXPECT_TRUE(Notify.Calls()[0].Started);
  EXPECT_FALSE(Notify.Calls()[1].Started);
}

}  // namespace

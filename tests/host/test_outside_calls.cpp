// The ledger of outside calls: the Nth call of one operation fails once,
// fails from there on, answers a warning without its work or after it; value
// and VOID operations fail by answering nothing; the budget ends a run that
// keeps calling.
#include "platform/host/OutsideCalls.h"

#include "platform/host/RunTrap.h"
#include "platform/host/doubles/KeyboardServiceDouble.h"
#include "platform/host/doubles/PromptServiceDoubles.h"
#include "tests/host/FirmwareFixture.h"

namespace host {
namespace {

using ::testing::ElementsAreArray;

// Not all zero, so a layout that was written can be told from a cleared one.
constexpr EFI_GUID kActive = {0x51000002, 0x2, 0x2, {2, 2, 2, 2, 2, 2, 2, 2}};

class OutsideCallsTest : public FirmwareTest {
 protected:
  // The ledger outlives a single test, so a plan or budget left in it would hit the next one. It
  // is reset first so that the base class does not tear down under this test's plan.
  void TearDown() override {
    OutsideCalls::Ledger().Reset();
    FirmwareTest::TearDown();
  }
  OutsideCalls &Ledger = OutsideCalls::Ledger();
};

TEST_F(OutsideCallsTest, TheSecondCallOfAnOperationFailsOrWarnsAsPlanned) {
  struct Case {
    FaultMode Mode;
    std::vector<EFI_STATUS> Answers;  // of four calls
    // A call that fails or warns without its work never gets to the double. FailFromThereOn lets
    // only call 1 through, FailOnce and WarnOnce lose just call 2, and DoneWithWarning lets all
    // four through.
    size_t CallsDone;                 // what the component itself saw
    bool SecondWritten;               // the second call wrote its output
  } Cases[] = {
      {FaultMode::FailOnce, {EFI_SUCCESS, EFI_DEVICE_ERROR, EFI_SUCCESS, EFI_SUCCESS}, 3, false},
      {FaultMode::FailFromThereOn, {EFI_SUCCESS, EFI_DEVICE_ERROR, EFI_DEVICE_ERROR, EFI_DEVICE_ERROR}, 1, false},
      {FaultMode::WarnOnce, {EFI_SUCCESS, EFI_WARN_STALE_DATA, EFI_SUCCESS, EFI_SUCCESS}, 3, false},
      {FaultMode::DoneWithWarning, {EFI_SUCCESS, EFI_WARN_STALE_DATA, EFI_SUCCESS, EFI_SUCCESS}, 4, true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(FaultModeName(C.Mode));
    KeyboardServiceDouble Keyboard(kActive);
    Keyboard.Install(F);
    // Comes after Install so that calls made while installing do not count, and before Plan so
    // that the plan stays.
    Ledger.Reset();
    Ledger.Plan({"KeyboardService.GetLayout", 2, C.Mode});
    std::vector<EFI_STATUS> Answers;
    bool SecondWritten = false;
    for (int Call = 1; Call <= 4; ++Call) {
      // Cleared for each call, or the layout from call 1 would pass for output of call 2.
      EFI_GUID Layout{};
      Answers.push_back(Keyboard.Table().GetLayout(&Layout));
      if (Call == 2) SecondWritten = GuidEquals(Layout, kActive);
    }
    EXPECT_THAT(Answers, ElementsAreArray(C.Answers));
    EXPECT_EQ(Keyboard.Calls().size(), C.CallsDone);
    EXPECT_EQ(SecondWritten, C.SecondWritten);
    EXPECT_TRUE(Ledger.FaultApplied());
    // The ledger counts calls made, including those the double never saw.
    EXPECT_EQ(Ledger.Operations().at("KeyboardService.GetLayout").Calls, 4u);
  }
}

TEST_F(OutsideCallsTest, ValueAndVoidOperationsFailByAnsweringNothingAndNeverWarn) {
  PromptPolicyDouble Waiver(TRUE);
  AudioAlertDouble Alerts;
  Ledger.Reset();
  Ledger.Plan({"PromptPolicyService.SkipPasswordPrompts", 1, FaultMode::FailOnce});
  // The waiver is set to TRUE, so FALSE can only come from the fault.
  EXPECT_EQ(Waiver.Table().SkipPasswordPrompts(), FALSE);
  EXPECT_EQ(Waiver.Table().SkipPasswordPrompts(), TRUE);
  EXPECT_EQ(Waiver.Calls(), 1u);

  // Calls are counted from the reset, not from the plan: two were made above, so 3 is the next
  // one.
  Ledger.Plan({"PromptPolicyService.SkipPasswordPrompts", 3, FaultMode::WarnOnce});
  EXPECT_EQ(Waiver.Table().SkipPasswordPrompts(), TRUE);
  // The first plan did apply its fault, so this also shows that a new plan starts the flag over.
  EXPECT_FALSE(Ledger.FaultApplied()) << "a warning means nothing to a BOOLEAN answer";

  // Each operation has its own count, so this is call 1 whatever was called before.
  Ledger.Plan({"AudioAlertService.AlertFailure", 1, FaultMode::FailOnce});
  Alerts.Table().AlertFailure();
  Alerts.Table().AlertFailure();
  EXPECT_EQ(Alerts.Calls().size(), 1u);

  const auto &Ops = Ledger.Operations();
  EXPECT_EQ(Ops.at("PromptPolicyService.SkipPasswordPrompts").Kind, Answering::Value);
  EXPECT_EQ(Ops.at("AudioAlertService.AlertFailure").Kind, Answering::Nothing);
}

TEST_F(OutsideCallsTest, TheFirmwaresOwnServicesAreOnTheLedger) {
  F.PutVariable(u"Data", EFI_GLOBAL_VARIABLE_GUID, {1, 2, 3});
  Ledger.Reset();
  // The last field chooses the error; the plans without it answered EFI_DEVICE_ERROR.
  Ledger.Plan({"RuntimeServices.GetVariable", 1, FaultMode::FailOnce, EFI_NOT_READY});
  uint8_t Buffer[8] = {};
  UINTN Size = sizeof(Buffer);
  EXPECT_EQ(RT->GetVariable(u"Data", &EFI_GLOBAL_VARIABLE_GUID, nullptr, &Size, Buffer), EFI_NOT_READY);
  EXPECT_EQ(Size, sizeof(Buffer)) << "a failed call writes nothing";
  EXPECT_EQ(RT->GetVariable(u"Data", &EFI_GLOBAL_VARIABLE_GUID, nullptr, &Size, Buffer), EFI_SUCCESS);

  Ledger.Plan({"BootServices.InstallMultipleProtocolInterfaces", 1, FaultMode::WarnOnce});
  EFI_HANDLE Handle = nullptr;
  // A warning is not an error to EFI_ERROR, so a caller that checks only that would go on without
  // its protocol.
  EXPECT_EQ(BS->InstallMultipleProtocolInterfaces(&Handle, &kActive, nullptr, nullptr), EFI_WARN_STALE_DATA);
  EXPECT_TRUE(F.HandlesWith(kActive).empty()) << "a warning without the work installs nothing";

  EXPECT_EQ(Ledger.Operations().at("RuntimeServices.GetVariable").Calls, 2u);
  // Two GetVariable calls and one install; the fixture's own HandlesWith is not counted.
  EXPECT_EQ(Ledger.Total(), 3u);
}

TEST_F(OutsideCallsTest, TheBudgetEndsARunThatKeepsCalling) {
  KeyboardServiceDouble Keyboard(kActive);
  Keyboard.Install(F);
  Ledger.Reset();
  // Calls 1 to 50 go through. Call 51 is counted, finds the budget spent and runs the handler
  // before the double is reached, hence 51 in total but 50 in the double.
  Ledger.SetBudget(50, [] { AbandonRun(); });
  KeyboardService &Table = Keyboard.Table();
  const RunEnd End = RunToEnd([&Table] {
    // The double keeps answering success, so only the abandoned run ends this loop.
    while (Table.ApplySystemLayout() == EFI_SUCCESS) {
    }
  });
  EXPECT_EQ(End, RunEnd::Abandoned);
  EXPECT_TRUE(Ledger.BudgetSpent());
  EXPECT_EQ(Ledger.Total(), 51u);
  EXPECT_EQ(Keyboard.Calls().size(), 50u);
}

}  // namespace
}  // namespace host

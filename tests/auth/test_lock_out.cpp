// The lock-out: the platform flag, the "System Locked" message, the platform
// component's notice and the final halt, with every block released before it.
#include "auth/LockOut.h"
#include "contracts/PcdTokens.h"
#include "platform/host/doubles/DialogServiceDouble.h"
#include "platform/host/doubles/HaltTrap.h"
#include "platform/host/doubles/LockOutServiceDouble.h"
#include "platform/host/doubles/PcdDouble.h"
#include "tests/auth/AuthFixture.h"

using host::DialogCall;
using host::DialogOp;
using host::DialogServiceDouble;
using host::LockOutServiceDouble;
using host::PcdDouble;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The defaults describe a complete platform, so a case names fields only up to the one it switches
// off: {"no dialog service", true, false} still has Component and Strings true and FailAllocation
// 0. The cases are filled by position, so a new field belongs at the end.
struct LockOutCase {
  const char *Name;
  bool Pcd = true;
  bool Dialog = true;
  bool Component = true;
  bool Strings = true;         // the string package registered at start-up
  uint64_t FailAllocation = 0; // the Nth allocation of the lock-out fails
};

std::ostream &operator<<(std::ostream &Out, const LockOutCase &C) { return Out << C.Name; }

// The platform as a case describes it.
class LockOutFixture : public AuthTest {
 protected:
  virtual LockOutCase Platform() const { return {"everything present"}; }
  void BeforeStart() override {
    if (!Platform().Strings) Firmware.FailNextNewPackageList(EFI_OUT_OF_RESOURCES);
  }
  void SetUp() override {
    AuthTest::SetUp();
    Firmware.SetPlatformLang("en-US");
    Pcd.DefineBool(&AuthenticationActiveTokenSpaceGuid, kPcdAuthenticationActive, false);
    if (Platform().Pcd) Pcd.InstallPi(Firmware);
    if (Platform().Dialog) Dialog.Install(Firmware);
    if (Platform().Component) Component.Install(Firmware);
    MarkPool();
  }
  void TearDown() override {
    EXPECT_THAT(Dialog.Errors(), IsEmpty());
    EXPECT_THAT(Component.Errors(), IsEmpty());
    AuthTest::TearDown();
  }

  bool Flagged() const {
    return Pcd.Integer(&AuthenticationActiveTokenSpaceGuid, kPcdAuthenticationActive).value_or(0) != 0;
  }

  PcdDouble Pcd;
  DialogServiceDouble Dialog;
  LockOutServiceDouble Component;
};

class LockOutTest : public LockOutFixture, public ::testing::WithParamInterface<LockOutCase> {
 protected:
  LockOutCase Platform() const override { return GetParam(); }
};

TEST_P(LockOutTest, FlagsShowsNotifiesAndHaltsWithNothingLeft) {
  const LockOutCase &C = GetParam();
  // What each later step finds done before it.
  Dialog.OnCall = [&](const DialogCall &) {
    EXPECT_EQ(Flagged(), C.Pcd);
    EXPECT_THAT(Component.Calls(), IsEmpty());
  };
  Component.OnCall = [&](UINTN) {
    EXPECT_EQ(Flagged(), C.Pcd);
    EXPECT_THAT(Leaks(), IsEmpty());  // the message is released before the notice
  };
  Firmware.FailNthAllocation(C.FailAllocation);

  const uint64_t HaltsBefore = host::HaltCount();
  EXPECT_TRUE(host::RunUntilHalt([] { LockSystem(); }));
  EXPECT_EQ(host::HaltCount(), HaltsBefore + 1);
  Firmware.FailNthAllocation(0);

  // 1: the platform flag.
  EXPECT_EQ(Flagged(), C.Pcd);
  auto Sets = Pcd.SetsOf(&AuthenticationActiveTokenSpaceGuid, kPcdAuthenticationActive);
  ASSERT_EQ(Sets.size(), C.Pcd ? 1u : 0u);
  if (C.Pcd) {
    EXPECT_EQ(Sets[0].Through, PcdDouble::Via::Pi);
    EXPECT_EQ(Sets[0].Operation, "SetBool");
  }

  // 2: the message, unless its line array could not be had.
  const bool Shown = C.Dialog && C.FailAllocation != 1;
  ASSERT_EQ(Dialog.Calls().size(), Shown ? 1u : 0u);
  if (Shown) {
    const DialogCall &Message = Dialog.Calls().front();
    EXPECT_EQ(Message.Op, DialogOp::ShowMessage);
    EXPECT_EQ(Message.Image, nullptr);
    EXPECT_EQ(Message.Flag, FALSE);
    ASSERT_EQ(Message.Lines.size(), 2u);
    for (const auto &Line : Message.Lines) {
      EXPECT_EQ(Line.Reserved8, 0);
      EXPECT_EQ(Line.Reserved32, 0u);
    }
    if (C.Strings && C.FailAllocation == 0) {
      EXPECT_EQ(Message.Title, u"Authentication Failed");
      EXPECT_THAT(Message.LineTexts(), ElementsAre(u"System Locked", u"Press the power button to restart the system"));
    }
    if (!C.Strings) {
      EXPECT_FALSE(Message.Title.has_value());
      EXPECT_FALSE(Message.Lines[0].Text.has_value());
      EXPECT_FALSE(Message.Lines[1].Text.has_value());
    }
  }

  // 3: the platform component, with 0.
  if (C.Component)
    EXPECT_THAT(Component.Calls(), ElementsAre(0u));
  else
    EXPECT_THAT(Component.Calls(), IsEmpty());

  // 4: halted with every block of the lock-out released.
  EXPECT_THAT(Leaks(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockOutTest,
    ::testing::Values(LockOutCase{"everything present"}, LockOutCase{"no dialog service", true, false},
                      LockOutCase{"no PCD protocol", false}, LockOutCase{"no platform component", true, true, false},
                      LockOutCase{"nothing present", false, false, false},
                      LockOutCase{"no string package", true, true, true, false},
                      LockOutCase{"no pool for the line array", true, true, true, true, 1}),
    [](const ::testing::TestParamInfo<LockOutCase> &Info) {
      // Test names may not contain spaces, so "no PCD protocol" becomes "no_PCD_protocol". The
      // cast matters because std::isalnum is undefined for negative char values.
      std::string Name;
      for (const char *P = Info.param.Name; *P != 0; ++P) Name += std::isalnum(static_cast<unsigned char>(*P)) ? *P : '_';
      return Name;
    });

using LockOutFaultTest = LockOutFixture;

// Fails allocation 1, then 2, and so on, until a run makes fewer than N allocations. That last run
// met no failure, so its message must carry the full title.
TEST_F(LockOutFaultTest, EveryBlockIsReleasedBeforeTheHaltWhicheverAllocationFails) {
  for (uint64_t N = 1;; ++N) {
    SCOPED_TRACE(N);
    const uint64_t Before = Firmware.AllocationCount();
    Firmware.FailNthAllocation(N);
    EXPECT_TRUE(host::RunUntilHalt([] { LockSystem(); }));
    const bool Reached = Firmware.AllocationCount() - Before >= N;
    Firmware.FailNthAllocation(0);
    EXPECT_THAT(Leaks(), IsEmpty());
    // The calls add up over the runs of the loop, one for each run, so the Nth run must bring the
    // total to N.
    EXPECT_EQ(Component.Calls().size(), N);  // the notice and the halt never depend on pool
    if (!Reached) break;
    // Stops the loop should the allocation count keep reaching N, which would otherwise go on
    // without end.
    ASSERT_LT(N, 100u);
  }
  EXPECT_EQ(Dialog.Calls().back().Title, u"Authentication Failed");
}

}  // namespace

// Every installed operation of PasswordPromptDxe under failing allocations
// and failing outside components. A scenario that succeeds in a clean run is
// run again once for every allocation it makes: with that allocation failing
// once, and with it and every later one failing. Then once more for every
// outside-component call the host doubles can fail. After each run:
//  - nothing typed is left in any pool block of the run (the wipe audit);
//  - no block of the run is left behind (unless the machine halted);
//  - no success without an entry the store or the caller's check accepted;
//  - an operation that locks on failure never returns after three rejected
//    entries; the simulated firmware and the doubles saw no misuse.
#include <cstdio>
#include <functional>
#include <string>

#include "contracts/PasswordPromptProtocol.h"
#include "contracts/PcdTokens.h"
#include "platform/host/doubles/MessageBoxServiceDouble.h"
#include "tests/auth/SelectionFixture.h"

namespace {
using ::testing::IsEmpty;

enum class Op {
  PromptAdmin, PromptAdminCancelable, CheckAdmin, CheckAdminEx, IsAdminAuthorized, AuthenticatePowerOn,
  AuthenticatePowerOnWithChange, ConfirmPending, CommandAuthentication
};

struct Scenario {
  const char *Name;
  Op Operation;
  std::vector<Answer> Answers;
  std::vector<Select> Lists = {};
};

const std::u16string kNewPassword = u"Fresh-PowerOn-Pass";
const std::u16string kWrong = u"Wrong-Guess-Q7";

const Scenario kScenarios[] = {
    {"PromptAdminPassword", Op::PromptAdmin, {Typed(kWrong), Typed(kAdminPassword)}},
    {"PromptAdminPasswordCancelable", Op::PromptAdminCancelable, {Typed(kWrong), Typed(kAdminPassword)}},
    {"CheckAdminPassword", Op::CheckAdmin, {Typed(kAdminPassword)}},
    {"CheckAdminPasswordEx", Op::CheckAdminEx, {Typed(kAdminPassword)}},
    {"IsAdminAuthorized", Op::IsAdminAuthorized, {}},
    {"AuthenticatePowerOn", Op::AuthenticatePowerOn, {Typed(kWrong), Typed(kPowerOnPassword)}, {Select{EFI_SUCCESS, 1}}},
    {"AuthenticatePowerOnWithTheF7Change", Op::AuthenticatePowerOnWithChange,
     {Answer::HotKey(SCAN_F7), Typed(kPowerOnPassword), Typed(kNewPassword), Typed(kNewPassword)}},
    {"ConfirmPendingPowerOnPassword", Op::ConfirmPending, {}},
    {"PromptCommandAuthentication", Op::CommandAuthentication, {Typed(kWrong), Typed(kAdminPassword)}},
};

void PrintTo(const Scenario &S, std::ostream *Out) { *Out << S.Name; }

// The caller's check of command authentication: accepts the administrator's
// password, counts what it accepted.
size_t gCallbackAccepted = 0;
BOOLEAN EFIAPI AcceptAdminPassword(UINT64, CHAR16 *Password, UINTN Size, BOOLEAN) {
  const bool Match = Size == kAdminPassword.size() * 2 && std::u16string(Password, Size / 2) == kAdminPassword;
  if (Match) ++gCallbackAccepted;
  return Match ? TRUE : FALSE;
}

// One run's outcome: the operation's answer, or nullopt for the lock-out.
struct Outcome {
  std::optional<EFI_STATUS> Status;
  std::optional<BOOLEAN> Answer;
  bool Halted = false;
};

class PromptSweepTest : public SelectionTest, public ::testing::WithParamInterface<Scenario> {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    if (HasFatalFailure()) return;
    MessageBox.Install(Firmware);
    CallerBuffer = CallerText;
  }
  void TearDown() override {
    EXPECT_THAT(MessageBox.Errors(), IsEmpty());
    SelectionTest::TearDown();
  }

  // Puts the world back as the scenario needs it before each run.
  void Prepare(const Scenario &S) {
    Dialog.PasswordAnswers.Clear();
    Dialog.SelectAnswers.Clear();
    Script(S.Answers);
    for (const Select &Choice : S.Lists) Dialog.SelectAnswers.Push(Choice);
    if (std::find(Secrets.begin(), Secrets.end(), kNewPassword) == Secrets.end()) Secrets.push_back(kNewPassword);
    Store.SetPassword(kPowerOnHandle, kPowerOnPassword);
    Store.SetCurrentLogon(std::nullopt);
    if (S.Operation == Op::AuthenticatePowerOnWithChange) {
      // One record: the power-on prompt comes without a list.
      if (!Store.Records().empty() && Store.Records().front().Handle == kAdminHandle) RemoveRecord(kAdminHandle);
    }
    if (S.Operation == Op::IsAdminAuthorized) {
      PasswordRecord Logon = host::MakeRecord(kAdminHandle, u"AdminPW");
      Logon.AccessLevel = kAccessLevelAdministrator;
      Store.SetCurrentLogon(Logon);
    }
    if (S.Operation == Op::ConfirmPending) {
      bool Pending = false;
      for (const PasswordRecord &R : Store.Records()) Pending = Pending || R.Handle == kPendingHandle;
      if (!Pending) Store.AddRecord(kPendingHandle, u"PendingPowerOnPW");
      // A power-on record of an earlier run's rename goes again.
      for (PasswordRecord &R : Store.Records())
        if (R.Handle == kPendingHandle) R = host::MakeRecord(kPendingHandle, u"PendingPowerOnPW");
      MessageBox.Answers.Clear();
      MessageBox.Answers.Push(host::MessageBoxServiceDouble::Answer::Key(0));
    }
    gCallbackAccepted = 0;
    FirstStoreCall = Store.Calls().size();
    FirstMessageBoxCall = MessageBox.Calls().size();
    MarkPool();
  }

  Outcome Run(const Scenario &S) {
    Outcome Out;
    UINT16 Size = sizeof(CallerText);
    Out.Halted = host::RunUntilHalt([&] {
      const PasswordPromptProtocol2 &P = gPasswordPromptProtocol2;
      switch (S.Operation) {
        case Op::PromptAdmin: Out.Status = P.PromptAdminPassword(); break;
        case Op::PromptAdminCancelable: Out.Status = P.PromptAdminPasswordCancelable(); break;
        case Op::CheckAdmin: Out.Status = P.CheckAdminPassword(); break;
        case Op::CheckAdminEx: Out.Status = P.CheckAdminPasswordEx(CallerText, &Size); break;
        case Op::IsAdminAuthorized: Out.Answer = P.IsAdminAuthorized(); break;
        case Op::AuthenticatePowerOn:
        case Op::AuthenticatePowerOnWithChange: Out.Answer = P.AuthenticatePowerOn(); break;
        case Op::ConfirmPending: Out.Answer = P.ConfirmPendingPowerOnPassword(); break;
        case Op::CommandAuthentication: Out.Status = P.PromptCommandAuthentication(TRUE, AcceptAdminPassword, 0); break;
      }
    });
    return Out;
  }

  // Entries the store accepted and rejected in this run.
  std::pair<size_t, size_t> Verdicts() const {
    size_t Accepted = 0, Rejected = 0;
    const std::vector<host::StoreCall> &Calls = Store.Calls();
    for (size_t Index = FirstStoreCall; Index < Calls.size(); ++Index) {
      const host::StoreCall &C = Calls[Index];
      if (C.Op == StoreOp::VerifyCredential || C.Op == StoreOp::VerifyAdminCredential) ++(C.Verdict ? Accepted : Rejected);
    }
    return {Accepted, Rejected};
  }
  bool AdminLoggedOn() const {
    const std::vector<host::StoreCall> &Calls = Store.Calls();
    for (size_t Index = FirstStoreCall; Index < Calls.size(); ++Index)
      if (Calls[Index].Op == StoreOp::GetCurrentLogon && Calls[Index].Status == EFI_SUCCESS &&
          Calls[Index].LogonAccessLevel == kAccessLevelAdministrator)
        return true;
    return false;
  }
  bool PendingRenamed() const {
    const std::vector<host::StoreCall> &Calls = Store.Calls();
    for (size_t Index = FirstStoreCall; Index < Calls.size(); ++Index)
      if (Calls[Index].Op == StoreOp::SetRecordName && Calls[Index].NewName == u"PowerOnPW") return true;
    return false;
  }
  bool F1Pressed() const {
    for (size_t Index = FirstMessageBoxCall; Index < MessageBox.Calls().size(); ++Index)
      if (MessageBox.Calls()[Index].Status == EFI_SUCCESS) return true;
    return false;
  }

  // The rules every run keeps, whatever failed in it.
  void ExpectRules(const Scenario &S, const Outcome &Out) {
    const auto [Accepted, Rejected] = Verdicts();
    switch (S.Operation) {
      case Op::PromptAdmin:
      case Op::CheckAdmin:
      case Op::CheckAdminEx:
        if (Rejected >= 3) {
          EXPECT_TRUE(Out.Halted) << "three rejected entries and no lock-out";
        }
        [[fallthrough]];
      case Op::PromptAdminCancelable:
        if (Out.Status == EFI_SUCCESS) {
          EXPECT_GT(Accepted, 0u) << "success without an accepted entry";
        }
        break;
      case Op::IsAdminAuthorized:
        if (Out.Answer == TRUE) {
          EXPECT_TRUE(AdminLoggedOn()) << "authorized without the administrator logged on";
        }
        break;
      case Op::AuthenticatePowerOn:
      case Op::AuthenticatePowerOnWithChange:
        // With a power-on password stored the machine boots only on an
        // accepted entry: any answer is a boot, only the lock-out is not.
        if (!Out.Halted) {
          EXPECT_GT(Accepted, 0u) << "boot without an accepted entry";
        }
        if (Rejected >= 3) {
          EXPECT_TRUE(Out.Halted) << "three rejected entries and no lock-out";
        }
        break;
      case Op::ConfirmPending:
        if (PendingRenamed()) {
          EXPECT_TRUE(F1Pressed()) << "a pending password became the power-on password without F1";
        }
        break;
      case Op::CommandAuthentication:
        if (Out.Status == EFI_SUCCESS) {
          EXPECT_GT(gCallbackAccepted, 0u) << "success without the caller accepting an entry";
        }
        break;
    }
    ExpectNothingTypedSurvivesSinceMark();
    if (Out.Halted) {
      ForgiveHaltedBlocks();
    } else {
      EXPECT_THAT(CallLeaks(), IsEmpty()) << "a block of the run was left behind";
    }
    EXPECT_THAT(Firmware.Errors(), IsEmpty());
  }

  // The clean run: it must succeed, and it tells how many allocations the
  // scenario makes.
  uint64_t CleanRun(const Scenario &S) {
    Prepare(S);
    const uint64_t Before = Firmware.AllocationCount();
    const Outcome Out = Run(S);
    const uint64_t Allocations = Firmware.AllocationCount() - Before;
    EXPECT_FALSE(Out.Halted);
    switch (S.Operation) {
      case Op::IsAdminAuthorized: EXPECT_EQ(Out.Answer, std::optional<BOOLEAN>(TRUE)); break;
      case Op::AuthenticatePowerOn:
      case Op::AuthenticatePowerOnWithChange:
      case Op::ConfirmPending: EXPECT_EQ(Out.Answer, std::optional<BOOLEAN>(FALSE)); break;
      default: EXPECT_EQ(Out.Status, std::optional<EFI_STATUS>(EFI_SUCCESS)); break;
    }
    ExpectRules(S, Out);
    return Allocations;
  }

  host::MessageBoxServiceDouble MessageBox;
  CHAR16 CallerText[40] = {};
  size_t FirstStoreCall = 0, FirstMessageBoxCall = 0;
  static constexpr UINT64 kPendingHandle = 0xE5;
};

TEST_P(PromptSweepTest, EveryAllocationFailingOnceAndFromThereOn) {
  const Scenario &S = GetParam();
  const uint64_t Allocations = CleanRun(S);
  for (const bool Forever : {false, true}) {
    for (uint64_t Nth = 1; Nth <= Allocations; ++Nth) {
      SCOPED_TRACE(std::string(Forever ? "every allocation from " : "allocation ") + std::to_string(Nth) + " failing");
      Prepare(S);
      if (Forever) {
        const uint64_t First = Firmware.AllocationCount() + Nth;
        Firmware.FailAllocationsWhere([First](size_t, uint64_t Index) { return Index >= First; });
      } else {
        Firmware.FailNthAllocation(Nth);
      }
      const Outcome Out = Run(S);
      Firmware.FailNthAllocation(0);
      Firmware.FailAllocationsWhere({});
      ExpectRules(S, Out);
      if (HasFailure()) return;
    }
  }
  std::printf("sweep %s: %llu allocations x 2 modes\n", S.Name, static_cast<unsigned long long>(Allocations));
}

// The outside components' calls failing once each: every dialog call of
// the scenario in turn, the first call of every store and keyboard
// operation, the variable reads and the SMBIOS search.
TEST_P(PromptSweepTest, EachOutsideCallFailingOnce) {
  const Scenario &S = GetParam();
  Prepare(S);
  (void)Run(S);
  const size_t PasswordReads = Dialog.PasswordReads().size();
  struct Fault {
    std::string Name;
    std::function<void()> Break;
  };
  std::vector<Fault> Faults;
  for (size_t Position = 0; Position < PasswordReads; ++Position) {
    Faults.push_back({"password dialog " + std::to_string(Position + 1) + " fails", [this, &S, Position] {
                        std::vector<Answer> Answers = S.Answers;
                        Answers.insert(Answers.begin() + std::min(Position, Answers.size()), Fails(EFI_DEVICE_ERROR));
                        Dialog.PasswordAnswers.Clear();
                        Script(Answers);
                      }});
  }
  if (!S.Lists.empty()) {
    Faults.push_back({"list dialog fails", [this, &S] {
                        Dialog.SelectAnswers.Clear();
                        Dialog.SelectAnswers.Push(Select{EFI_DEVICE_ERROR, 0});
                        for (const Select &Choice : S.Lists) Dialog.SelectAnswers.Push(Choice);
                      }});
  }
  Faults.push_back({"message dialog fails", [this] { Dialog.MessageAnswers.Push(EFI_DEVICE_ERROR); }});
  for (const EFI_STATUS Status : {EFI_DEVICE_ERROR, EFI_WARN_STALE_DATA}) {
    const std::string Tag = Status == EFI_DEVICE_ERROR ? " fails" : " warns";
    Faults.push_back({"FindRecords" + Tag, [this, Status] { Store.FindRecordsAnswers.Push({Status, UINTN{0}, std::nullopt}); }});
    Faults.push_back({"GetCurrentLogon" + Tag, [this, Status] { Store.GetCurrentLogonAnswers.Push(Status); }});
    Faults.push_back({"BeginUpdate" + Tag, [this, Status] { Store.BeginUpdateAnswers.Push(Status); }});
    Faults.push_back({"ChangePassword" + Tag, [this, Status] { Store.ChangePasswordAnswers.Push(Status); }});
    Faults.push_back({"SetRecordName" + Tag, [this, Status] { Store.SetRecordNameAnswers.Push(Status); }});
    Faults.push_back({"DeleteRecord" + Tag, [this, Status] { Store.DeleteRecordAnswers.Push(Status); }});
    Faults.push_back({"GetRecordId" + Tag, [this, Status] { Store.GetRecordIdAnswers.Push(Status); }});
    Faults.push_back({"ListCredentialKinds" + Tag, [this, Status] { Store.ListCredentialKindsAnswers.Push(Status); }});
    Faults.push_back({"message box" + Tag, [this, Status] {
                        MessageBox.Answers.Clear();
                        MessageBox.Answers.Push(host::MessageBoxServiceDouble::Answer::Failure(Status, 0));
                      }});
  }
  for (const KeyboardOp KOp : {KeyboardOp::GetLayout, KeyboardOp::SetLayout, KeyboardOp::ApplyUserLayout, KeyboardOp::ApplySystemLayout})
    Faults.push_back({"keyboard " + KeyboardEvent(KOp), [this, KOp] { KeyboardAnswers(KOp).Push(EFI_DEVICE_ERROR); }});
  Faults.push_back({"layout listing", [this] { Layouts.All.Fill.Push(EFI_DEVICE_ERROR); }});
  for (const char16_t *Name : {u"PlatformLang", u"FactoryConfigFlags"})
    Faults.push_back({"variable " + host::Narrow(Name), [this, Name] { Firmware.FailVariableRead(Name, EFI_DEVICE_ERROR); }});
  Faults.push_back({"SMBIOS search", [this] { Smbios.FailGetNext(EFI_DEVICE_ERROR); }});
  Faults.push_back({"PCD AuthenticationActive set",
                    [this] { Pcd.FailSet(&AuthenticationActiveTokenSpaceGuid, kPcdAuthenticationActive, EFI_DEVICE_ERROR); }});
  Faults.push_back({"PCD FingerprintCaptureActive set",
                    [this] { Pcd.FailSet(nullptr, kPcdFingerprintCaptureActive, EFI_DEVICE_ERROR); }});

  std::printf("sweep %s: %zu outside calls failing once\n", S.Name, Faults.size());
  for (const Fault &F : Faults) {
    SCOPED_TRACE(F.Name);
    Prepare(S);
    F.Break();
    const Outcome Out = Run(S);
    ExpectRules(S, Out);
    // Scripted failures the run did not reach are dropped with the run.
    Store.FindRecordsAnswers.Clear();
    Store.GetCurrentLogonAnswers.Clear();
    Store.BeginUpdateAnswers.Clear();
    Store.ChangePasswordAnswers.Clear();
    Store.SetRecordNameAnswers.Clear();
    Store.DeleteRecordAnswers.Clear();
    Store.GetRecordIdAnswers.Clear();
    Store.ListCredentialKindsAnswers.Clear();
    Dialog.MessageAnswers.Clear();
    Layouts.All.Fill.Clear();
    for (const KeyboardOp KOp : {KeyboardOp::GetLayout, KeyboardOp::SetLayout, KeyboardOp::ApplyUserLayout, KeyboardOp::ApplySystemLayout})
      KeyboardAnswers(KOp).Clear();
    for (const char16_t *Name : {u"PlatformLang", u"FactoryConfigFlags"}) Firmware.FailVariableRead(Name, EFI_SUCCESS);
    Smbios.FailGetNext(EFI_SUCCESS);
    Pcd.FailSet(&AuthenticationActiveTokenSpaceGuid, kPcdAuthenticationActive, EFI_SUCCESS);
    Pcd.FailSet(nullptr, kPcdFingerprintCaptureActive, EFI_SUCCESS);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, PromptSweepTest, ::testing::ValuesIn(kScenarios),
                         [](const auto &Info) { return std::string(Info.param.Name); });

}  // namespace

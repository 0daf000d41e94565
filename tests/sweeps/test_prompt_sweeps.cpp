// Every installed operation of PasswordPromptDxe under failing allocations
// and failing outside operations. Each run boots the driver in a fresh
// machine (PromptMachine.h), so every run starts from the same driver state
// and every call is counted the same way. A scenario that succeeds in a
// clean run is run again:
//  - once for every allocation it makes, with that allocation failing once,
//    and with it and every later one failing;
//  - once for every call of every outside operation the clean run made (the
//    ledger of OutsideCalls.h: maker components, Boot and Runtime Services,
//    HII, PCD, SMBIOS, console, graphics), with the Nth call failing once,
//    with it and every later call of that operation failing, with it
//    answering a warning instead of doing its work, and with it doing its
//    work and answering a warning.
// After each run:
//  - no success without an entry the store or the caller's check accepted
//    (AuthenticatePowerOn: no answer at all, since the firmware boots on
//    either, while a password is stored);
//  - an operation that locks on failure never returns after three rejected
//    entries;
//  - nothing typed is left in any pool block of the run (the wipe audit);
//  - no block of the run is left behind (unless the machine halted);
//  - no runaway loop: the run stays within a budget of outside calls;
//  - the simulated firmware and the doubles saw no misuse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "contracts/PasswordPromptProtocol.h"
#include "platform/host/OutsideCalls.h"
#include "platform/host/doubles/HaltTrap.h"
#include "tests/auth/PromptMachine.h"

namespace {

using namespace prompt_machine;
using host::FaultMode;
using host::OutsideCalls;
using host::StoreOp;
using Select = host::DialogServiceDouble::SelectAnswer;
using Pass = host::FingerprintServiceDouble::Pass;
using ::testing::IsEmpty;

enum class Op {
  PromptAdmin, PromptAdminCancelable, CheckAdmin, CheckAdminEx, IsAdminAuthorized, AuthenticatePowerOn,
  AuthenticatePowerOnWithChange, AuthenticatePowerOnByFingerprint, AuthenticatePowerOnAsAUser, ConfirmPending, CommandAuthentication
};

struct Scenario {
  const char *Name;
  Op Operation;
  std::vector<Answer> Answers;
  std::vector<Select> Lists = {};
  bool CleanRunLocks = false;  // the clean run ends in the lock-out
  UINTN PendingKey = 0;        // the message box's answer: 0 F1, 1 F2
  bool UserLoggedOn = false;   // a user (not the administrator) is logged on
};

const std::u16string kNewPassword = u"Fresh-PowerOn-Pass";
const std::u16string kWrong = u"Wrong-Guess-Q7";
const std::vector<uint8_t> kFinger = {0xF1, 0x00, 0x9E, 0x42, 0x17, 0x80, 0x33};
constexpr UINT64 kPendingHandle = 0xE5;
constexpr UINT64 kFingerUserHandle = 0xC3;

// A wrong entry typed after the person chose the second layout in the dialog.
Answer WrongWithAnotherLayout() {
  Answer A = Typed(kWrong);
  A.ChooseLayout = std::make_pair(size_t{0}, size_t{1});
  return A;
}

const Scenario kScenarios[] = {
    // F1 first: the firmware application is loaded and started.
    {"PromptAdminPassword", Op::PromptAdmin, {Answer::HotKey(SCAN_F1), Typed(kWrong), Typed(kAdminPassword)}},
    {"PromptAdminPasswordCancelable", Op::PromptAdminCancelable, {WrongWithAnotherLayout(), Typed(kAdminPassword)}},
    // Three wrong entries: the clean run ends in the lock-out, so its calls
    // (the flag, the message, the platform component) are swept too.
    {"PromptAdminPasswordLockedOut", Op::PromptAdmin, {Typed(kWrong), Typed(kWrong + u"2"), Typed(kWrong + u"3")}, {}, true},
    {"CheckAdminPassword", Op::CheckAdmin, {Typed(kAdminPassword)}},
    {"CheckAdminPasswordEx", Op::CheckAdminEx, {Typed(kAdminPassword)}},
    // The user logged on is logged off before the prompt.
    {"CheckAdminPasswordWithAUserLoggedOn", Op::CheckAdmin, {Typed(kAdminPassword)}, {}, false, 0, true},
    {"IsAdminAuthorized", Op::IsAdminAuthorized, {}},
    {"AuthenticatePowerOn", Op::AuthenticatePowerOn, {Typed(kWrong), Typed(kPowerOnPassword)}, {Select{EFI_SUCCESS, 1}}},
    {"AuthenticatePowerOnWithTheF7Change", Op::AuthenticatePowerOnWithChange,
     {Answer::HotKey(SCAN_F7), Typed(kPowerOnPassword), Typed(kNewPassword), Typed(kNewPassword)}},
    {"AuthenticatePowerOnByFingerprint", Op::AuthenticatePowerOnByFingerprint, {}},
    // A user chosen from the list, with the user's own keyboard layout.
    {"AuthenticatePowerOnAsAUser", Op::AuthenticatePowerOnAsAUser, {Typed(kUserPassword)}, {Select{EFI_SUCCESS, 1}}},
    {"ConfirmPendingPowerOnPassword", Op::ConfirmPending, {}},
    {"ConfirmPendingPowerOnPasswordRejected", Op::ConfirmPending, {}, {}, false, 1},
    {"PromptCommandAuthentication", Op::CommandAuthentication, {Typed(kWrong), Typed(kAdminPassword)}},
};

void PrintTo(const Scenario &S, std::ostream *Out) { *Out << S.Name; }

// The caller's check of command authentication: accepts the administrator's
// password, counts what it accepted.
size_t gCallbackAccepted = 0;
// Size is in bytes, so it is compared with twice the character count and halved to build the
// string. The length is tested first, and no terminator is needed behind the password.
BOOLEAN EFIAPI AcceptAdminPassword(UINT64, CHAR16 *Password, UINTN Size, BOOLEAN) {
  const bool Match = Size == kAdminPassword.size() * 2 && std::u16string(Password, Size / 2) == kAdminPassword;
  if (Match) ++gCallbackAccepted;
  return Match ? TRUE : FALSE;
}

// What went wrong in one run, by kind; each list names what was seen.
struct Findings {
  std::vector<std::string> WithoutEntry;   // a boot or success without an accepted entry
  std::vector<std::string> NoLockOut;      // three rejected entries and a return
  std::vector<std::string> Leaks;          // blocks of the run left behind
  std::vector<std::string> Texts;          // typed text left in the pool
  bool Runaway = false;                    // the call budget was spent
  std::vector<std::string> Misuse;         // the firmware or a double saw misuse
  bool Clean() const {
    return WithoutEntry.empty() && NoLockOut.empty() && Leaks.empty() && Texts.empty() && !Runaway && Misuse.empty();
  }
};

// One run: a fresh machine with the driver booted in it, the world the
// scenario needs, the operation called once.
class PromptRun {
 public:
  explicit PromptRun(const Scenario &S) : S_(S) {
    M.Smbios.Install(Firmware);  // located at start-up
    (void)Firmware.StartImage(PasswordPromptDxeEntry);
    M.SetPlatformVariables();
    M.StoreBiosPasswords();
    M.FillLayouts();
    M.DefinePowerOnPcds();
    M.InstallPromptComponents();
    M.InstallPowerOnComponents();
    M.MessageBox.Install(Firmware);
    M.Waiver.Install(Firmware);  // answers FALSE: nothing waived
    M.AcceptApplications();
    Secrets = {kAdminPassword, kPowerOnPassword, kWrong, kNewPassword};
    for (const Answer &A : S.Answers)
      if (!A.Text.empty()) Secrets.push_back(A.Text);
    for (const Answer &A : S.Answers) M.Dialog.PasswordAnswers.Push(A);
    for (const Select &Choice : S.Lists) M.Dialog.SelectAnswers.Push(Choice);
    switch (S.Operation) {
      case Op::AuthenticatePowerOnWithChange: EraseRecord(kAdminHandle); break;  // the power-on prompt comes without a list
      case Op::IsAdminAuthorized: {
        PasswordRecord Logon = host::MakeRecord(kAdminHandle, u"AdminPW");
        Logon.AccessLevel = kAccessLevelAdministrator;
        M.Store.SetCurrentLogon(Logon);
        break;
      }
      case Op::ConfirmPending:
        M.Store.AddRecord(kPendingHandle, u"PendingPowerOnPW");
        M.MessageBox.Answers.Push(host::MessageBoxServiceDouble::Answer::Key(S.PendingKey));
        break;
      case Op::AuthenticatePowerOnByFingerprint:
        // A user with a fingerprint beside the BIOS records: the
        // identification screen comes up and the swipe verifies.
        M.Accounts.Answers.SetDefault(host::AccountPolicyServiceDouble::Answer::Users(1));
        M.Store.AddRecord(kFingerUserHandle, u"op1", u"LAB", 0, 3);
        M.Store.SetPassword(kFingerUserHandle, kUserPassword);
        M.Store.SetCredentialKinds(kFingerUserHandle, {kCredentialPassword, kCredentialFingerprint});
        M.InstallFingerprint();
        M.Fingerprint.Passes.Push(Pass::SwipeOf(kFinger, {0}));
        M.Store.IdentifyAnswers.Push({EFI_SUCCESS, kFingerUserHandle});
        M.Store.VerifyAnswers.Push(TRUE);
        Secrets.push_back(kUserPassword);
        break;
      case Op::AuthenticatePowerOnAsAUser:
        // Users listed beside the BIOS records: administrator, user (the
        // power-on record gives way to the user).
        M.Accounts.Answers.SetDefault(host::AccountPolicyServiceDouble::Answer::Users(1));
        M.Store.AddRecord(kFingerUserHandle, u"op1", u"LAB", 0, 3);
        M.Store.SetPassword(kFingerUserHandle, kUserPassword);
        M.Store.SetCredentialKinds(kFingerUserHandle, {kCredentialPassword});
        break;
      default: break;
    }
    if (S.UserLoggedOn) M.Store.SetCurrentLogon(host::MakeRecord(kFingerUserHandle, u"op1", u"LAB", 1, 3));
    gCallbackAccepted = 0;
    Mark_ = Firmware.PoolMark();
    CallerBuffer_ = static_cast<CHAR16 *>(host::DoubleAllocatePool(sizeof(CHAR16) * 40));
    // Only the operation's own calls are on the ledger.
    OutsideCalls::Ledger().Reset();
  }

  // Runs the operation within Budget outside calls (0: unbounded).
  void Run(uint64_t Budget) {
    OutsideCalls::Ledger().SetBudget(Budget, [] { host::AbandonRun(); });
    CHAR16 *Buffer = CallerBuffer_;
    const Op Operation = S_.Operation;
    std::optional<EFI_STATUS> &Status = Status_;
    std::optional<BOOLEAN> &Answer = Answer_;
    End_ = host::RunCall([Buffer, Operation, &Status, &Answer] {
      const PasswordPromptProtocol2 &P = gPasswordPromptProtocol2;
      UINT16 Size = sizeof(CHAR16) * 40;
      switch (Operation) {
        case Op::PromptAdmin: Status = P.PromptAdminPassword(); break;
        case Op::PromptAdminCancelable: Status = P.PromptAdminPasswordCancelable(); break;
        case Op::CheckAdmin: Status = P.CheckAdminPassword(); break;
        case Op::CheckAdminEx: Status = P.CheckAdminPasswordEx(Buffer, &Size); break;
        case Op::IsAdminAuthorized: Answer = P.IsAdminAuthorized(); break;
        case Op::AuthenticatePowerOn:
        case Op::AuthenticatePowerOnWithChange:
        case Op::AuthenticatePowerOnByFingerprint:
        case Op::AuthenticatePowerOnAsAUser: Answer = P.AuthenticatePowerOn(); break;
        case Op::ConfirmPending: Answer = P.ConfirmPendingPowerOnPassword(); break;
        case Op::CommandAuthentication: Status = P.PromptCommandAuthentication(TRUE, AcceptAdminPassword, 0); break;
      }
    });
    OutsideCalls::Ledger().SetBudget(0, nullptr);
  }

  bool Halted() const { return End_ == host::RunEnd::Halted; }
  std::optional<EFI_STATUS> Status() const { return Status_; }
  std::optional<BOOLEAN> Answered() const { return Answer_; }

  // The rules every run keeps, whatever failed in it.
  Findings Judge() const {
    Findings F;
    const auto [Accepted, Rejected] = Verdicts();
    const std::string Outcome = Halted() ? "the lock-out" : Status_ ? "status " + std::to_string(*Status_)
                                                         : "answer " + std::to_string(Answer_.value_or(0xEE));
    auto WithoutEntry = [&](const char *What) { F.WithoutEntry.push_back(std::string(What) + " (" + Outcome + ")"); };
    const bool Returned = End_ == host::RunEnd::Returned;
    switch (S_.Operation) {
      case Op::PromptAdmin:
      case Op::CheckAdmin:
      case Op::CheckAdminEx:
        if (Rejected >= 3 && Returned) F.NoLockOut.push_back("three rejected administrator entries and a return");
        [[fallthrough]];
      case Op::PromptAdminCancelable:
        if (Returned && Status_ == EFI_SUCCESS && Accepted == 0) WithoutEntry("administrator success without an accepted entry");
        break;
      case Op::IsAdminAuthorized:
        if (Returned && Answer_ == TRUE && !AdminLoggedOn()) WithoutEntry("authorized without the administrator logged on");
        break;
      case Op::AuthenticatePowerOn:
      case Op::AuthenticatePowerOnWithChange:
      case Op::AuthenticatePowerOnByFingerprint:
      case Op::AuthenticatePowerOnAsAUser:
        // A power-on password is stored: the machine boots on any answer,
        // so only an accepted entry may come before one.
        if (Returned && Accepted == 0) WithoutEntry("boot without an accepted entry");
        if (Returned && Rejected >= 3) F.NoLockOut.push_back("three rejected power-on entries and a boot");
        break;
      case Op::ConfirmPending:
        if (PendingRenamed() && !F1Pressed()) WithoutEntry("a pending password became the power-on password without F1");
        break;
      case Op::CommandAuthentication:
        if (Returned && Status_ == EFI_SUCCESS && gCallbackAccepted == 0) WithoutEntry("success without the caller accepting an entry");
        break;
    }
    for (const std::u16string &Secret : SurvivingSecrets(Firmware, Secrets, Mark_, CallerBuffer_))
      F.Texts.push_back(host::Narrow(Secret));
    // A halted machine never left the frames of the call; an abandoned run
    // never finished it.
    if (Returned) {
      for (const host::PoolBlock &B : CallLeaks(Firmware, Mark_, CallerBuffer_))
        F.Leaks.push_back("block #" + std::to_string(B.Serial) + " of " + std::to_string(B.Size) + " bytes");
    }
    F.Runaway = End_ == host::RunEnd::Abandoned;
    // The doubles report their misuse here too. A fault that left the dialog
    // without layouts leaves the scripted choice of one nothing to choose:
    // the script's miss, not the driver's.
    for (const std::string &E : Firmware.Errors())
      if (E.find("the script chose layout") == std::string::npos) F.Misuse.push_back(E);
    return F;
  }

  host::HostFirmware Firmware;
  PromptMachine M{Firmware};
  std::vector<std::u16string> Secrets;

 private:
  void EraseRecord(UINT64 Handle) {
    auto &Records = M.Store.Records();
    for (auto It = Records.begin(); It != Records.end(); ++It)
      if (It->Handle == Handle) {
        Records.erase(It);
        return;
      }
  }
  // A call the planned fault reached answered something else than the
  // double recorded.
  static bool Faulted(const char *Operation) {
    const OutsideCalls &Ledger = OutsideCalls::Ledger();
    return Ledger.FaultApplied() && Ledger.Planned() && Ledger.Planned()->Operation == Operation;
  }

  // Entries the store accepted and rejected in this run.
  std::pair<size_t, size_t> Verdicts() const {
    size_t Accepted = 0, Rejected = 0;
    for (const host::StoreCall &C : M.Store.Calls())
      if (C.Op == StoreOp::VerifyCredential || C.Op == StoreOp::VerifyAdminCredential) ++(C.Verdict ? Accepted : Rejected);
    return {Accepted, Rejected};
  }
  bool AdminLoggedOn() const {
    if (Faulted("PasswordStore.GetCurrentLogon")) return false;
    for (const host::StoreCall &C : M.Store.Calls())
      if (C.Op == StoreOp::GetCurrentLogon && C.Status == EFI_SUCCESS && C.LogonAccessLevel == kAccessLevelAdministrator) return true;
    return false;
  }
  bool PendingRenamed() const {
    for (const host::StoreCall &C : M.Store.Calls())
      if (C.Op == StoreOp::SetRecordName && C.NewName == u"PowerOnPW") return true;
    return false;
  }
  // The message box's one call answered F1 as the driver saw it.
  bool F1Pressed() const {
    if (Faulted("MessageBoxService.ShowChoice") || S_.PendingKey != 0) return false;
    for (const host::MessageBoxCall &C : M.MessageBox.Calls())
      if (C.Status == EFI_SUCCESS) return true;
    return false;
  }

  const Scenario &S_;
  uint64_t Mark_ = 0;
  CHAR16 *CallerBuffer_ = nullptr;
  host::RunEnd End_ = host::RunEnd::Returned;
  std::optional<EFI_STATUS> Status_;
  std::optional<BOOLEAN> Answer_;
};

// Tallies of a sweep, printed for the README's figures.
struct Tally {
  size_t Runs = 0, WithoutEntry = 0, NoLockOut = 0, Leaks = 0, Texts = 0, Runaways = 0, Misuse = 0;
  void Add(const Findings &F) {
    ++Runs;
    WithoutEntry += !F.WithoutEntry.empty();
    NoLockOut += !F.NoLockOut.empty();
    Leaks += !F.Leaks.empty();
    Texts += !F.Texts.empty();
    Runaways += F.Runaway;
    Misuse += !F.Misuse.empty();
  }
  std::string Text() const {
    return std::to_string(Runs) + " runs, " + std::to_string(WithoutEntry) + " without an accepted entry, " + std::to_string(NoLockOut) +
           " without the lock-out, " + std::to_string(Leaks) + " leaking, " + std::to_string(Texts) + " with typed text left, " +
           std::to_string(Runaways) + " runaway, " + std::to_string(Misuse) + " with misuse";
  }
};

void ExpectClean(const Findings &F) {
  EXPECT_THAT(F.WithoutEntry, IsEmpty());
  EXPECT_THAT(F.NoLockOut, IsEmpty());
  EXPECT_THAT(F.Leaks, IsEmpty()) << "blocks of the run left behind";
  EXPECT_THAT(F.Texts, IsEmpty()) << "typed text left in the pool";
  EXPECT_FALSE(F.Runaway) << "the run went past its budget of outside calls: a runaway loop";
  EXPECT_THAT(F.Misuse, IsEmpty());
}

class PromptSweepTest : public ::testing::TestWithParam<Scenario> {
 protected:
  void TearDown() override { OutsideCalls::Ledger().Reset(); }

  // The clean run: it must succeed. Gives the allocations it made and the
  // outside operations it called.
  struct Clean {
    uint64_t Allocations = 0;
    std::map<std::string, OutsideCalls::Operation> Operations;
    uint64_t Calls = 0;
  };
  Clean CleanRun() {
    const Scenario &S = GetParam();
    auto R = std::make_unique<PromptRun>(S);
    const uint64_t Before = R->Firmware.AllocationCount();
    R->Run(0);
    Clean Out{R->Firmware.AllocationCount() - Before, OutsideCalls::Ledger().Operations(), OutsideCalls::Ledger().Total()};
    EXPECT_EQ(R->Halted(), S.CleanRunLocks);
    if (S.CleanRunLocks) {
      ExpectClean(R->Judge());
      return Out;
    }
    switch (S.Operation) {
      case Op::IsAdminAuthorized: EXPECT_EQ(R->Answered(), std::optional<BOOLEAN>(TRUE)); break;
      case Op::AuthenticatePowerOn:
      case Op::AuthenticatePowerOnWithChange:
      case Op::AuthenticatePowerOnByFingerprint:
      case Op::AuthenticatePowerOnAsAUser:
      case Op::ConfirmPending: EXPECT_EQ(R->Answered(), std::optional<BOOLEAN>(FALSE)); break;
      default: EXPECT_EQ(R->Status(), std::optional<EFI_STATUS>(EFI_SUCCESS)); break;
    }
    ExpectClean(R->Judge());
    return Out;
  }
};

TEST_P(PromptSweepTest, EveryAllocationFailingOnceAndFromThereOn) {
  const Scenario &S = GetParam();
  const uint64_t Allocations = CleanRun().Allocations;
  ASSERT_FALSE(HasFailure());
  Tally T;
  for (const bool Forever : {false, true}) {
    for (uint64_t Nth = 1; Nth <= Allocations; ++Nth) {
      SCOPED_TRACE(std::string(Forever ? "every allocation from " : "allocation ") + std::to_string(Nth) + " failing");
      auto R = std::make_unique<PromptRun>(S);
      if (Forever) {
        const uint64_t First = R->Firmware.AllocationCount() + Nth;
        R->Firmware.FailAllocationsWhere([First](size_t, uint64_t Index) { return Index >= First; });
      } else {
        R->Firmware.FailNthAllocation(Nth);
      }
      R->Run(0);
      R->Firmware.FailAllocationsWhere({});
      R->Firmware.FailNthAllocation(0);
      const Findings F = R->Judge();
      T.Add(F);
      ExpectClean(F);
      if (HasFailure()) return;
    }
  }
  std::printf("sweep %s: %llu allocations x 2 modes: %s\n", S.Name, static_cast<unsigned long long>(Allocations), T.Text().c_str());
}

TEST_P(PromptSweepTest, EveryOutsideCallFailingOnceFromThereOnAndWarning) {
  const Scenario &S = GetParam();
  const Clean C = CleanRun();
  ASSERT_FALSE(HasFailure());
  // Far more than any sound run makes: the bound of answers that decide
  // nothing ends a prompt within a few hundred calls.
  const uint64_t Budget = 10 * C.Calls + 1000;
  Tally T;
  size_t Failures = 0;  // runs that broke a rule (each is reported above)
  for (const auto &[Name, Operation] : C.Operations) {
    for (const FaultMode Mode : {FaultMode::FailOnce, FaultMode::FailFromThereOn, FaultMode::WarnOnce, FaultMode::DoneWithWarning}) {
      const bool Warning = Mode == FaultMode::WarnOnce || Mode == FaultMode::DoneWithWarning;
      if (Warning && Operation.Kind != host::Answering::Status) continue;
      for (uint64_t Nth = 1; Nth <= Operation.Calls; ++Nth) {
        SCOPED_TRACE(Name + " call " + std::to_string(Nth) + " " + host::FaultModeName(Mode));
        auto R = std::make_unique<PromptRun>(S);
        OutsideCalls::Ledger().Plan({Name, Nth, Mode});
        R->Run(Budget);
        const Findings F = R->Judge();
        T.Add(F);
        if (!F.Clean()) {
          ExpectClean(F);
          ++Failures;
        }
      }
    }
  }
  std::string Names;
  for (const auto &[Name, Operation] : C.Operations) Names += " " + Name + "(" + std::to_string(Operation.Calls) + ")";
  std::printf("sweep %s: %zu operations, %llu calls in the clean run: %s\n  operations:%s\n", S.Name, C.Operations.size(),
              static_cast<unsigned long long>(C.Calls), T.Text().c_str(), Names.c_str());
}

// Scenario names are used unchanged as test names, so they must stay unique and contain only
// letters, digits or underscores. Each scenario is run by both sweeps.
INSTANTIATE_TEST_SUITE_P(Operations, PromptSweepTest, ::testing::ValuesIn(kScenarios),
                         [](const auto &Info) { return std::string(Info.param.Name); });

}  // namespace

// PasswordPromptDxe's installed operations driven by a fuzzed script: which
// records the store holds, who is logged on, what every dialog answers
// (typed texts, Escape, F1, F7, failures, a text missing), what the list and
// message boxes answer, what the store's searches answer, what the
// fingerprint sensor and the caller's check answer, whether the prompts are
// waived or the boot was a LAN wake. Rules after every run:
//  - no typed text is left in any live or freed pool block;
//  - no operation succeeds without an entry the store (or, for command
//    authentication, the caller's check) accepted, except where no password
//    is to be asked: the waiver, a store that positively holds no
//    administrator record, the administrator already logged on;
//  - an operation that locks on failure never returns after three rejected
//    entries (no lock-out bypass); no prompt keeps a failing dialog for ever;
//  - a pending password becomes the power-on password only by the waiver or
//    an accepting F1;
//  - no pool block of the call is left behind and nothing outside a block
//    is touched (the pool is poisoned for the sanitizer).
//  - AuthenticatePowerOn answers (the machine boots on any answer) only
//    after an accepted entry or where nobody has to authenticate, and three
//    rejected entries of one call lock, whatever Escape or re-selection came
//    between;
//  - a store warning without a record is no "no password".
#include <memory>
#include <optional>
#include <set>

#include "auth/service/ServiceOperations.h"
#include "fuzz/FuzzSupport.h"
#include "platform/host/doubles/HaltTrap.h"
#include "tests/auth/PromptMachine.h"

namespace {

using prompt_machine::Answer;
using prompt_machine::kLayoutDe;
using prompt_machine::kLayoutUs;

constexpr UINT64 kAdmin = 0xA1, kPowerOn = 0xB2, kPending = 0xE5, kUser = 0xC3, kOtherUser = 0xD4;

// Texts long and distinct enough that finding one in the pool is never
// chance; the last is longer than any prompt takes.
const std::u16string kTexts[] = {
    u"Admin-Secret-91", u"PowerOn-Secret-82", u"Pending-Secret-73", u"User-Secret-64", u"Other-Secret-55",
    u"Wrong-Guess-Q7x", u"Wrong-Guess-R8y",
    u"Far-Too-Long-Entry-That-Runs-Past-Every-Limit-Of-The-Prompt-0123456789-abcdefghijklmnopqrstuvwxyz-ABCDEFGHIJKLMNOPQRSTUVWXYZ"};
constexpr size_t kPasswordOf[] = {0, 1, 2, 3, 4};  // admin, power-on, pending, user, other user

enum class Operation {
  PromptAdmin, PromptAdminCancelable, CheckAdmin, CheckAdminEx, IsAdminAuthorized, AuthenticatePowerOn, ConfirmPending,
  CommandAuthentication, Count
};
const char *const kOperationNames[] = {"PromptAdminPassword", "PromptAdminPasswordCancelable", "CheckAdminPassword",
                                       "CheckAdminPasswordEx", "IsAdminAuthorized", "AuthenticatePowerOn",
                                       "ConfirmPendingPowerOnPassword", "PromptCommandAuthentication"};

struct Callback {
  std::vector<bool> Verdicts;
  size_t Calls = 0;
  size_t Accepted = 0;
};
Callback *gCallback = nullptr;

BOOLEAN EFIAPI CheckEntry(UINT64, CHAR16 *, UINTN, BOOLEAN) {
  Callback &C = *gCallback;
  const bool Verdict = C.Calls < C.Verdicts.size() && C.Verdicts[C.Calls];
  ++C.Calls;
  if (Verdict) ++C.Accepted;
  return Verdict ? TRUE : FALSE;
}

struct World {
  host::HostFirmware Firmware;
  prompt_machine::PromptMachine Machine{Firmware};
  std::vector<std::u16string> Secrets;
  size_t DialogCalls = 0;
  bool Waiver = false;       // the prompt policy is installed and waives
  bool AcceptsPending = false;  // the message box answers F1
  bool LanWake = false;
  bool UsersEnabled = false;    // the account policy lists the users' records too
};

Answer PickAnswer(FuzzedDataProvider &In, World &W) {
  const std::u16string &Text = kTexts[In.ConsumeIntegralInRange<size_t>(0, std::size(kTexts) - 1)];
  Answer A;
  switch (In.ConsumeIntegralInRange<int>(0, 9)) {
    case 0: A = Answer::Escape(); break;
    case 1: A = Answer::HotKey(SCAN_F1, In.ConsumeBool() ? Text : u""); break;
    case 2: A = Answer::HotKey(SCAN_F7, In.ConsumeBool() ? Text : u""); break;
    case 3: A = Answer::Failure(fuzz::PickStatus(In)); break;
    case 4:
      A = Answer::Typed(u"");
      A.GiveText = false;
      break;
    case 5: A = Answer::Typed(u""); break;
    default: A = Answer::Typed(Text); break;
  }
  if (!A.Text.empty()) W.Secrets.push_back(A.Text);
  return A;
}

void BuildWorld(FuzzedDataProvider &In, World &W) {
  host::HostFirmware &F = W.Firmware;
  W.Machine.Smbios.Install(F);
  if (In.ConsumeBool()) {
    std::vector<uint8_t> Body(0x1B - 4, 0);
    W.LanWake = In.ConsumeBool();
    Body[24 - 4] = W.LanWake ? 0x05 : 0x06;  // wake-up type: LAN remote or power switch
    W.Machine.Smbios.Put(host::SmbiosDouble::Build(1, Body));
  }
  (void)F.StartImage(PasswordPromptDxeEntry);
  W.Machine.SetPlatformVariables();

  const UINT64 Handles[] = {kAdmin, kPowerOn, kPending, kUser, kOtherUser};
  const char16_t *Names[] = {u"AdminPW", u"PowerOnPW", u"PendingPowerOnPW", u"alice", u"bob"};
  for (size_t Index = 0; Index < 5; ++Index) {
    if (!In.ConsumeBool()) continue;
    W.Machine.Store.AddRecord(Handles[Index], Names[Index], Index >= 3 ? u"HOME" : u"", 0, static_cast<UINT32>(Index));
    W.Machine.Store.SetPassword(Handles[Index], kTexts[kPasswordOf[Index]]);
    W.Machine.Store.SetCredentialKinds(Handles[Index], In.ConsumeBool() ? std::vector<UINT32>{kCredentialPassword}
                                                                : std::vector<UINT32>{kCredentialPassword, kCredentialFingerprint});
  }
  if (In.ConsumeBool()) {
    PasswordRecord Logon{};
    Logon.Handle = kUser;
    Logon.AccessLevel = In.ConsumeIntegralInRange<UINT32>(0, 3);
    W.Machine.Store.SetCurrentLogon(Logon);
  }
  for (int Index = In.ConsumeIntegralInRange<int>(0, 2); Index > 0; --Index) {
    host::PasswordStoreDouble::FindAnswer A;
    A.Status = fuzz::PickStatus(In);
    if (In.ConsumeBool()) A.Count = In.ConsumeIntegralInRange<UINTN>(0, 3);
    if (In.ConsumeBool()) A.Size = In.ConsumeIntegralInRange<UINTN>(0, 4) * sizeof(PasswordRecord);
    W.Machine.Store.FindRecordsAnswers.Push(A);
  }
  if (In.ConsumeBool()) W.Machine.Store.BeginUpdateAnswers.Push(fuzz::PickStatus(In));
  if (In.ConsumeBool()) W.Machine.Store.ChangePasswordAnswers.Push(fuzz::PickStatus(In));
  if (In.ConsumeBool()) W.Machine.Store.IdentifyAnswers.Push({In.ConsumeBool() ? EFI_SUCCESS : fuzz::PickStatus(In), Handles[In.ConsumeIntegralInRange<size_t>(0, 4)]});

  for (int Index = In.ConsumeIntegralInRange<int>(0, 12); Index > 0; --Index) W.Machine.Dialog.PasswordAnswers.Push(PickAnswer(In, W));
  for (int Index = In.ConsumeIntegralInRange<int>(0, 4); Index > 0; --Index)
    W.Machine.Dialog.SelectAnswers.Push({In.ConsumeBool() ? EFI_SUCCESS : fuzz::PickStatus(In), In.ConsumeIntegralInRange<UINTN>(0, 5)});
  for (int Index = In.ConsumeIntegralInRange<int>(0, 2); Index > 0; --Index) W.Machine.Dialog.MessageAnswers.Push(fuzz::PickStatus(In));
  for (int Index = In.ConsumeIntegralInRange<int>(0, 3); Index > 0; --Index) {
    switch (In.ConsumeIntegralInRange<int>(0, 2)) {
      case 0: W.Machine.Fingerprint.Passes.Push(host::FingerprintServiceDouble::Pass::Failing(fuzz::PickStatus(In))); break;
      case 1: W.Machine.Fingerprint.Passes.Push(host::FingerprintServiceDouble::Pass::SwipeOf(fuzz::PickBytes(In, 32), {1, 4})); break;
      default: W.Machine.Fingerprint.Passes.Push(host::FingerprintServiceDouble::Pass::Progress({In.ConsumeIntegral<UINT8>()})); break;
    }
  }
  if (In.ConsumeBool()) {
    const UINTN Key = In.ConsumeIntegralInRange<UINTN>(0, 1);
    W.AcceptsPending = Key == 0;
    W.Machine.MessageBox.Answers.Push(host::MessageBoxServiceDouble::Answer::Key(Key));
  } else {
    const EFI_STATUS Status = fuzz::PickStatus(In);
    const UINTN Key = In.ConsumeIntegralInRange<UINTN>(0, 1);
    // An answer scripted as a failure may come out a success: with F1's
    // position that is F1.
    W.AcceptsPending = Status == EFI_SUCCESS && Key == 0;
    W.Machine.MessageBox.Answers.Push(host::MessageBoxServiceDouble::Answer::Failure(Status, Key));
  }
  W.UsersEnabled = In.ConsumeIntegralInRange<uint8_t>(0, 1) != 0;
  W.Machine.Accounts.Answers.SetDefault(host::AccountPolicyServiceDouble::Answer::Users(W.UsersEnabled ? 1 : 0));
  W.Machine.Layouts.All.Layouts = {{kLayoutUs, u"English (US)"}, {kLayoutDe, u"German"}};
  W.Machine.Layouts.User.Layouts = {{kLayoutUs, u"English (user)"}};
  W.Machine.DefinePowerOnPcds();
  W.Machine.Pcd.DefineBool(nullptr, kPcdFactoryConfigActive, false);
  const bool Waives = In.ConsumeIntegralInRange<int>(0, 7) == 0;
  W.Machine.Waiver.SetAnswer(Waives ? TRUE : FALSE);

  W.Machine.InstallPromptComponents();
  // A platform without a dialog service, now and then.
  if (In.ConsumeIntegralInRange<int>(0, 15) == 0) W.Machine.Dialog.Uninstall();
  W.Machine.InstallPowerOnComponents();
  W.Machine.MessageBox.Install(F);
  if (In.ConsumeBool()) {
    W.Machine.Waiver.Install(F);
    W.Waiver = Waives;
  }
  if (In.ConsumeBool()) W.Machine.InstallFingerprint();
  W.Machine.AcceptApplications();
  W.Machine.Dialog.OnCall = [&W](const host::DialogCall &) {
    if (++W.DialogCalls > 5000) fuzz::Broken("a prompt keeps showing a failing dialog: it does not end");
  };
}

struct Verdicts {
  size_t Accepted = 0, Rejected = 0;
  bool NoAdminPassword = false;   // the administrator search positively found nothing
  bool AdminLoggedOn = false;
};

Verdicts Judge(const World &W, size_t FirstCall) {
  Verdicts V;
  const std::vector<host::StoreCall> &Calls = W.Machine.Store.Calls();
  for (size_t Index = FirstCall; Index < Calls.size(); ++Index) {
    const host::StoreCall &C = Calls[Index];
    if (C.Op == host::StoreOp::VerifyCredential || C.Op == host::StoreOp::VerifyAdminCredential) ++(C.Verdict ? V.Accepted : V.Rejected);
    if (C.Op == host::StoreOp::IdentifyRecord && C.Status == EFI_SUCCESS) ++V.Accepted;
    if (C.Op == host::StoreOp::FindRecords && C.Name == u"AdminPW") {
      if (C.Status == EFI_NOT_FOUND || (C.Status == EFI_SUCCESS && C.CountOut == 0)) V.NoAdminPassword = true;
    }
    if (C.Op == host::StoreOp::GetCurrentLogon && C.Status == EFI_SUCCESS && C.LogonAccessLevel == kAccessLevelAdministrator)
      V.AdminLoggedOn = true;
  }
  return V;
}

// Nobody has to authenticate at power-on: the store is absent, a listing
// positively found nothing, somebody is logged on, or the selection's
// listing holds nobody it asks. That listing holds the records without a
// qualifier, and with users enabled the users' records too; the
// administrator is never asked at power-on, and a pending password is no
// password until a person accepts it.
bool PowerOnNeedsNobody(World &W, size_t FirstCall) {
  if (W.Firmware.FindProtocol(PasswordStoreGuid) == nullptr) return true;
  bool SomebodyListed = false;
  for (const PasswordRecord &R : W.Machine.Store.Records()) {
    if (R.Handle == kAdmin || R.Handle == kPending) continue;
    if (W.UsersEnabled || R.Qualifier[0] == 0) SomebodyListed = true;
  }
  if (!SomebodyListed) return true;
  const std::vector<host::StoreCall> &Calls = W.Machine.Store.Calls();
  for (size_t Index = FirstCall; Index < Calls.size(); ++Index) {
    const host::StoreCall &C = Calls[Index];
    if (C.Op == host::StoreOp::FindRecords && (C.Status == EFI_NOT_FOUND || (C.Status == EFI_SUCCESS && C.CountOut == 0))) return true;
    if (C.Op == host::StoreOp::GetCurrentLogon && C.Status == EFI_SUCCESS) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider In(Data, Size);
  auto W = std::make_unique<World>();
  BuildWorld(In, *W);
  Callback Check;
  for (int Index = In.ConsumeIntegralInRange<int>(0, 4); Index > 0; --Index) Check.Verdicts.push_back(In.ConsumeBool());
  gCallback = &Check;
  const auto Op = static_cast<Operation>(In.ConsumeIntegralInRange<int>(0, int(Operation::Count) - 1));

  const uint64_t Mark = W->Firmware.PoolMark();
  const size_t FirstStoreCall = W->Machine.Store.Calls().size();
  // The caller's buffer of CheckAdminPasswordEx, where typed text may go.
  CHAR16 *CallerBuffer = static_cast<CHAR16 *>(host::DoubleAllocatePool(80));
  std::optional<EFI_STATUS> Status;
  std::optional<BOOLEAN> Answer;
  const bool Halted = host::RunUntilHalt([&] {
    UINT16 BufferSize = 80;
    switch (Op) {
      case Operation::PromptAdmin: Status = gPasswordPromptProtocol2.PromptAdminPassword(); break;
      case Operation::PromptAdminCancelable: Status = gPasswordPromptProtocol2.PromptAdminPasswordCancelable(); break;
      case Operation::CheckAdmin: Status = gPasswordPromptProtocol2.CheckAdminPassword(); break;
      case Operation::CheckAdminEx: Status = gPasswordPromptProtocol2.CheckAdminPasswordEx(CallerBuffer, &BufferSize); break;
      case Operation::IsAdminAuthorized: Answer = gPasswordPromptProtocol2.IsAdminAuthorized(); break;
      case Operation::AuthenticatePowerOn: Answer = gPasswordPromptProtocol2.AuthenticatePowerOn(); break;
      case Operation::ConfirmPending: Answer = gPasswordPromptProtocol2.ConfirmPendingPowerOnPassword(); break;
      default: Status = gPasswordPromptProtocol2.PromptCommandAuthentication(In.ConsumeBool(), CheckEntry, 7); break;
    }
  });
  const bool Waiver = W->Waiver;
  const Verdicts V = Judge(*W, FirstStoreCall);

  for (const std::u16string &Secret : W->Secrets)
    fuzz::Require(!W->Firmware.SecretSurvives(Secret, CallerBuffer), "typed text survives in the pool: " + host::Narrow(Secret));

  const bool LocksOnFailure = Op == Operation::PromptAdmin || Op == Operation::CheckAdmin || Op == Operation::CheckAdminEx;
  if (LocksOnFailure && V.Rejected >= 3) fuzz::Require(Halted, "three rejected administrator entries and no lock-out");
  const bool AdminOp = LocksOnFailure || Op == Operation::PromptAdminCancelable;
  if (AdminOp && Status == EFI_SUCCESS) {
    fuzz::Require(V.Accepted > 0 || Waiver || V.NoAdminPassword || V.AdminLoggedOn,
                  "an administrator operation succeeded without an accepted entry");
  }
  if (Op == Operation::IsAdminAuthorized && Answer == TRUE)
    fuzz::Require(V.NoAdminPassword || V.AdminLoggedOn,
                  "IsAdminAuthorized answered TRUE with a password set and no administrator logged on");
  if (Op == Operation::CommandAuthentication && Status == EFI_SUCCESS)
    fuzz::Require(Check.Accepted > 0, "command authentication succeeded without the caller's check accepting an entry");
  if (Op == Operation::ConfirmPending) {
    for (size_t Index = FirstStoreCall; Index < W->Machine.Store.Calls().size(); ++Index) {
      const host::StoreCall &C = W->Machine.Store.Calls()[Index];
      if (C.Op == host::StoreOp::SetRecordName && C.NewName == u"PowerOnPW")
        fuzz::Require(Waiver || (W->AcceptsPending && !W->Machine.MessageBox.Calls().empty()),
                      "a pending password became the power-on password without F1");
    }
  }
  if (Op == Operation::AuthenticatePowerOn && !Halted) {
    fuzz::Require(V.Rejected < 3, "three rejected power-on entries and no lock-out");
    const bool NobodyToAsk = Waiver || W->LanWake || PowerOnNeedsNobody(*W, FirstStoreCall);
    fuzz::Require(V.Accepted > 0 || NobodyToAsk, "the power-on authentication let the machine boot without an accepted entry");
  }

  for (const auto *Errors : {&W->Machine.Dialog.Errors(), &W->Machine.Store.Errors(), &W->Machine.Keyboard.Errors(), &W->Machine.Layouts.Errors()})
    if (!Errors->empty()) fuzz::Broken("a component was misused: " + Errors->front());
  const std::vector<std::string> FirmwareErrors = W->Firmware.Errors();
  if (!FirmwareErrors.empty()) fuzz::Broken("firmware misuse: " + FirmwareErrors.front());
  if (!Halted) {
    for (const host::PoolBlock &Block : prompt_machine::CallLeaks(W->Firmware, Mark, CallerBuffer))
      fuzz::Broken(std::string(kOperationNames[int(Op)]) + ": pool block #" + std::to_string(Block.Serial) + " of " +
                     std::to_string(Block.Size) + " bytes outlived the call");
  }
  gCallback = nullptr;
  return 0;
}

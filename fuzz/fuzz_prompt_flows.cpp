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

#include "auth/LockOut.h"
#include "auth/base/PromptCaches.h"
#include "auth/screens/FingerprintDialog.h"
#include "auth/screens/ScreenState.h"
#include "auth/service/ServiceOperations.h"
#include "contracts/PcdTokens.h"
#include "contracts/VendorGuids.h"
#include "fuzz/FuzzSupport.h"
#include "platform/host/doubles/AccountPolicyServiceDouble.h"
#include "platform/host/doubles/DialogServiceDouble.h"
#include "platform/host/doubles/FingerprintServiceDouble.h"
#include "platform/host/doubles/GraphicsOutputDouble.h"
#include "platform/host/doubles/HaltTrap.h"
#include "platform/host/doubles/KeyboardServiceDouble.h"
#include "platform/host/doubles/LayoutListServiceDouble.h"
#include "platform/host/doubles/LockOutServiceDouble.h"
#include "platform/host/doubles/MessageBoxServiceDouble.h"
#include "platform/host/doubles/PasswordStoreDouble.h"
#include "platform/host/doubles/PcdDouble.h"
#include "platform/host/doubles/PromptServiceDoubles.h"
#include "platform/host/doubles/SmbiosDouble.h"
#include "platform/host/doubles/TextPromptServiceDouble.h"

namespace {

using Answer = host::DialogServiceDouble::PasswordAnswer;

constexpr EFI_GUID kLayoutUs = {0x51000001, 0x1, 0x1, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr EFI_GUID kLayoutDe = {0x51000002, 0x2, 0x2, {2, 2, 2, 2, 2, 2, 2, 2}};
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
  host::SmbiosDouble Smbios;
  host::PasswordStoreDouble Store;
  host::DialogServiceDouble Dialog;
  host::KeyboardServiceDouble Keyboard{kLayoutDe};
  host::LayoutListServiceDouble Layouts;
  host::AudioAlertDouble Alerts;
  host::PromptNotifyDouble Notify;
  host::PromptPolicyDouble Policy;
  host::GraphicsOutputDouble Gop{{{800, 600}, {1024, 768}}, 0};
  host::LockOutServiceDouble LockOut;
  host::PcdDouble Pcd;
  host::AccountPolicyServiceDouble Account;
  host::FingerprintServiceDouble Fingerprint;
  host::TextPromptServiceDouble TextPrompt;
  host::MessageBoxServiceDouble MessageBox;
  std::vector<std::u16string> Secrets;
  size_t DialogCalls = 0;
  bool Waiver = false;       // the prompt policy is installed and waives
  bool AcceptsPending = false;  // the message box answers F1
  bool LanWake = false;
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
  W.Smbios.Install(F);
  if (In.ConsumeBool()) {
    std::vector<uint8_t> Body(0x1B - 4, 0);
    W.LanWake = In.ConsumeBool();
    Body[24 - 4] = W.LanWake ? 0x05 : 0x06;  // wake-up type: LAN remote or power switch
    W.Smbios.Put(host::SmbiosDouble::Build(1, Body));
  }
  (void)F.StartImage(PasswordPromptDxeEntry);
  F.SetPlatformLang("en-US");
  F.PutVariable(u"Brell_AudioAlert", SettingsVariableGuid, {1, 1});

  const UINT64 Handles[] = {kAdmin, kPowerOn, kPending, kUser, kOtherUser};
  const char16_t *Names[] = {u"AdminPW", u"PowerOnPW", u"PendingPowerOnPW", u"alice", u"bob"};
  for (size_t Index = 0; Index < 5; ++Index) {
    if (!In.ConsumeBool()) continue;
    W.Store.AddRecord(Handles[Index], Names[Index], Index >= 3 ? u"HOME" : u"", 0, static_cast<UINT32>(Index));
    W.Store.SetPassword(Handles[Index], kTexts[kPasswordOf[Index]]);
    W.Store.SetCredentialKinds(Handles[Index], In.ConsumeBool() ? std::vector<UINT32>{kCredentialPassword}
                                                                : std::vector<UINT32>{kCredentialPassword, kCredentialFingerprint});
  }
  if (In.ConsumeBool()) {
    PasswordRecord Logon{};
    Logon.Handle = kUser;
    Logon.AccessLevel = In.ConsumeIntegralInRange<UINT32>(0, 3);
    W.Store.SetCurrentLogon(Logon);
  }
  for (int Index = In.ConsumeIntegralInRange<int>(0, 2); Index > 0; --Index) {
    host::PasswordStoreDouble::FindAnswer A;
    A.Status = fuzz::PickStatus(In);
    if (In.ConsumeBool()) A.Count = In.ConsumeIntegralInRange<UINTN>(0, 3);
    if (In.ConsumeBool()) A.Size = In.ConsumeIntegralInRange<UINTN>(0, 4) * sizeof(PasswordRecord);
    W.Store.FindRecordsAnswers.Push(A);
  }
  if (In.ConsumeBool()) W.Store.BeginUpdateAnswers.Push(fuzz::PickStatus(In));
  if (In.ConsumeBool()) W.Store.ChangePasswordAnswers.Push(fuzz::PickStatus(In));
  if (In.ConsumeBool()) W.Store.IdentifyAnswers.Push({In.ConsumeBool() ? EFI_SUCCESS : fuzz::PickStatus(In), Handles[In.ConsumeIntegralInRange<size_t>(0, 4)]});

  for (int Index = In.ConsumeIntegralInRange<int>(0, 12); Index > 0; --Index) W.Dialog.PasswordAnswers.Push(PickAnswer(In, W));
  for (int Index = In.ConsumeIntegralInRange<int>(0, 4); Index > 0; --Index)
    W.Dialog.SelectAnswers.Push({In.ConsumeBool() ? EFI_SUCCESS : fuzz::PickStatus(In), In.ConsumeIntegralInRange<UINTN>(0, 5)});
  for (int Index = In.ConsumeIntegralInRange<int>(0, 2); Index > 0; --Index) W.Dialog.MessageAnswers.Push(fuzz::PickStatus(In));
  for (int Index = In.ConsumeIntegralInRange<int>(0, 3); Index > 0; --Index) {
    switch (In.ConsumeIntegralInRange<int>(0, 2)) {
      case 0: W.Fingerprint.Passes.Push(host::FingerprintServiceDouble::Pass::Failing(fuzz::PickStatus(In))); break;
      case 1: W.Fingerprint.Passes.Push(host::FingerprintServiceDouble::Pass::SwipeOf(fuzz::PickBytes(In, 32), {1, 4})); break;
      default: W.Fingerprint.Passes.Push(host::FingerprintServiceDouble::Pass::Progress({In.ConsumeIntegral<UINT8>()})); break;
    }
  }
  if (In.ConsumeBool()) {
    const UINTN Key = In.ConsumeIntegralInRange<UINTN>(0, 1);
    W.AcceptsPending = Key == 0;
    W.MessageBox.Answers.Push(host::MessageBoxServiceDouble::Answer::Key(Key));
  } else {
    W.MessageBox.Answers.Push(host::MessageBoxServiceDouble::Answer::Failure(fuzz::PickStatus(In), In.ConsumeIntegralInRange<UINTN>(0, 1)));
  }
  W.Account.Answers.SetDefault(host::AccountPolicyServiceDouble::Answer::Users(In.ConsumeIntegralInRange<uint8_t>(0, 1)));
  W.Layouts.All.Layouts = {{kLayoutUs, u"English (US)"}, {kLayoutDe, u"German"}};
  W.Layouts.User.Layouts = {{kLayoutUs, u"English (user)"}};
  W.Pcd.DefineBool(&AuthenticationActiveTokenSpaceGuid, kPcdAuthenticationActive, false);
  W.Pcd.DefineBool(nullptr, kPcdFingerprintCaptureActive, false);
  W.Pcd.DefineBool(nullptr, 298, false);
  const bool Waives = In.ConsumeIntegralInRange<int>(0, 7) == 0;
  W.Policy.SetAnswer(Waives ? TRUE : FALSE);

  W.Store.Install(F);
  if (In.ConsumeIntegralInRange<int>(0, 15) != 0) W.Dialog.Install(F);
  W.Keyboard.Install(F);
  W.Layouts.Install(F);
  W.Alerts.Install(F);
  W.Notify.Install(F);
  W.Gop.Install(F);
  W.LockOut.Install(F);
  W.Pcd.InstallPi(F);
  W.Pcd.InstallPlatform(F);
  W.Account.Install(F);
  W.MessageBox.Install(F);
  if (In.ConsumeBool()) {
    W.Policy.Install(F);
    W.Waiver = Waives;
  }
  if (In.ConsumeBool()) {
    W.Fingerprint.Install(F);
    W.TextPrompt.Install(F);
  }
  F.OnLoadImage([&F](BOOLEAN, EFI_HANDLE Parent, EFI_DEVICE_PATH_PROTOCOL *, VOID *, UINTN, EFI_HANDLE *Image) {
    *Image = F.CreateImageHandle(Parent, nullptr, nullptr);
    return EFI_SUCCESS;
  });
  F.OnStartImage([](EFI_HANDLE, UINTN *, CHAR16 **) { return EFI_SUCCESS; });
  W.Dialog.OnCall = [&W](const host::DialogCall &) {
    if (++W.DialogCalls > 5000) fuzz::Broken("a prompt keeps showing a failing dialog: it does not end");
  };
}

// Blocks the driver keeps for the rest of boot by design: the audio-alert
// setting, the users picture's copy and the fingerprint screens' state.
std::set<const void *> BootLongBlocks() {
  std::set<const void *> Out;
  if (gPromptCaches.AudioAlertSetting != nullptr) Out.insert(gPromptCaches.AudioAlertSetting);
  const ScreenState &S = gScreenState;
  const MethodCache &Cache = S.Fingerprint.Method;
  for (const void *Block : {static_cast<const void *>(S.UsersPicture.Data), static_cast<const void *>(S.Fingerprint.PromptImageCopy),
                            static_cast<const void *>(Cache.Kinds), static_cast<const void *>(Cache.Choices),
                            static_cast<const void *>(Cache.ChoicePointers), static_cast<const void *>(Cache.LineIds)})
    if (Block != nullptr) Out.insert(Block);
  for (UINTN Index = 0; Cache.Choices != nullptr && Index < Cache.KindCount; ++Index)
    if (Cache.Choices[Index].Text != nullptr) Out.insert(Cache.Choices[Index].Text);
  return Out;
}

struct Verdicts {
  size_t Accepted = 0, Rejected = 0;
  bool NoAdminPassword = false;   // the administrator search positively found nothing
  bool AdminLoggedOn = false;
};

Verdicts Judge(const World &W, size_t FirstCall) {
  Verdicts V;
  const std::vector<host::StoreCall> &Calls = W.Store.Calls();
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
// positively found nothing, it holds no record but the administrator's (a
// pending one is no power-on password), or somebody is logged on.
bool PowerOnNeedsNobody(World &W, size_t FirstCall) {
  if (W.Firmware.FindProtocol(PasswordStoreGuid) == nullptr) return true;
  bool OthersStored = false;
  for (const PasswordRecord &R : W.Store.Records())
    if (R.Handle != kAdmin && R.Handle != kPending) OthersStored = true;
  if (!OthersStored) return true;
  const std::vector<host::StoreCall> &Calls = W.Store.Calls();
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
  const size_t FirstStoreCall = W->Store.Calls().size();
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
    for (size_t Index = FirstStoreCall; Index < W->Store.Calls().size(); ++Index) {
      const host::StoreCall &C = W->Store.Calls()[Index];
      if (C.Op == host::StoreOp::SetRecordName && C.NewName == u"PowerOnPW")
        fuzz::Require(Waiver || (W->AcceptsPending && !W->MessageBox.Calls().empty()),
                      "a pending password became the power-on password without F1");
    }
  }
  if (Op == Operation::AuthenticatePowerOn && !Halted) {
    fuzz::Require(V.Rejected < 3, "three rejected power-on entries and no lock-out");
    const bool NobodyToAsk = Waiver || W->LanWake || PowerOnNeedsNobody(*W, FirstStoreCall);
    fuzz::Require(V.Accepted > 0 || NobodyToAsk, "the power-on authentication let the machine boot without an accepted entry");
  }

  for (const auto *Errors : {&W->Dialog.Errors(), &W->Store.Errors(), &W->Keyboard.Errors(), &W->Layouts.Errors()})
    if (!Errors->empty()) fuzz::Broken("a component was misused: " + Errors->front());
  const std::vector<std::string> FirmwareErrors = W->Firmware.Errors();
  if (!FirmwareErrors.empty()) fuzz::Broken("firmware misuse: " + FirmwareErrors.front());
  if (!Halted) {
    const std::set<const void *> Kept = BootLongBlocks();
    for (const host::PoolBlock &Block : W->Firmware.LiveBlocksSince(Mark))
      if (Block.Address != reinterpret_cast<uint8_t *>(CallerBuffer) && Kept.count(Block.Address) == 0)
        fuzz::Broken(std::string(kOperationNames[int(Op)]) + ": pool block #" + std::to_string(Block.Serial) + " of " +
                     std::to_string(Block.Size) + " bytes outlived the call");
  }
  gCallback = nullptr;
  return 0;
}

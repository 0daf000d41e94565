// The power-on authentication's world: the password prompt's world
// (PromptFixture.h: the store holds the administrator and power-on records)
// with both PCD protocols, the account policy, an SMBIOS table, and the
// fingerprint and text prompt components ready to be installed by the tests
// that need them.
//
// Some blocks live for the rest of boot by design: the copy of the users
// picture, the fingerprint screens' picture copy and method cache.
// TearDown fails a test that leaves any other block of the driver's calls
// alive, or misused a double.
#pragma once

#include <set>

#include "auth/LockOut.h"
#include "auth/screens/FingerprintDialog.h"
#include "auth/screens/Pictures.h"
#include "auth/screens/ScreenState.h"
#include "auth/screens/UserSelection.h"
#include "tests/auth/PromptFixture.h"

using Select = host::DialogServiceDouble::SelectAnswer;
using Pass = host::FingerprintServiceDouble::Pass;
using Shown = host::TextPromptServiceDouble::Answer;
using ShowCall = host::TextPromptServiceDouble::Call;
using PolicyAnswer = host::AccountPolicyServiceDouble::Answer;

inline constexpr UINT64 kOtherUserHandle = 0xD4;
inline const std::u16string kOtherUserPassword = u"Other-Secret";

inline void EraseRecord(host::PasswordStoreDouble &Store, UINT64 Handle) {
  auto &Records = Store.Records();
  for (auto It = Records.begin(); It != Records.end(); ++It) {
    if (It->Handle == Handle) {
      Records.erase(It);
      return;
    }
  }
  ADD_FAILURE() << "no record " << Handle;
}

class SelectionTest : public PromptTest {
 protected:
  // The SMBIOS protocol is located when the driver starts.
  void BeforeStart() override { Smbios.Install(Firmware); }

  void SetUp() override {
    PromptTest::SetUp();
    if (HasFatalFailure()) return;
    Machine.DefinePowerOnPcds();
    Machine.InstallPowerOnComponents();
  }

  void TearDown() override {
    EXPECT_THAT(Policy.Errors(), ::testing::IsEmpty());
    EXPECT_THAT(Fingerprint.Errors(), ::testing::IsEmpty());
    EXPECT_THAT(Prompt.Errors(), ::testing::IsEmpty());
    EXPECT_THAT(CallLeaks(), ::testing::IsEmpty()) << "a block of a call outlived it";
    // The blocks that stay for the rest of boot are accounted for above.
    MarkPool();
    PromptTest::TearDown();
  }

  void SetUsersEnabled(uint8_t Value) { Policy.Answers.SetDefault(PolicyAnswer::Users(Value)); }
  void RemoveRecord(UINT64 Handle) { EraseRecord(Store, Handle); }
  void AddUser(UINT64 Handle, const std::u16string &Name, const std::u16string &Qualifier, const std::u16string &Password,
               std::vector<UINT32> Kinds = {kCredentialPassword}) {
    Store.AddRecord(Handle, Name, Qualifier, 0, static_cast<UINT32>(Handle & 0xFF));
    Store.SetPassword(Handle, Password);
    Store.SetCredentialKinds(Handle, Kinds);
    if (!Password.empty()) Secrets.push_back(Password);
  }
  void InstallFingerprint() { Machine.InstallFingerprint(); }

  // AuthenticatePowerOn through the installed interface; nullopt when it
  // ended in the lock-out.
  std::optional<BOOLEAN> AuthenticateThroughInterface() {
    BOOLEAN Result = FALSE;
    if (host::RunUntilHalt([&] { Result = gPasswordPromptProtocol.AuthenticatePowerOn(); })) return std::nullopt;
    return Result;
  }
  std::optional<EFI_STATUS> RunSelectUser() {
    return Run([] { return SelectUser(); });
  }
  // After a halt the frames of the selection were never left: what they held
  // is of no concern to a stopped machine.
  void ForgiveHaltedBlocks() { MarkPool(); }

  bool AuthenticationActive() const { return Pcd.Integer(&AuthenticationActiveTokenSpaceGuid, kPcdAuthenticationActive) == 1u; }
  bool CaptureActive() const { return Pcd.Integer(nullptr, kPcdFingerprintCaptureActive) == 1u; }

  std::vector<DialogCall> ListDialogs() const { return Dialog.CallsOf(DialogOp::SelectItem); }
  static std::vector<std::u16string> ItemTexts(const DialogCall &Call) {
    std::vector<std::u16string> Out;
    for (const host::DialogItemCopy &Item : Call.Items) Out.push_back(Item.Text.value_or(u"<null>"));
    return Out;
  }
  // Fingerprint verifications the store answered TRUE, and password checks
  // it accepted.
  size_t Accepted(UINT32 Kind) const {
    size_t Count = 0;
    for (const host::StoreCall &C : Store.CallsOf(StoreOp::VerifyCredential))
      if (C.CredentialKind == Kind && C.Verdict == TRUE) ++Count;
    for (const host::StoreCall &C : Store.CallsOf(StoreOp::VerifyAdminCredential))
      if (C.CredentialKind == Kind && C.Verdict == TRUE) ++Count;
    return Count;
  }

  // Live blocks allocated since the leak window opened that are not boot-long
  // state.
  std::vector<host::PoolBlock> CallLeaks() const { return prompt_machine::CallLeaks(Firmware, Mark); }

  host::SmbiosDouble &Smbios = Machine.Smbios;
  host::PcdDouble &Pcd = Machine.Pcd;
  host::AccountPolicyServiceDouble &Policy = Machine.Accounts;
  host::FingerprintServiceDouble &Fingerprint = Machine.Fingerprint;
  host::TextPromptServiceDouble &Prompt = Machine.TextPrompt;
};

inline std::vector<uint8_t> BuiltInUsersPicture() { return std::vector<uint8_t>(UsersImage, UsersImage + UsersImageSize); }
inline std::vector<uint8_t> BuiltInFingerprintPicture() {
  return std::vector<uint8_t>(FingerprintImage, FingerprintImage + FingerprintImageSize);
}

// The machine PasswordPromptDxe is asked in: the doubles of every outside
// component it talks to, assembled once, beside a host firmware the owner
// keeps. Free of the test framework, so the fixtures, the fault sweeps and
// the fuzz target run the driver among the same components.
//
// Constructing the machine installs nothing: each owner installs the groups
// it needs (the password prompt's components, the power-on components, the
// fingerprint screens) and puts the default world in place (the BIOS
// records, the layout lists, the platform language, the PCDs).
#pragma once

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "auth/LockOut.h"
#include "auth/base/PromptCaches.h"
#include "auth/screens/FingerprintDialog.h"
#include "auth/screens/ScreenState.h"
#include "auth/service/ServiceOperations.h"
#include "contracts/PasswordRecord.h"
#include "contracts/PcdTokens.h"
#include "contracts/VendorGuids.h"
#include "platform/host/HostFirmware.h"
#include "platform/host/doubles/AccountPolicyServiceDouble.h"
#include "platform/host/doubles/DialogServiceDouble.h"
#include "platform/host/doubles/FingerprintServiceDouble.h"
#include "platform/host/doubles/GraphicsOutputDouble.h"
#include "platform/host/doubles/KeyboardServiceDouble.h"
#include "platform/host/doubles/LayoutListServiceDouble.h"
#include "platform/host/doubles/LockOutServiceDouble.h"
#include "platform/host/doubles/MessageBoxServiceDouble.h"
#include "platform/host/doubles/PasswordStoreDouble.h"
#include "platform/host/doubles/PcdDouble.h"
#include "platform/host/doubles/PromptServiceDoubles.h"
#include "platform/host/doubles/SmbiosDouble.h"
#include "platform/host/doubles/TextPromptServiceDouble.h"

namespace prompt_machine {

using Answer = host::DialogServiceDouble::PasswordAnswer;

inline constexpr UINT64 kAdminHandle = 0xA1;
inline constexpr UINT64 kPowerOnHandle = 0xB2;
inline constexpr UINT64 kUserHandle = 0xC3;
inline const std::u16string kAdminPassword = u"Admin-Secret";
inline const std::u16string kPowerOnPassword = u"PowerOn-Secret";
inline const std::u16string kUserPassword = u"User-Secret";

inline constexpr EFI_GUID kLayoutUs = {0x51000001, 0x1, 0x1, {1, 1, 1, 1, 1, 1, 1, 1}};
inline constexpr EFI_GUID kLayoutDe = {0x51000002, 0x2, 0x2, {2, 2, 2, 2, 2, 2, 2, 2}};
inline constexpr EFI_GUID kLayoutFr = {0x51000003, 0x3, 0x3, {3, 3, 3, 3, 3, 3, 3, 3}};

// ---- Dialog answers ---------------------------------------------------------
// An entry ended with Enter.
inline Answer Typed(std::u16string Text) { return Answer::Typed(std::move(Text)); }
// A dialog that reports success but hands back no text.
inline Answer NoText() {
  Answer A = Answer::Typed(u"");
  A.GiveText = false;
  return A;
}
inline Answer Fails(EFI_STATUS Status = EFI_DEVICE_ERROR) { return Answer::Failure(Status); }
// Dialogs out of contract (see the double).
inline Answer Reported(std::u16string Text, UINT16 Length) { return Answer::Reported(std::move(Text), Length); }
inline Answer Unterminated(std::u16string Text) { return Answer::Unterminated(std::move(Text)); }
inline Answer TooLong(std::u16string Text, UINT16 Length) { return Answer::TooLong(std::move(Text), Length); }
inline std::vector<Answer> Repeat(const Answer &A, size_t Times) { return std::vector<Answer>(Times, A); }
inline std::vector<Answer> Join(std::initializer_list<std::vector<Answer>> Parts) {
  std::vector<Answer> Out;
  for (const auto &Part : Parts) Out.insert(Out.end(), Part.begin(), Part.end());
  return Out;
}

// The name of a keyboard operation in the fixtures' event logs.
inline std::string KeyboardEvent(host::KeyboardOp Op) {
  switch (Op) {
    case host::KeyboardOp::GetLayout: return "keyboard:GetLayout";
    case host::KeyboardOp::SetLayout: return "keyboard:SetLayout";
    case host::KeyboardOp::ApplyUserLayout: return "keyboard:ApplyUserLayout";
    case host::KeyboardOp::ApplySystemLayout: return "keyboard:ApplySystemLayout";
  }
  return "keyboard:?";
}

// ---- The machine -------------------------------------------------------------
struct PromptMachine {
  explicit PromptMachine(host::HostFirmware &F) : Firmware(F) {}
  PromptMachine(const PromptMachine &) = delete;
  PromptMachine &operator=(const PromptMachine &) = delete;

  // The administrator and power-on records, each with its password.
  void StoreBiosPasswords() {
    Store.AddRecord(kAdminHandle, u"AdminPW");
    Store.SetPassword(kAdminHandle, kAdminPassword);
    Store.AddRecord(kPowerOnHandle, u"PowerOnPW");
    Store.SetPassword(kPowerOnHandle, kPowerOnPassword);
  }
  // Three layouts for the BIOS prompts, one for a user's own prompt.
  void FillLayouts() {
    Layouts.All.Layouts = {{kLayoutUs, u"English (US)"}, {kLayoutDe, u"German"}, {kLayoutFr, u"French"}};
    Layouts.User.Layouts = {{kLayoutFr, u"French (user)"}};
  }
  // English as the platform language, the audio alerts switched on.
  void SetPlatformVariables() {
    Firmware.SetPlatformLang("en-US");
    Firmware.PutVariable(u"Brell_AudioAlert", SettingsVariableGuid, {1, 1});
  }
  // The two flags the power-on screens set, both clear.
  void DefinePowerOnPcds() {
    Pcd.DefineBool(&AuthenticationActiveTokenSpaceGuid, kPcdAuthenticationActive, false);
    Pcd.DefineBool(nullptr, kPcdFingerprintCaptureActive, false);
  }
  // LoadImage makes an image handle, StartImage runs OnStart (F1's
  // firmware application).
  void AcceptApplications(std::function<void()> OnStart = nullptr) {
    host::HostFirmware &F = Firmware;
    F.OnLoadImage([&F](BOOLEAN, EFI_HANDLE Parent, EFI_DEVICE_PATH_PROTOCOL *, VOID *, UINTN, EFI_HANDLE *Image) {
      *Image = F.CreateImageHandle(Parent, nullptr, nullptr);
      return EFI_SUCCESS;
    });
    F.OnStartImage([OnStart](EFI_HANDLE, UINTN *, CHAR16 **) {
      if (OnStart) OnStart();
      return EFI_SUCCESS;
    });
  }

  // What every password prompt talks to: store, dialogs, keyboard, layout
  // lists, alerts, notifications, the console's graphics and the lock-out
  // component.
  void InstallPromptComponents() {
    Store.Install(Firmware);
    Dialog.Install(Firmware);
    Keyboard.Install(Firmware);
    Layouts.Install(Firmware);
    Alerts.Install(Firmware);
    Notify.Install(Firmware);
    Gop.Install(Firmware);
    LockOut.Install(Firmware);
  }
  // What the power-on selection adds: both PCD protocols and the account
  // policy.
  void InstallPowerOnComponents() {
    Pcd.InstallPi(Firmware);
    Pcd.InstallPlatform(Firmware);
    Accounts.Install(Firmware);
  }
  void InstallFingerprint() {
    Fingerprint.Install(Firmware);
    TextPrompt.Install(Firmware);
  }

  host::HostFirmware &Firmware;
  host::SmbiosDouble Smbios;
  host::PasswordStoreDouble Store;
  host::DialogServiceDouble Dialog;
  host::KeyboardServiceDouble Keyboard{kLayoutDe};
  host::LayoutListServiceDouble Layouts;
  host::AudioAlertDouble Alerts;
  host::PromptNotifyDouble Notify;
  host::PromptPolicyDouble Waiver;
  host::GraphicsOutputDouble Gop{{{800, 600}, {1024, 768}}, 0};
  host::LockOutServiceDouble LockOut;
  host::PcdDouble Pcd;
  host::AccountPolicyServiceDouble Accounts;
  host::FingerprintServiceDouble Fingerprint;
  host::TextPromptServiceDouble TextPrompt;
  host::MessageBoxServiceDouble MessageBox;
};

// The blocks the power-on screens keep for the rest of boot by design, by
// address: the copy of the users picture, the fingerprint screens' picture
// copy and method cache.
inline std::set<const void *> BootLongBlocks() {
  std::set<const void *> Out;
  const ScreenState &S = gScreenState;
  const MethodCache &Cache = S.Fingerprint.Method;
  for (const void *Block : {static_cast<const void *>(S.UsersPicture.Data), static_cast<const void *>(S.Fingerprint.PromptImageCopy),
                            static_cast<const void *>(Cache.Kinds), static_cast<const void *>(Cache.Choices),
                            static_cast<const void *>(Cache.ChoicePointers), static_cast<const void *>(Cache.LineIds)}) {
    if (Block != nullptr) Out.insert(Block);
  }
  for (UINTN Index = 0; Cache.Choices != nullptr && Index < Cache.KindCount; ++Index)
    if (Cache.Choices[Index].Text != nullptr) Out.insert(Cache.Choices[Index].Text);
  return Out;
}

// Live blocks allocated after Mark that are not boot-long state (the
// screens' blocks and the audio-alert setting the driver reads once);
// Exclude is a block of the caller's own.
inline std::vector<host::PoolBlock> CallLeaks(const host::HostFirmware &Firmware, uint64_t Mark, const void *Exclude = nullptr) {
  std::set<const void *> Kept = BootLongBlocks();
  if (gPromptCaches.AudioAlertSetting != nullptr) Kept.insert(gPromptCaches.AudioAlertSetting);
  std::vector<host::PoolBlock> Out;
  for (const host::PoolBlock &B : Firmware.LiveBlocksSince(Mark))
    if (Kept.count(B.Address) == 0 && B.Address != Exclude) Out.push_back(B);
  return Out;
}

// The wipe audit over the blocks (live or freed) allocated after Mark: the
// secrets found in any of them, as UTF-16 or as their low bytes. A block
// starting at Exclude (the caller's own buffer) is left out.
inline std::vector<std::u16string> SurvivingSecrets(const host::HostFirmware &Firmware, const std::vector<std::u16string> &Secrets,
                                                   uint64_t Mark, const void *Exclude = nullptr) {
  std::vector<std::pair<std::u16string, std::string>> Patterns;
  for (const std::u16string &Secret : Secrets) {
    std::string Wide, Low;
    for (char16_t C : Secret) {
      Wide += static_cast<char>(C & 0xFF);
      Wide += static_cast<char>(C >> 8);
      Low += static_cast<char>(C & 0xFF);
    }
    Patterns.emplace_back(Secret, Wide);
    Patterns.emplace_back(Secret, Low);
  }
  std::set<std::u16string> Found;
  for (const host::PoolBlock &Block : Firmware.AllBlocks()) {
    if (Block.Serial <= Mark || Block.Address == Exclude) continue;
    const std::vector<uint8_t> Bytes = Firmware.BlockBytes(Block.Address);
    const std::string Content(Bytes.begin(), Bytes.end());
    for (const auto &[Secret, Pattern] : Patterns)
      if (Content.find(Pattern) != std::string::npos) Found.insert(Secret);
  }
  return std::vector<std::u16string>(Found.begin(), Found.end());
}

}  // namespace prompt_machine

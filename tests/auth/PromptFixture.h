// The password prompt's world: the driver booted as in AuthTest, with every
// outside component it talks to installed as a double. The store knows the
// administrator and power-on records, the keyboard has an active layout, the
// audio alerts are switched on, and the console offers 1024x768 as its second
// mode.
//
// Every dialog call and keyboard call lands in one event log, so a test can
// check what came before what. At every prompt dialog the fixture checks that
// the text of every earlier prompt dialog is already wiped and released.
// TearDown fails a test that leaks a pool block, misused a double, or left
// any text it typed in a live or freed pool block (the wipe audit); a test
// that hands the driver a buffer of its own names it in CallerBuffer.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "auth/PasswordPrompt.h"
#include "auth/base/PromptGuards.h"
#include "contracts/VendorGuids.h"
#include "platform/host/doubles/DialogServiceDouble.h"
#include "platform/host/doubles/GraphicsOutputDouble.h"
#include "platform/host/doubles/HaltTrap.h"
#include "platform/host/doubles/KeyboardServiceDouble.h"
#include "platform/host/doubles/LayoutListServiceDouble.h"
#include "platform/host/doubles/LockOutServiceDouble.h"
#include "platform/host/doubles/PasswordStoreDouble.h"
#include "platform/host/doubles/PromptServiceDoubles.h"
#include "tests/auth/AuthFixture.h"

using Answer = host::DialogServiceDouble::PasswordAnswer;
using host::DialogCall;
using host::DialogOp;
using host::StoreOp;
using Alert = host::AudioAlertDouble::Alert;
using Listing = host::LayoutListing;
using host::KeyboardOp;

inline constexpr UINT64 kAdminHandle = 0xA1;
inline constexpr UINT64 kPowerOnHandle = 0xB2;
inline constexpr UINT64 kUserHandle = 0xC3;
inline const std::u16string kAdminPassword = u"Admin-Secret";
inline const std::u16string kPowerOnPassword = u"PowerOn-Secret";
inline const std::u16string kUserPassword = u"User-Secret";

inline constexpr EFI_GUID kLayoutUs = {0x51000001, 0x1, 0x1, {1, 1, 1, 1, 1, 1, 1, 1}};
inline constexpr EFI_GUID kLayoutDe = {0x51000002, 0x2, 0x2, {2, 2, 2, 2, 2, 2, 2, 2}};
inline constexpr EFI_GUID kLayoutFr = {0x51000003, 0x3, 0x3, {3, 3, 3, 3, 3, 3, 3, 3}};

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

class PromptTest : public AuthTest {
 protected:
  void SetUp() override {
    AuthTest::SetUp();
    Firmware.SetPlatformLang("en-US");
    Firmware.PutVariable(u"Brell_AudioAlert", SettingsVariableGuid, {1, 1});

    Store.AddRecord(kAdminHandle, u"AdminPW");
    Store.SetPassword(kAdminHandle, kAdminPassword);
    Store.AddRecord(kPowerOnHandle, u"PowerOnPW");
    Store.SetPassword(kPowerOnHandle, kPowerOnPassword);
    Layouts.All.Layouts = {{kLayoutUs, u"English (US)"}, {kLayoutDe, u"German"}, {kLayoutFr, u"French"}};
    Layouts.User.Layouts = {{kLayoutFr, u"French (user)"}};

    Store.Install(Firmware);
    Dialog.Install(Firmware);
    Keyboard.Install(Firmware);
    Layouts.Install(Firmware);
    Alerts.Install(Firmware);
    Notify.Install(Firmware);
    Gop.Install(Firmware);
    LockOut.Install(Firmware);

    Keyboard.OnCall = [this](const host::KeyboardCall &C) { Events.push_back(KeyboardEvent(C.Op)); };
    Dialog.OnCall = [this](const DialogCall &C) { DuringDialog(C); };
    Firmware.OnLoadImage([this](BOOLEAN, EFI_HANDLE Parent, EFI_DEVICE_PATH_PROTOCOL *, VOID *, UINTN, EFI_HANDLE *Image) {
      *Image = Firmware.CreateImageHandle(Parent, nullptr, nullptr);
      return EFI_SUCCESS;
    });
    Firmware.OnStartImage([this](EFI_HANDLE, UINTN *, CHAR16 **) {
      Events.push_back("application");
      return EFI_SUCCESS;
    });

    // The alert setting is a cache the driver keeps for its life: read it
    // before the leak window opens.
    ASSERT_EQ(LoadAudioAlertSetting(), EFI_SUCCESS);
    MarkPool();
  }

  void TearDown() override {
    EXPECT_THAT(Dialog.Errors(), ::testing::IsEmpty());
    EXPECT_THAT(Store.Errors(), ::testing::IsEmpty());
    EXPECT_THAT(Keyboard.Errors(), ::testing::IsEmpty());
    EXPECT_THAT(Layouts.Errors(), ::testing::IsEmpty());
    EXPECT_THAT(Leaks(), ::testing::IsEmpty());
    ExpectNothingTypedSurvives();
    AuthTest::TearDown();
  }

  // Queues answers for the password dialogs; every text in them is audited.
  void Script(const std::vector<Answer> &Answers) {
    for (const Answer &A : Answers) {
      if (!A.Text.empty() && std::find(Secrets.begin(), Secrets.end(), A.Text) == Secrets.end()) Secrets.push_back(A.Text);
      Dialog.PasswordAnswers.Push(A);
    }
  }

  // Runs Operation; nullopt when it ended in the lock-out's halt. The body
  // given to RunUntilHalt holds nothing that needs destroying.
  static std::optional<EFI_STATUS> Run(const std::function<EFI_STATUS()> &Operation) {
    EFI_STATUS Status = EFI_SUCCESS;
    if (host::RunUntilHalt([&] { Status = Operation(); })) return std::nullopt;
    return Status;
  }

  // The password prompt's own dialogs (the layout variant; the factory
  // configuration and the F7 change use the other one).
  std::vector<DialogCall> PromptDialogs() const { return Dialog.CallsOf(DialogOp::ReadPasswordWithKeysAndLayouts); }
  std::vector<Alert> AlertsOf(const char *Code) const {
    std::vector<Alert> Out;
    for (const char *C = Code; *C != 0; ++C) Out.push_back(*C == 'S' ? Alert::Success : Alert::Failure);
    return Out;
  }
  // Verifications made by either check, in order.
  std::vector<host::StoreCall> Verifications() const {
    std::vector<host::StoreCall> Out;
    for (const host::StoreCall &C : Store.Calls())
      if (C.Op == StoreOp::VerifyCredential || C.Op == StoreOp::VerifyAdminCredential) Out.push_back(C);
    return Out;
  }
  std::vector<std::u16string> FirstLines() const {
    std::vector<std::u16string> Out;
    for (const DialogCall &C : PromptDialogs()) Out.push_back(C.Lines.empty() ? u"<none>" : C.LineTexts().front());
    return Out;
  }
  // The lock-out's message was shown and its component told.
  bool LockedOut() const {
    for (const DialogCall &C : Dialog.CallsOf(DialogOp::ShowMessage))
      if (C.Title == u"Authentication Failed" && !C.Lines.empty() && C.LineTexts().front() == u"System Locked")
        return LockOut.Calls() == std::vector<UINTN>{0};
    return false;
  }
  // Index of the last event equal to Name, or -1.
  int LastEvent(const std::string &Name) const {
    for (int Index = static_cast<int>(Events.size()) - 1; Index >= 0; --Index)
      if (Events[Index] == Name) return Index;
    return -1;
  }
  int FirstEvent(const std::string &Name) const {
    for (size_t Index = 0; Index < Events.size(); ++Index)
      if (Events[Index] == Name) return static_cast<int>(Index);
    return -1;
  }
  int LastDialogEvent() const {
    for (int Index = static_cast<int>(Events.size()) - 1; Index >= 0; --Index)
      if (Events[Index].rfind("dialog:", 0) == 0) return Index;
    return -1;
  }

  void ExpectNothingTypedSurvives() const {
    for (const std::u16string &Secret : Secrets)
      EXPECT_FALSE(Firmware.SecretSurvives(Secret, CallerBuffer)) << "typed text survives: " << host::Narrow(Secret);
  }
  // The same audit over the blocks allocated after the pool mark only: the
  // fault loops audit each run this way instead of searching the blocks of
  // every run before again.
  void ExpectNothingTypedSurvivesSinceMark() const {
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
    for (const host::PoolBlock &Block : Firmware.AllBlocks()) {
      if (Block.Serial <= Mark || Block.Address == CallerBuffer) continue;
      const std::vector<uint8_t> Bytes = Firmware.BlockBytes(Block.Address);
      const std::string Content(Bytes.begin(), Bytes.end());
      for (const auto &[Secret, Pattern] : Patterns)
        EXPECT_EQ(Content.find(Pattern), std::string::npos) << "typed text survives: " << host::Narrow(Secret);
    }
  }

  static std::string KeyboardEvent(KeyboardOp Op) {
    switch (Op) {
      case KeyboardOp::GetLayout: return "keyboard:GetLayout";
      case KeyboardOp::SetLayout: return "keyboard:SetLayout";
      case KeyboardOp::ApplyUserLayout: return "keyboard:ApplyUserLayout";
      case KeyboardOp::ApplySystemLayout: return "keyboard:ApplySystemLayout";
    }
    return "keyboard:?";
  }
  // The answers of one keyboard operation, to make it fail.
  host::Script<EFI_STATUS> &KeyboardAnswers(KeyboardOp Op) {
    switch (Op) {
      case KeyboardOp::GetLayout: return Keyboard.GetLayoutAnswers;
      case KeyboardOp::SetLayout: return Keyboard.SetLayoutAnswers;
      case KeyboardOp::ApplyUserLayout: return Keyboard.ApplyUserLayoutAnswers;
      case KeyboardOp::ApplySystemLayout: break;
    }
    return Keyboard.ApplySystemLayoutAnswers;
  }

  host::PasswordStoreDouble Store;
  host::DialogServiceDouble Dialog;
  host::KeyboardServiceDouble Keyboard{kLayoutDe};
  host::LayoutListServiceDouble Layouts;
  host::AudioAlertDouble Alerts;
  host::PromptNotifyDouble Notify;
  host::GraphicsOutputDouble Gop{{{800, 600}, {1024, 768}}, 0};
  host::LockOutServiceDouble LockOut;

  std::vector<std::string> Events;
  // Notifications sent by the time of each dialog call, in call order.
  std::vector<size_t> NotificationsAtDialog;
  // Runs inside every dialog call, after the fixture's own checks.
  std::function<void(const DialogCall &)> WhileDialogIsUp;
  std::vector<std::u16string> Secrets;
  const void *CallerBuffer = nullptr;

 private:
  size_t UnscriptedInARow = 0;

  void DuringDialog(const DialogCall &Call) {
    // A prompt that keeps asking an unscripted, failing dialog would spin
    // for ever: end the test program with a message instead of hanging.
    UnscriptedInARow = host::IsPasswordRead(Call.Op) && Dialog.PasswordAnswers.Pending() == 0 ? UnscriptedInARow + 1 : 0;
    if (UnscriptedInARow > 100) {
      std::fprintf(stderr, "the prompt keeps calling a failing dialog: it does not end\n");
      std::abort();
    }
    Events.push_back(std::string("dialog:") + host::DialogOpName(Call.Op));
    NotificationsAtDialog.push_back(Notify.Calls().size());
    // Whatever ended an earlier prompt dialog, its text is gone by now.
    if (Call.Op == DialogOp::ReadPasswordWithKeysAndLayouts) {
      for (const DialogCall &Earlier : Dialog.Calls()) {
        if (&Earlier == &Call || Earlier.Op != DialogOp::ReadPasswordWithKeysAndLayouts || Earlier.TextBlock == nullptr) continue;
        // A dialog may write MaxLength + 1 characters; what one out of
        // contract writes beyond them is past any span the driver can know.
        const size_t Span = std::min(Earlier.TextBlockBytes, (static_cast<size_t>(Earlier.MaxLength) + 1) * sizeof(CHAR16));
        EXPECT_TRUE(Firmware.WasZeroedBeforeFree(Earlier.TextBlock, Span))
            << "an earlier entry was not wiped and released before the next dialog";
      }
    }
    if (WhileDialogIsUp) WhileDialogIsUp(Call);
  }
};

// The password prompt's world: the driver booted as in AuthTest, with every
// outside component it talks to installed as a double (the machine of
// PromptMachine.h). The store knows the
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
#include "platform/host/doubles/HaltTrap.h"
#include "tests/auth/AuthFixture.h"
#include "tests/auth/PromptMachine.h"

using namespace prompt_machine;
using host::DialogCall;
using host::DialogOp;
using host::StoreOp;
using Alert = host::AudioAlertDouble::Alert;
using Listing = host::LayoutListing;
using host::KeyboardOp;

// AuthTest with the prompt's machine beside the firmware (nothing installed
// yet), its doubles under their short names.
class PromptMachineTest : public AuthTest {
 protected:
  PromptMachine Machine{Firmware};
  host::PasswordStoreDouble &Store = Machine.Store;
  host::DialogServiceDouble &Dialog = Machine.Dialog;
  host::KeyboardServiceDouble &Keyboard = Machine.Keyboard;
  host::LayoutListServiceDouble &Layouts = Machine.Layouts;
  host::AudioAlertDouble &Alerts = Machine.Alerts;
  host::PromptNotifyDouble &Notify = Machine.Notify;
  host::PromptPolicyDouble &Waiver = Machine.Waiver;  // installed by the tests that waive
  host::GraphicsOutputDouble &Gop = Machine.Gop;
  host::LockOutServiceDouble &LockOut = Machine.LockOut;
};

class PromptTest : public PromptMachineTest {
 protected:
  void SetUp() override {
    PromptMachineTest::SetUp();
    Machine.SetPlatformVariables();
    Machine.StoreBiosPasswords();
    Machine.FillLayouts();
    Machine.InstallPromptComponents();
    Machine.AcceptApplications([this] { Events.push_back("application"); });

    Keyboard.OnCall = [this](const host::KeyboardCall &C) { Events.push_back(KeyboardEvent(C.Op)); };
    Dialog.OnCall = [this](const DialogCall &C) { DuringDialog(C); };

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
    PromptMachineTest::TearDown();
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
    for (const std::u16string &Secret : SurvivingSecrets(Firmware, Secrets, Mark, CallerBuffer))
      ADD_FAILURE() << "typed text survives: " << host::Narrow(Secret);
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

// Command authentication: the "Command Authentication" dialog whose entries
// the caller's callback verifies, with its three attempts, the Escape exit,
// the layout selector, the keyboard preparation and restore, the retry bound
// for a failing dialog and the wipe of every typed text. Runs through slot 8
// of the installed PasswordPromptProtocol2.
#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "auth/KeyboardLayouts.h"
#include "auth/PasswordPrompt.h"
#include "auth/base/PromptGuards.h"
#include "tests/auth/PromptFixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

const std::u16string kTitle = u"Command Authentication";
const std::u16string kAdminLine = u"Enter BIOS Admin Password";
const std::u16string kEitherLine = u"Enter BIOS Administrator or Power-On Password";
const std::u16string kAgain = u"Enter Password Again";
const std::u16string kAgainGerman = u"Kennwort erneut eingeben";

// What the caller's callback saw, and what it answers (FALSE once the
// script is used up).
struct CallbackLog {
  struct Entry {
    std::u16string Text;
    UINTN Size;
    BOOLEAN AdminOnly;
    const CHAR16 *Block;       // the buffer it was lent
    const CHAR16 *DialogBlock; // the text block the last dialog handed out
  };
  std::vector<Entry> Entries;
  std::deque<BOOLEAN> Verdicts;
  std::vector<BOOLEAN> Answered;
  std::vector<std::string> *Events = nullptr;
  const host::DialogServiceDouble *Dialog = nullptr;

  static BOOLEAN EFIAPI Check(UINT64 Context, CHAR16 *Password, UINTN PasswordSize, BOOLEAN AdminOnly) {
    auto *Log = reinterpret_cast<CallbackLog *>(static_cast<uintptr_t>(Context));
    std::u16string Text;
    if (Password != nullptr) Text.assign(Password, PasswordSize / sizeof(CHAR16));
    const CHAR16 *Last = Log->Dialog->Calls().empty() ? nullptr : Log->Dialog->Calls().back().TextBlock;
    Log->Entries.push_back(Entry{Text, PasswordSize, AdminOnly, Password, Last});
    if (Log->Events != nullptr) Log->Events->push_back("callback");
    BOOLEAN Verdict = FALSE;
    if (!Log->Verdicts.empty()) {
      Verdict = Log->Verdicts.front();
      Log->Verdicts.pop_front();
    }
    Log->Answered.push_back(Verdict);
    return Verdict;
  }
};

// The driver booted with every component command authentication talks to.
// The platform waives prompts (the waiver must not be consulted here), the
// audio alerts are on, the keyboard's active layout is the second of three
// and the console offers 1024x768 as its second mode. TearDown fails a test
// that leaks, misused a double or left typed text in any pool block.
class CommandAuthTest : public PromptMachineTest {
 protected:
  void SetUp() override {
    PromptMachineTest::SetUp();
    Machine.SetPlatformVariables();
    Machine.FillLayouts();
    Machine.InstallPromptComponents();
    Policy.SetAnswer(TRUE);
    Policy.Install(Firmware);

    Log.Events = &Events;
    Log.Dialog = &Dialog;
    Keyboard.OnCall = [this](const host::KeyboardCall &C) { Events.push_back(KeyboardEvent(C.Op)); };
    Dialog.OnCall = [this](const DialogCall &C) { DuringDialog(C); };

    // The alert setting is a cache the driver keeps for its life: read it
    // before the leak window opens.
    ASSERT_EQ(LoadAudioAlertSetting(), EFI_SUCCESS);
    MarkPool();
  }

  void TearDown() override {
    EXPECT_THAT(Dialog.Errors(), IsEmpty());
    EXPECT_THAT(Keyboard.Errors(), IsEmpty());
    EXPECT_THAT(Layouts.Errors(), IsEmpty());
    EXPECT_EQ(Store.Calls().size(), 0u) << "the store verifies nothing here";
    EXPECT_EQ(Policy.Calls(), 0u) << "the prompt waiver is not consulted";
    EXPECT_THAT(Notify.Calls(), IsEmpty()) << "no prompt notifications";
    EXPECT_THAT(Leaks(), IsEmpty());
    for (const std::u16string &Secret : Secrets)
      EXPECT_FALSE(Firmware.SecretSurvives(Secret)) << "typed text survives: " << host::Narrow(Secret);
    PromptMachineTest::TearDown();
  }

  // Queues answers for the password dialogs; every text in them is audited.
  void Script(const std::vector<Answer> &Answers) {
    for (const Answer &A : Answers) {
      if (!A.Text.empty()) Secrets.push_back(A.Text);
      Dialog.PasswordAnswers.Push(A);
    }
  }
  void Verdicts(const std::vector<BOOLEAN> &Values) { Log.Verdicts.assign(Values.begin(), Values.end()); }

  // Slot 8 of the installed second interface.
  EFI_STATUS Run(BOOLEAN AdminOnly, PasswordCheckCallback Callback = CallbackLog::Check) {
    auto *Interface = static_cast<PasswordPromptProtocol2 *>(Firmware.FindProtocol(PasswordPromptProtocol2Guid));
    if (Interface == nullptr) {
      ADD_FAILURE() << "PasswordPromptProtocol2 is not installed";
      return EFI_NOT_FOUND;
    }
    return Interface->PromptCommandAuthentication(AdminOnly, Callback,
                                                  static_cast<UINT64>(reinterpret_cast<uintptr_t>(&Log)));
  }

  std::vector<DialogCall> Reads() const { return Dialog.PasswordReads(); }
  std::vector<std::u16string> FirstLines() const {
    std::vector<std::u16string> Out;
    for (const DialogCall &C : Reads()) Out.push_back(C.Lines.empty() ? u"<none>" : C.LineTexts().front());
    return Out;
  }
  std::vector<std::u16string> CallbackTexts() const {
    std::vector<std::u16string> Out;
    for (const auto &E : Log.Entries) Out.push_back(E.Text);
    return Out;
  }
  static std::vector<Alert> AlertsOf(const char *Code) {
    std::vector<Alert> Out;
    for (const char *C = Code; *C != 0; ++C) Out.push_back(*C == 'S' ? Alert::Success : Alert::Failure);
    return Out;
  }
  size_t CountEvents(const std::string &Name) const { return std::count(Events.begin(), Events.end(), Name); }
  int LastIndexOf(const std::string &Prefix) const {
    for (int I = static_cast<int>(Events.size()) - 1; I >= 0; --I)
      if (Events[I].rfind(Prefix, 0) == 0) return I;
    return -1;
  }

  host::PromptPolicyDouble &Policy = Waiver;  // waives: it must not be consulted

  CallbackLog Log;
  std::vector<std::string> Events;
  std::vector<std::u16string> Secrets;
  // The console mode at each dialog call.
  std::vector<uint32_t> ModeAtDialog;
  // Runs inside every dialog call, after the fixture's own checks.
  std::function<void(const DialogCall &)> WhileDialogIsUp;

 private:
  void DuringDialog(const DialogCall &Call) {
    Events.push_back(std::string("dialog:") + host::DialogOpName(Call.Op));
    ModeAtDialog.push_back(Gop.CurrentMode());
    // Whatever ended an earlier dialog, its text is wiped and released by now.
    for (const DialogCall &Earlier : Dialog.Calls()) {
      if (&Earlier == &Call || Earlier.TextBlock == nullptr) continue;
      // A dialog may write MaxLength + 1 characters; what one out of contract
      // writes beyond them is past any span the driver can know.
      const size_t Span = std::min(Earlier.TextBlockBytes, (static_cast<size_t>(Earlier.MaxLength) + 1) * sizeof(CHAR16));
      EXPECT_TRUE(Firmware.WasZeroedBeforeFree(Earlier.TextBlock, Span))
          << "an earlier entry was not wiped and released before the next dialog";
    }
    if (WhileDialogIsUp) WhileDialogIsUp(Call);
  }
};

// ---- The flows ------------------------------------------------------------

struct FlowCase {
  const char *Name;
  const char *Language;
  BOOLEAN AdminOnly;
  std::vector<Answer> Dialogs;
  std::vector<BOOLEAN> Verdicts;
  EFI_STATUS Expected;
  size_t DialogsShown;
  std::vector<std::u16string> Entries;  // what the callback saw, in order
  const char *Alerts;                   // F failure, S success
  std::optional<std::u16string> Title;
  std::vector<std::u16string> FirstLines;  // per dialog; "<none>" for no line
  bool Strings = true;                     // the string package registered at start-up
};
void PrintTo(const FlowCase &C, std::ostream *Out) { *Out << C.Name; }

std::vector<FlowCase> FlowCases() {
  return {
      {"WrongWrongRight", "en-US", TRUE, {Typed(u"guess-one"), Typed(u"guess-two"), Typed(u"Right-Secret")},
       {FALSE, FALSE, TRUE}, EFI_SUCCESS, 3, {u"guess-one", u"guess-two", u"Right-Secret"}, "FFS", kTitle,
       {kAdminLine, kAgain, kAgain}},
      {"NeverAccepted", "en-US", FALSE,
       {Typed(u"wrong-one"), Typed(u"wrong-two"), Typed(u"wrong-three"), Typed(u"never-asked")}, {FALSE, FALSE, FALSE},
       EFI_SECURITY_VIOLATION, 3, {u"wrong-one", u"wrong-two", u"wrong-three"}, "FFF", kTitle,
       {kEitherLine, kAgain, kAgain}},
      {"AcceptedAtOnce", "en-US", FALSE, {Typed(u"Right-Secret")}, {TRUE}, EFI_SUCCESS, 1, {u"Right-Secret"}, "S",
       kTitle, {kEitherLine}},
      // Only a plain TRUE accepts: any other value a callback may hand back
      // is a rejection.
      {"OtherNonZeroAnswersReject", "en-US", TRUE, {Typed(u"odd-one"), Typed(u"odd-two"), Typed(u"odd-three")},
       {2, 0xFF, 0x80}, EFI_SECURITY_VIOLATION, 3, {u"odd-one", u"odd-two", u"odd-three"}, "FFF", kTitle,
       {kAdminLine, kAgain, kAgain}},
      {"EscapeAfterTwoRejections", "en-US", TRUE, {Typed(u"wrong-one"), Typed(u"wrong-two"), Answer::Escape()},
       {FALSE, FALSE}, EFI_ABORTED, 3, {u"wrong-one", u"wrong-two"}, "FF", kTitle, {kAdminLine, kAgain, kAgain}},
      {"EscapeAtOnce", "en-US", TRUE, {Answer::Escape(), Typed(u"never-asked")}, {}, EFI_ABORTED, 1, {}, "", kTitle,
       {kAdminLine}},
      // Failed dialogs and a success without text use no attempt and reach
      // no callback.
      {"DialogErrorsUseNoAttempt", "en-US", TRUE,
       {Fails(), Typed(u"wrong-one"), Fails(EFI_OUT_OF_RESOURCES), NoText(), Typed(u"wrong-two"), Typed(u"wrong-three")},
       {FALSE, FALSE, FALSE}, EFI_SECURITY_VIOLATION, 6, {u"wrong-one", u"wrong-two", u"wrong-three"}, "FFF", kTitle,
       {kAdminLine, kAdminLine, kAgain, kAgain, kAgain, kAgain}},
      // The callback only ever sees a text whose length the dialog reported
      // truly, within the limit and terminated.
      {"TextsOutOfTheRuleReachNoCallback", "en-US", TRUE,
       {Reported(u"Right-Secret", 5), Reported(u"Right", 12), Unterminated(std::u16string(33, u'z')),
        TooLong(u"Right-Secret-with-a-tail-beyond-the-limit", 12), Typed(u"Right-Secret")},
       {TRUE}, EFI_SUCCESS, 5, {u"Right-Secret"}, "S", kTitle, {kAdminLine, kAdminLine, kAdminLine, kAdminLine, kAdminLine}},
      {"EmptyEntryIsAnEntry", "en-US", FALSE, {Typed(u""), Typed(u"Right-Secret")}, {FALSE, TRUE}, EFI_SUCCESS, 2,
       {u"", u"Right-Secret"}, "FS", kTitle, {kEitherLine, kAgain}},
      {"LongestEntry", "en-US", TRUE, {Typed(std::u16string(32, u'x'))}, {TRUE}, EFI_SUCCESS, 1,
       {std::u16string(32, u'x')}, "S", kTitle, {kAdminLine}},
      // The title exists in English only and is not looked up in English;
      // the line falls back to English; "again" has a German text.
      {"GermanAdminOnly", "de-DE", TRUE, {Typed(u"Falsch-Eins"), Typed(u"Richtig-Zwei")}, {FALSE, TRUE}, EFI_SUCCESS, 2,
       {u"Falsch-Eins", u"Richtig-Zwei"}, "FS", std::nullopt, {kAdminLine, kAgainGerman}},
      {"GermanAdminOrPowerOn", "de-DE", FALSE, {Typed(u"Richtig-Eins")}, {TRUE}, EFI_SUCCESS, 1, {u"Richtig-Eins"}, "S",
       std::nullopt, {kEitherLine}},
      {"NoStringPackage", "en-US", TRUE, {Typed(u"wrong-one"), Typed(u"Right-Secret")}, {FALSE, TRUE}, EFI_SUCCESS, 2,
       {u"wrong-one", u"Right-Secret"}, "FS", std::nullopt, {u"<none>", u"<none>"}, false},
  };
}

class CommandFlowTest : public CommandAuthTest, public ::testing::WithParamInterface<FlowCase> {
 protected:
  void BeforeStart() override {
    if (!GetParam().Strings) Firmware.FailNextNewPackageList(EFI_OUT_OF_RESOURCES);
  }
};

TEST_P(CommandFlowTest, EntriesGoToTheCallbackUntilAcceptedSpentOrEscaped) {
  const FlowCase &C = GetParam();
  Firmware.SetPlatformLang(C.Language);
  Script(C.Dialogs);
  Verdicts(C.Verdicts);

  EXPECT_EQ(Run(C.AdminOnly), C.Expected);

  // The dialogs: layout variant, no image, 32 characters, one line.
  const std::vector<DialogCall> Shown = Reads();
  ASSERT_EQ(Shown.size(), C.DialogsShown);
  for (const DialogCall &D : Shown) {
    EXPECT_EQ(D.Op, DialogOp::ReadPasswordWithLayouts);
    EXPECT_EQ(D.Title, C.Title);
    EXPECT_EQ(D.Image, nullptr);
    EXPECT_EQ(D.Flag, TRUE);
    EXPECT_EQ(D.MaxLength, 32);
    EXPECT_FALSE(D.LinesNull);
    EXPECT_LE(D.Lines.size(), 1u);
    for (const auto &Line : D.Lines) EXPECT_TRUE(Line.Reserved8 == 0 && Line.Reserved32 == 0);
    // Every layout, the active one preselected, switched by the callback.
    ASSERT_EQ(D.Layouts.size(), 1u);
    const auto &Selector = D.Layouts[0];
    EXPECT_EQ(Selector.Label.has_value(), C.Strings);
    if (C.Strings && std::string(C.Language) == "en-US") { EXPECT_EQ(Selector.Label, u"Keyboard Layout"); }
    ASSERT_EQ(Selector.Choices.size(), 3u);
    EXPECT_EQ(Selector.Choices[2].Name, u"French");
    EXPECT_EQ(Selector.Selected, 1);
    EXPECT_EQ(Selector.OnChosen, &OnLayoutChosen);
  }
  EXPECT_EQ(FirstLines(), C.FirstLines);

  // The callback: each entry once, its byte length, the caller's AdminOnly,
  // in the very buffer the dialog handed out.
  EXPECT_EQ(CallbackTexts(), C.Entries);
  for (const auto &E : Log.Entries) {
    EXPECT_EQ(E.Size, E.Text.size() * sizeof(CHAR16));
    EXPECT_EQ(E.AdminOnly, C.AdminOnly);
    EXPECT_EQ(E.Block, E.DialogBlock);
  }
  EXPECT_THAT(Alerts.Calls(), ElementsAreArray(AlertsOf(C.Alerts)));

  // Keyboard prepared first, restored after the last dialog; the console in
  // 1024x768 for every dialog.
  ASSERT_FALSE(Events.empty());
  EXPECT_EQ(Events.front(), "keyboard:ApplySystemLayout");
  EXPECT_EQ(Events.back(), "keyboard:ApplySystemLayout");
  EXPECT_EQ(CountEvents("keyboard:ApplySystemLayout"), 2u);
  EXPECT_GT(LastIndexOf("keyboard:ApplySystemLayout"), LastIndexOf("dialog:"));
  EXPECT_THAT(Gop.SetModeCalls(), ElementsAre(1u));
  EXPECT_THAT(ModeAtDialog, ::testing::Each(1u));
}

INSTANTIATE_TEST_SUITE_P(CommandFlows, CommandFlowTest, ::testing::ValuesIn(FlowCases()),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// ---- Before any dialog ----------------------------------------------------

TEST_F(CommandAuthTest, KeyboardThatCannotBePreparedFailsWithoutADialog) {
  Keyboard.ApplySystemLayoutAnswers.Push(EFI_DEVICE_ERROR);
  Script({Typed(u"never-asked")});

  EXPECT_EQ(Run(TRUE), EFI_SECURITY_VIOLATION);
  EXPECT_THAT(Dialog.Calls(), IsEmpty());
  EXPECT_THAT(Log.Entries, IsEmpty());
  EXPECT_THAT(Alerts.Calls(), IsEmpty());
  EXPECT_THAT(Events, ElementsAre("keyboard:ApplySystemLayout", "keyboard:ApplySystemLayout"));
  EXPECT_THAT(Gop.SetModeCalls(), IsEmpty());
}

TEST_F(CommandAuthTest, NullCallbackShowsNothing) {
  const uint64_t Lookups = Firmware.LocateCount(KeyboardServiceGuid);
  Script({Typed(u"never-asked")});
  EXPECT_EQ(Run(TRUE, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Firmware.LocateCount(KeyboardServiceGuid), Lookups);
  EXPECT_THAT(Dialog.Calls(), IsEmpty());
  EXPECT_THAT(Events, IsEmpty());
}

// A missing component is the locate status; the ones after it are not even
// looked for. Only a missing dialog service, found last, leaves a keyboard
// call behind: the restore.
struct MissingCase {
  const char *Name;
  size_t Missing;  // position in the locate order
  std::vector<std::string> KeyboardEvents;
};
void PrintTo(const MissingCase &C, std::ostream *Out) { *Out << C.Name; }

class CommandMissingTest : public CommandAuthTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(CommandMissingTest, IsTheLocateStatusInOrder) {
  const MissingCase &C = GetParam();
  const EFI_GUID *Order[] = {&KeyboardServiceGuid, &LayoutListServiceGuid, &PasswordStoreGuid, &DialogServiceGuid};
  switch (C.Missing) {
    case 0: Keyboard.Uninstall(); break;
    case 1: Layouts.Uninstall(); break;
    case 2: Store.Uninstall(); break;
    case 3: Dialog.Uninstall(); break;
  }
  uint64_t Before[4];
  for (size_t I = 0; I < 4; ++I) Before[I] = Firmware.LocateCount(*Order[I]);
  Script({Typed(u"never-asked")});

  EXPECT_EQ(Run(TRUE), EFI_NOT_FOUND);
  for (size_t I = 0; I < 4; ++I)
    EXPECT_EQ(Firmware.LocateCount(*Order[I]) - Before[I], I <= C.Missing ? 1u : 0u) << "component " << I;
  EXPECT_THAT(Dialog.Calls(), IsEmpty());
  EXPECT_EQ(Events, C.KeyboardEvents);
  EXPECT_THAT(Log.Entries, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(CommandComponents, CommandMissingTest,
                         ::testing::Values(MissingCase{"Keyboard", 0, {}}, MissingCase{"LayoutList", 1, {}},
                                           MissingCase{"Store", 2, {}},
                                           MissingCase{"Dialog", 3, {"keyboard:ApplySystemLayout"}}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// ---- Layouts and the factory configuration --------------------------------

TEST_F(CommandAuthTest, UnknownActiveLayoutPreselectsTheFirstAndAPickSwitchesTheKeyboard) {
  Keyboard.GetLayoutAnswers.Push(EFI_DEVICE_ERROR);
  Answer Pick = Typed(u"Right-Secret");
  Pick.ChooseLayout = std::make_pair(size_t{0}, size_t{2});
  Script({Pick});
  Verdicts({TRUE});

  EXPECT_EQ(Run(FALSE), EFI_SUCCESS);
  ASSERT_EQ(Reads().size(), 1u);
  ASSERT_EQ(Reads()[0].Layouts.size(), 1u);
  EXPECT_EQ(Reads()[0].Layouts[0].Selected, 0);
  EXPECT_EQ(Reads()[0].LayoutCallbackStatus, EFI_SUCCESS);
  EXPECT_TRUE(GuidEquals(Keyboard.ActiveLayout(), kLayoutFr));
  // The pick happened inside the dialog; the restore comes after it.
  EXPECT_THAT(Events, ElementsAre("keyboard:ApplySystemLayout", "keyboard:GetLayout", "dialog:ReadPasswordWithLayouts",
                                  "keyboard:SetLayout", "callback", "keyboard:ApplySystemLayout"));
}

TEST_F(CommandAuthTest, FactoryConfigurationReadsWithoutLayoutsAndIsAskedEveryTurn) {
  host::PcdDouble &Pcd = Machine.Pcd;
  Pcd.DefineBool(nullptr, kPcdFactoryConfigActive, true);
  Pcd.InstallPlatform(Firmware);
  std::vector<uint8_t> Flags(20, 0);
  Flags[19] = 1;
  Firmware.PutVariable(u"FactoryConfigFlags", FactoryVariableGuid, Flags);
  Script({Typed(u"wrong-one"), Typed(u"wrong-two"), Typed(u"Right-Secret")});
  Verdicts({FALSE, FALSE, TRUE});
  // The factory configuration ends while the second dialog is up.
  WhileDialogIsUp = [&](const DialogCall &) {
    if (Dialog.Calls().size() == 2) Firmware.DeleteVariable(u"FactoryConfigFlags", FactoryVariableGuid);
  };

  EXPECT_EQ(Run(TRUE), EFI_SUCCESS);
  const std::vector<DialogCall> Shown = Reads();
  ASSERT_EQ(Shown.size(), 3u);
  EXPECT_EQ(Shown[0].Op, DialogOp::ReadPassword);
  EXPECT_EQ(Shown[1].Op, DialogOp::ReadPassword);
  EXPECT_EQ(Shown[0].Title, kTitle);
  EXPECT_EQ(Shown[0].MaxLength, 32);
  EXPECT_EQ(Shown[0].Flag, TRUE);
  EXPECT_THAT(Shown[0].LineTexts(), ElementsAre(kAdminLine));
  EXPECT_THAT(Shown[1].LineTexts(), ElementsAre(kAgain));
  // No selector was built for this prompt, so the layout variant gets none.
  EXPECT_EQ(Shown[2].Op, DialogOp::ReadPasswordWithLayouts);
  EXPECT_TRUE(Shown[2].LayoutsNull);
  EXPECT_THAT(Layouts.Calls(), IsEmpty());
  EXPECT_THAT(Keyboard.CallsOf(KeyboardOp::GetLayout), IsEmpty());
  EXPECT_THAT(CallbackTexts(), ElementsAre(u"wrong-one", u"wrong-two", u"Right-Secret"));
  EXPECT_THAT(Alerts.Calls(), ElementsAreArray(AlertsOf("FFS")));
}

// ---- The retry bound ------------------------------------------------------

struct BoundCase {
  const char *Name;
  std::vector<Answer> Dialogs;
  std::vector<BOOLEAN> Verdicts;
  EFI_STATUS Expected;
  size_t DialogsShown;
  size_t Entries;
};
void PrintTo(const BoundCase &C, std::ostream *Out) { *Out << C.Name; }

std::vector<BoundCase> BoundCases() {
  const size_t Bound = kMaxConsecutiveFailedCalls;
  const std::vector<Answer> AlmostBound = Repeat(Fails(), Bound - 1);
  return {
      // The double answers EFI_DEVICE_ERROR once its script is used up.
      {"DialogFailsForever", {}, {}, EFI_DEVICE_ERROR, Bound, 0},
      {"LastErrorIsReturned", Join({Repeat(Fails(), Bound - 1), {Fails(EFI_OUT_OF_RESOURCES)}}), {},
       EFI_OUT_OF_RESOURCES, Bound, 0},
      // A success that hands back no text is no entry: never EFI_SUCCESS.
      {"SuccessWithoutTextForever", Repeat(NoText(), Bound + 2), {TRUE}, EFI_DEVICE_ERROR, Bound, 0},
      // The bound counts failures in a row: an entry starts it again.
      {"EntriesRestartTheCount",
       Join({AlmostBound, {Typed(u"wrong-one")}, AlmostBound, {Typed(u"wrong-two")}, AlmostBound, {Typed(u"Right-Secret")}}),
       {FALSE, FALSE, TRUE}, EFI_SUCCESS, 3 * Bound, 3},
      {"BoundAfterARejection", Join({{Typed(u"wrong-one")}, Repeat(Fails(), Bound)}), {FALSE}, EFI_DEVICE_ERROR,
       Bound + 1, 1},
  };
}

class CommandBoundTest : public CommandAuthTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(CommandBoundTest, AFailingDialogEndsTheRunWithItsError) {
  const BoundCase &C = GetParam();
  Script(C.Dialogs);
  Verdicts(C.Verdicts);

  EXPECT_EQ(Run(TRUE), C.Expected);
  EXPECT_EQ(Reads().size(), C.DialogsShown);
  EXPECT_EQ(Log.Entries.size(), C.Entries);
  EXPECT_EQ(Alerts.Calls().size(), C.Entries);
  EXPECT_EQ(Events.back(), "keyboard:ApplySystemLayout");
}

INSTANTIATE_TEST_SUITE_P(CommandBound, CommandBoundTest, ::testing::ValuesIn(BoundCases()),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// ---- Pool exhaustion --------------------------------------------------------

// Whichever allocation fails (a line, the selector, the title, a string, the
// dialog's own text block), nothing is left behind, every typed text is
// wiped, and the prompt succeeds exactly when the callback accepted.
TEST_F(CommandAuthTest, AnyFailedAllocationLeavesNothingAndNeverFakesAcceptance) {
  Log.Events = nullptr;
  for (uint64_t N = 1;; ++N) {
    SCOPED_TRACE(N);
    Dialog.PasswordAnswers.Clear();
    Script({Typed(u"wrong-one"), Typed(u"Right-Secret")});
    Verdicts({FALSE, TRUE});
    Log.Answered.clear();
    const size_t DialogsBefore = Reads().size();

    const uint64_t Before = Firmware.AllocationCount();
    Firmware.FailNthAllocation(N);
    const EFI_STATUS Status = Run(TRUE);
    const bool Reached = Firmware.AllocationCount() - Before >= N;
    Firmware.FailNthAllocation(0);

    const bool Accepted = !Log.Answered.empty() && Log.Answered.back() == TRUE;
    EXPECT_EQ(Status == EFI_SUCCESS, Accepted) << "status " << std::hex << Status;
    if (!Accepted) { EXPECT_TRUE(Status == EFI_DEVICE_ERROR || Status == EFI_SECURITY_VIOLATION) << std::hex << Status; }
    EXPECT_GT(Reads().size(), DialogsBefore);
    EXPECT_THAT(Leaks(), IsEmpty());
    if (!Reached) break;
    ASSERT_LT(N, 500u);
  }
}

}  // namespace

// The password prompt and the four administrator operations: the flows of a
// prompt (attempts, Escape, hot keys, failing dialogs), the three kinds of
// prompt, what the operations hand over, and what may never happen: success
// without an accepted entry, typed text left in memory, a leaked block.
#include <cstring>

#include "auth/service/ServiceOperations.h"
#include "platform/host/doubles/PcdDouble.h"
#include "tests/auth/PromptFixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

enum class Operation { PromptAdmin, PromptAdminCancelable, CheckAdmin, CheckAdminEx };

// The result also becomes the name of an instantiated test, so it has to be unique and made of
// letters and digits.
const char *NameOf(Operation Op) {
  switch (Op) {
    case Operation::PromptAdmin: return "PromptAdminPassword";
    case Operation::PromptAdminCancelable: return "PromptAdminPasswordCancelable";
    case Operation::CheckAdmin: return "CheckAdminPassword";
    case Operation::CheckAdminEx: return "CheckAdminPasswordEx";
  }
  return "?";
}

// Calls the operation through the installed interface, as firmware does.
EFI_STATUS Call(Operation Op, CHAR16 *Buffer = nullptr, UINT16 *Size = nullptr) {
  switch (Op) {
    case Operation::PromptAdmin: return gPasswordPromptProtocol.PromptAdminPassword();
    case Operation::PromptAdminCancelable: return gPasswordPromptProtocol.PromptAdminPasswordCancelable();
    case Operation::CheckAdmin: return gPasswordPromptProtocol.CheckAdminPassword();
    // The buffer and size reach this operation alone; the other three drop them. Tests can
    // therefore pass the same arguments to all four and check that the other three leave them
    // untouched.
    case Operation::CheckAdminEx: return gPasswordPromptProtocol.CheckAdminPasswordEx(Buffer, Size);
  }
  // Reached only with a value outside the enumeration. No test expects this status, so such a call
  // shows up as a failure.
  return EFI_UNSUPPORTED;
}

constexpr Operation kAllOperations[] = {Operation::PromptAdmin, Operation::PromptAdminCancelable, Operation::CheckAdmin,
                                        Operation::CheckAdminEx};

// The first line of a prompt dialog tells whether an entry has already been refused: the second
// text replaces the first once a wrong entry has used an attempt, not after Escape, F1 or a
// failing dialog.
const std::u16string kEnter = u"Enter Password";
const std::u16string kAgain = u"Enter Password Again";

// ---------------------------------------------------------------------------
// The flows of one administrator prompt.

struct FlowCase {
  // One scripted run of a prompt. Answers is what the dialogs return in order, and the fields
  // after it are what must be seen from outside: the result, the texts that reached the store, the
  // sounds, the dialogs and the F1 launches.
  const char *Name;
  Operation Op;
  std::vector<Answer> Answers;
  std::optional<EFI_STATUS> Status;  // nullopt: ends in the lock-out
  std::vector<std::u16string> Checked;  // the texts verified, in order
  const char *Alerts;                   // 'F' failure, 'S' success, in order
  std::string FirstLines;               // per prompt dialog: 'E' "Enter Password", 'A' "Enter Password Again"
  size_t Launches = 0;                  // F1
};
// GoogleTest finds this by the type of its argument and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const FlowCase &C, std::ostream *Out) { *Out << C.Name; }

// Three different texts, so a check made out of order or twice is visible in Checked. They have to
// stay above the tables that copy them, since objects of one source file are initialised in the
// order of their definitions.
const std::u16string W1 = u"wrong-one", W2 = u"wrong-two", W3 = u"wrong-three";

const FlowCase kFlows[] = {
    {"RightAtOnce", Operation::PromptAdmin, {Typed(kAdminPassword)}, EFI_SUCCESS, {kAdminPassword}, "S", "E"},
    {"ThreeWrongLockTheSystem", Operation::PromptAdmin, {Typed(W1), Typed(W2), Typed(W3)}, std::nullopt, {W1, W2, W3}, "FFF",
     "EAA"},
    {"ThreeWrongWithoutLockOut", Operation::PromptAdminCancelable, {Typed(W1), Typed(W2), Typed(W3)}, EFI_SECURITY_VIOLATION,
     {W1, W2, W3}, "FFF", "EAA"},
    {"WrongWrongRight", Operation::PromptAdmin, {Typed(W1), Typed(W2), Typed(kAdminPassword)}, EFI_SUCCESS,
     {W1, W2, kAdminPassword}, "FFS", "EAA"},
    {"EscapeWithoutAllowEscapeShowsTheDialogAgain", Operation::PromptAdmin,
     {Answer::Escape(), Typed(W1), Answer::Escape(), Typed(W2), Answer::Escape(), Typed(kAdminPassword)}, EFI_SUCCESS,
     {W1, W2, kAdminPassword}, "FFS", "EEAAAA"},
    {"EscapeUsesNoAttempt", Operation::CheckAdmin,
     {Typed(W1), Answer::Escape(), Answer::Escape(), Answer::Escape(), Typed(W2), Typed(W3)}, std::nullopt, {W1, W2, W3},
     "FFF", "EAAAAA"},
    {"EscapeEndsTheCancelablePrompt", Operation::PromptAdminCancelable, {Answer::Escape(), Typed(kAdminPassword)}, EFI_ABORTED,
     {}, "", "E"},
    {"EscapeAfterTwoWrongEntries", Operation::PromptAdminCancelable, {Typed(W1), Typed(W2), Answer::Escape()}, EFI_ABORTED,
     {W1, W2}, "FF", "EAA"},
    {"F1AndDialogErrorsUseNoAttempt", Operation::PromptAdmin,
     {Answer::HotKey(SCAN_F1, u"typed-before-f1"), Fails(), Typed(W1), Answer::HotKey(SCAN_F1), Fails(EFI_OUT_OF_RESOURCES),
      Typed(W2), NoText(), Typed(kAdminPassword)},
     EFI_SUCCESS, {W1, W2, kAdminPassword}, "FFS", "EEEAAAAA", 2},
    {"F7OnTheAdministratorPromptIsAnEntry", Operation::PromptAdminCancelable,
     {Answer::HotKey(SCAN_F7, W1), Answer::HotKey(SCAN_F7, kAdminPassword)}, EFI_SUCCESS, {W1, kAdminPassword}, "FS", "EA"},
    {"EmptyEntriesAreVerifiedAndUseAttempts", Operation::PromptAdminCancelable, {Typed(u""), Typed(u""), Typed(u"")},
     EFI_SECURITY_VIOLATION, {u"", u"", u""}, "FFF", "EAA"},
    // The retry bound: failing dialog calls use no attempt, but ten in a row
    // end the prompt with the last error, neither success nor lock-out.
    {"ADialogThatAlwaysFailsEndsThePrompt", Operation::PromptAdmin, {}, EFI_DEVICE_ERROR, {}, "", std::string(10, 'E')},
    {"TheLastErrorOfTheRunIsReturned", Operation::PromptAdmin,
     Join({{Typed(W1)}, Repeat(Fails(), 9), {Fails(EFI_NOT_READY)}}), EFI_NOT_READY, {W1}, "F", "E" + std::string(10, 'A')},
    {"SuccessWithoutTextIsNoEntry", Operation::PromptAdmin, Repeat(NoText(), 10), EFI_DEVICE_ERROR, {}, "",
     std::string(10, 'E')},
    {"NineFailuresAreRetried", Operation::PromptAdmin, Join({Repeat(Fails(), 9), {Typed(kAdminPassword)}}), EFI_SUCCESS,
     {kAdminPassword}, "S", std::string(10, 'E')},
    {"AnEntryStartsTheCountAgain", Operation::PromptAdminCancelable,
     Join({Repeat(Fails(), 9), {Typed(W1)}, Repeat(NoText(), 9), {Typed(kAdminPassword)}}), EFI_SUCCESS, {W1, kAdminPassword},
     "FS", std::string(10, 'E') + std::string(10, 'A')},
    // Escape where it does not end the prompt, and F1, are a person's keys:
    // the prompt comes back (F1 after the application), however often, and
    // they neither count toward the bound nor start it again.
    {"EscapesShowThePromptAgainWithoutEnd", Operation::PromptAdmin, Join({Repeat(Answer::Escape(), 12), {Typed(kAdminPassword)}}),
     EFI_SUCCESS, {kAdminPassword}, "S", std::string(13, 'E')},
    {"F1sLaunchTheApplicationEachTime", Operation::CheckAdmin, Join({Repeat(Answer::HotKey(SCAN_F1), 12), {Typed(kAdminPassword)}}),
     EFI_SUCCESS, {kAdminPassword}, "S", std::string(13, 'E'), 12},
    {"EscapeIsNoFailure", Operation::PromptAdmin,
     Join({Repeat(Fails(), 5), {Answer::Escape(), Answer::HotKey(SCAN_F1)}, Repeat(Fails(), 4), {Typed(kAdminPassword)}}),
     EFI_SUCCESS, {kAdminPassword}, "S", std::string(12, 'E'), 1},
    {"EscapeDoesNotStartTheCountAgain", Operation::PromptAdmin,
     Join({Repeat(Fails(), 5), {Answer::Escape(), Answer::HotKey(SCAN_F1)}, Repeat(Fails(), 5), {Typed(kAdminPassword)}}),
     EFI_DEVICE_ERROR, {}, "", std::string(12, 'E'), 1},
    {"AnEntryBetweenEscapesUsesItsAttempt", Operation::PromptAdmin,
     Join({Repeat(Answer::Escape(), 9), {Typed(W1)}, Repeat(Answer::HotKey(SCAN_F1), 9), {Typed(kAdminPassword)}}), EFI_SUCCESS,
     {W1, kAdminPassword}, "FS", std::string(10, 'E') + std::string(10, 'A'), 9},
    // A text out of the rule is no entry: the store never sees it, and it
    // uses no attempt.
    {"TextsOutOfTheRuleAreNoEntries", Operation::PromptAdmin,
     {Reported(u"Adm1nPass", 4), Reported(u"Adm1n", 11), Unterminated(std::u16string(33, u'u')),
      TooLong(u"Admin-Secret-and-a-tail-far-beyond-the-limit", 12), Typed(kAdminPassword)},
     EFI_SUCCESS, {kAdminPassword}, "S", "EEEEE"},
};

class PromptFlowTest : public PromptTest, public ::testing::WithParamInterface<FlowCase> {};

// Runs one row of kFlows through the installed interface, then compares the records of the doubles
// with it: the store, the alerts, the dialogs, the launches, the keyboard and the notifications.
TEST_P(PromptFlowTest, RunsAsDesigned) {
  const FlowCase &C = GetParam();
  Script(C.Answers);

  // Run gives nullopt when the call ended in the lock-out and did not return, which is how a row
  // without a status is matched.
  std::optional<EFI_STATUS> Status = Run([&] { return Call(C.Op); });

  EXPECT_EQ(Status, C.Status);
  EXPECT_EQ(LockedOut(), !C.Status.has_value());

  // What was checked, with which check, and how it sounded.
  std::vector<host::StoreCall> Checks = Verifications();
  ASSERT_EQ(Checks.size(), C.Checked.size());
  // CheckAdmin is the one operation in this table that uses the plain check. CheckAdminEx uses it
  // too, as the operation table below shows, so a flow added for it has to be included in this
  // condition.
  const StoreOp ExpectedCheck = C.Op == Operation::CheckAdmin ? StoreOp::VerifyCredential : StoreOp::VerifyAdminCredential;
  for (size_t Index = 0; Index < Checks.size(); ++Index) {
    EXPECT_EQ(Checks[Index].Op, ExpectedCheck);
    EXPECT_EQ(Checks[Index].Handle, kAdminHandle);
    EXPECT_EQ(Checks[Index].AccountClass, kAccountClassBios);
    EXPECT_EQ(Checks[Index].CredentialKind, kCredentialPassword);
    // Holds for an empty entry as well: the store gets a valid pointer with a size of 0, not a
    // null pointer.
    EXPECT_FALSE(Checks[Index].DataNull);
    // The size is in bytes and leaves out the terminator: the nine characters of "wrong-one" are
    // passed as 18.
    EXPECT_EQ(Checks[Index].DataSize, C.Checked[Index].size() * sizeof(CHAR16));
    EXPECT_EQ(Checks[Index].DataText(), C.Checked[Index]);
  }
  EXPECT_EQ(Alerts.Calls(), AlertsOf(C.Alerts));

  std::vector<std::u16string> Lines;
  for (char Code : C.FirstLines) Lines.push_back(Code == 'A' ? kAgain : kEnter);
  EXPECT_EQ(FirstLines(), Lines);
  for (const DialogCall &D : PromptDialogs()) {
    EXPECT_EQ(D.Title, u"BIOS Administrator Password");
    EXPECT_EQ(D.KeyOnEntry.ScanCode, 0) << "the key is cleared before every dialog";
    EXPECT_EQ(D.KeyOnEntry.UnicodeChar, 0);
  }

  // Counts the launches made, not the F1 answers scripted: the row with twelve F1 answers expects
  // ten, because the retry bound ends the prompt at the tenth.
  ASSERT_EQ(Firmware.StartImageCalls().size(), C.Launches);
  for (const auto &Launch : Firmware.StartImageCalls()) {
    EXPECT_EQ(Launch.LoadOptionsSize, 1u);
    EXPECT_EQ(Launch.LoadOptions, std::vector<uint8_t>{0x31});
  }

  // Keyboard: prepared before the first dialog, restored after the last one
  // (the lock-out stops the machine before any restore).
  ASSERT_FALSE(PromptDialogs().empty());
  // The doubles write into one common sequence of events, so positions can be compared across
  // services. The check above makes sure that there is a dialog to compare with.
  EXPECT_LT(FirstEvent("keyboard:ApplySystemLayout"), FirstEvent("dialog:ReadPasswordWithKeysAndLayouts"));
  if (C.Status.has_value()) {
    EXPECT_GT(LastEvent("keyboard:ApplySystemLayout"), LastDialogEvent());
  } else {
    // The one call is the preparation before the first dialog.
    EXPECT_EQ(Keyboard.CallsOf(KeyboardOp::ApplySystemLayout).size(), 1u);
  }

  // The notifications bracket the prompt; the lock-out never ends it.
  std::vector<host::PromptNotifyDouble::Call> Notes = Notify.Calls();
  ASSERT_EQ(Notes.size(), C.Status.has_value() ? 2u : 1u);
  EXPECT_TRUE(Notes[0].Started);
  if (Notes.size() == 2) {
    EXPECT_FALSE(Notes[1].Started);
  }
  // At the time of each dialog exactly one notification had been sent: the start was already out
  // and the end was not.
  for (size_t At : NotificationsAtDialog) EXPECT_EQ(At, 1u);
  EXPECT_EQ(Gop.CurrentMode(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Flows, PromptFlowTest, ::testing::ValuesIn(kFlows),
                         [](const ::testing::TestParamInfo<FlowCase> &Info) { return std::string(Info.param.Name); });

// BOOLEAN is a whole byte, so a test for "not zero" would take 2, 0x80 or 0xFF as a yes. The right
// password is typed three times here, yet each verdict other than TRUE counts as a wrong entry and
// the prompt ends refused.
TEST_F(PromptTest, OnlyAPlainTrueFromTheStoreIsAnAcceptance) {
  for (BOOLEAN Verdict : {BOOLEAN{2}, BOOLEAN{0x80}, BOOLEAN{0xFF}}) Store.VerifyAdminAnswers.Push(Verdict);
  Script({Typed(kAdminPassword), Typed(kAdminPassword), Typed(kAdminPassword)});
  EXPECT_EQ(Call(Operation::PromptAdminCancelable), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(Alerts.Calls(), AlertsOf("FFF"));
}

// The one rule for every dialog answer: the text used is the terminated text
// within the MaxLength + 1 characters the dialog may return, its length is
// measured, a reported length that disagrees is a device error, and the wipe
// covers the whole span the dialog may have written, and never more.
TEST_F(PromptTest, ADialogTextIsTakenByTheOneRuleForEveryAnswer) {
  // With a limit of 16 the dialog may write 17 characters, so 34 bytes is the most that may be
  // wiped.
  constexpr UINT16 kLimit = 16;
  struct Case {
    const char *Name;
    EFI_STATUS Status;
    std::u16string Text;  // the block's characters
    bool Terminated;      // a 0 character follows the text inside the block
    UINT16 Reported;
    EFI_STATUS Taken;
    UINT16 Length;
    size_t WipedBytes;
  };
  // The wiped span is the text with its terminator, cut at 34 bytes. "secret-text" has 11
  // characters and gives 12 * 2 = 24, even where the reported length is 4. The 32 characters of
  // the too long text fill a block of 66 bytes, of which 34 are wiped. In the row without a
  // terminator the block itself has 34 bytes, so one character more would write past its end.
  const Case Cases[] = {
      {"as reported", EFI_SUCCESS, u"secret-text", true, 11, EFI_SUCCESS, 11, 24},
      {"the limit exactly", EFI_SUCCESS, u"sixteen-letters!", true, 16, EFI_SUCCESS, 16, 34},
      {"an empty entry", EFI_SUCCESS, u"", true, 0, EFI_SUCCESS, 0, 2},
      {"a length short of the text", EFI_SUCCESS, u"secret-text", true, 4, EFI_DEVICE_ERROR, 0, 24},
      {"a length beyond the text", EFI_SUCCESS, u"secret", true, 11, EFI_DEVICE_ERROR, 0, 14},
      {"a length above the limit", EFI_SUCCESS, u"secret", true, 40, EFI_DEVICE_ERROR, 0, 14},
      {"no terminator", EFI_SUCCESS, u"seventeen-letters", false, 16, EFI_DEVICE_ERROR, 0, 34},
      {"too long with a small length", EFI_SUCCESS, u"a-secret-far-longer-than-allowed", true, 5, EFI_DEVICE_ERROR, 0, 34},
      {"a failed dialog's text", EFI_NOT_READY, u"secret-text", true, 11, EFI_NOT_READY, 0, 24},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // Only the first 17 characters are noted as secret, because a tail beyond them lies outside
    // the span that is wiped. An empty text is left out, as it would be found in any memory.
    if (!C.Text.empty()) Secrets.push_back(C.Text.substr(0, kLimit + 1));
    const size_t Bytes = (C.Text.size() + (C.Terminated ? 1 : 0)) * sizeof(CHAR16);
    void *Block = nullptr;
    {
      SecretPtr<CHAR16> Text;
      // The pool call writes the address straight into the owner, which is then filled without
      // being told a size. The size checked below is therefore the one TakeDialogText worked out.
      ASSERT_EQ(Firmware.BootServices()->AllocatePool(EfiBootServicesData, Bytes, reinterpret_cast<VOID **>(Text.Slot())), EFI_SUCCESS);
      // Without a terminator Bytes ends right after the last character, so the 0 that c_str() adds
      // is not copied and the block really has none.
      std::memcpy(Text.Get(), C.Text.c_str(), Bytes);
      // The address is kept because the owner has given the block up by the time the wipe is
      // checked.
      Block = Text.Get();
      // Starts at a value that no case expects, so the 0 wanted after a refused answer must have
      // been written by the call.
      UINT16 Length = 0x5A5A;
      EXPECT_EQ(TakeDialogText(C.Status, Text, C.Reported, kLimit, &Length), C.Taken);
      EXPECT_EQ(Length, C.Length);
      EXPECT_EQ(Text.Size(), C.WipedBytes);
      EXPECT_LE(Text.Size(), Bytes) << "the wipe stays within the block";
    }
    // Asked after the scope has closed, since it is the end of the owner that wipes and frees the
    // block.
    EXPECT_TRUE(Firmware.WasZeroedBeforeFree(Block, C.WipedBytes));
  }
  // A dialog that reports success but hands over no text is a device error, while the dialog's own
  // error is passed on unchanged. Both cases must work on an owner that holds nothing.
  SecretPtr<CHAR16> None;
  UINT16 Length = 0;
  EXPECT_EQ(TakeDialogText(EFI_SUCCESS, None, 0, 16, &Length), EFI_DEVICE_ERROR);
  EXPECT_EQ(TakeDialogText(EFI_ABORTED, None, 0, 16, &Length), EFI_ABORTED);
}

// ---------------------------------------------------------------------------
// Before the prompt: the record search and the current logon.

struct BeforePromptCase {
  const char *Name;
  // Changes the store after the fixture has set it up and before the operation is called, either
  // by a queued answer, through the records or the logon, or by replacing an entry of the service
  // table.
  std::function<void(host::PasswordStoreDouble &)> Arrange;
  EFI_STATUS Status;
  bool Prompted;
  bool LogonEnded;
};
void PrintTo(const BeforePromptCase &C, std::ostream *Out) { *Out << C.Name; }

// Reports an administrator logon, but with a warning: only EFI_SUCCESS
// vouches for a logon, so the administrator is asked all the same.
EFI_STATUS EFIAPI AdministratorLogonWithWarning(UINTN *Size, PasswordRecord *Buffer) {
  *Buffer = host::MakeRecord(kAdminHandle, u"AdminPW", u"", kAccessLevelAdministrator);
  *Size = sizeof(PasswordRecord);
  // EFI_ERROR() is false for a warning, so a test for "no error" would let this logon stand in for
  // the password. The row that uses this function expects a prompt.
  return EFI_WARN_STALE_DATA;
}

// Hands out the administrator's record with a warning: still the record.
EFI_STATUS EFIAPI AdministratorRecordWithWarning(CHAR16 *, CHAR16 *, UINTN *Size, PasswordRecord *Buffer, UINTN *Count) {
  *Buffer = host::MakeRecord(kAdminHandle, u"AdminPW");
  *Size = sizeof(PasswordRecord);
  *Count = 1;
  // The same warning with a count of 0 ends in EFI_DEVICE_ERROR in the table below; here the count
  // is 1, and the record is used.
  return EFI_WARN_STALE_DATA;
}

// The two flags at the end of a row are Prompted and LogonEnded. EFI_SUCCESS with Prompted false
// means that no password had to be typed, either because no record exists or because the
// administrator is logged on already. The first row erases the first record of the store, so it
// relies on the fixture putting the administrator there.
const BeforePromptCase kBeforePrompt[] = {
    {"NoAdministratorRecord", [](host::PasswordStoreDouble &S) { S.Records().erase(S.Records().begin()); }, EFI_SUCCESS, false,
     false},
    {"SearchFindsNoRecord", [](host::PasswordStoreDouble &S) { S.FindRecordsAnswers.Push({EFI_SUCCESS, 0, std::nullopt}); },
     EFI_SUCCESS, false, false},
    {"SearchFails", [](host::PasswordStoreDouble &S) { S.FindRecordsAnswers.Push({EFI_DEVICE_ERROR, 0, std::nullopt}); },
     EFI_DEVICE_ERROR, false, false},
    // Only EFI_NOT_FOUND, or EFI_SUCCESS with a count of 0, means no
    // password: a warning without a record fails closed.
    {"SearchWarnsWithoutARecord",
     [](host::PasswordStoreDouble &S) { S.FindRecordsAnswers.Push({EFI_WARN_STALE_DATA, 0, std::nullopt}); }, EFI_DEVICE_ERROR,
     false, false},
    // Two administrator records do not fit one record's buffer: that is no
    // proof that no password is set.
    {"TwoAdministratorRecords", [](host::PasswordStoreDouble &S) { S.AddRecord(0xA2, u"AdminPW"); }, EFI_BUFFER_TOO_SMALL,
     false, false},
    {"AdministratorLoggedOn",
     [](host::PasswordStoreDouble &S) { S.SetCurrentLogon(host::MakeRecord(kAdminHandle, u"AdminPW", u"", 2)); }, EFI_SUCCESS,
     false, false},
    {"AnotherUserLoggedOnIsLoggedOff",
     [](host::PasswordStoreDouble &S) { S.SetCurrentLogon(host::MakeRecord(kUserHandle, u"alice", u"dom", 1)); }, EFI_SUCCESS,
     true, true},
    {"NobodyLoggedOn", [](host::PasswordStoreDouble &S) {}, EFI_SUCCESS, true, false},
    {"AdministratorLogonWithAWarningIsNoLogon",
     [](host::PasswordStoreDouble &S) { S.Table().GetCurrentLogon = AdministratorLogonWithWarning; }, EFI_SUCCESS, true, false},
};

class BeforePromptTest : public PromptTest, public ::testing::WithParamInterface<BeforePromptCase> {};

TEST_P(BeforePromptTest, DecidesWhetherToPrompt) {
  const BeforePromptCase &C = GetParam();
  C.Arrange(Store);
  // The right password is scripted for each row, also where no dialog is expected. A dialog that
  // appears by mistake would then succeed, so the dialog count below is what catches it.
  Script({Typed(kAdminPassword)});

  EXPECT_EQ(Call(Operation::PromptAdminCancelable), C.Status);

  std::vector<host::StoreCall> Finds = Store.CallsOf(StoreOp::FindRecords);
  // One search is expected even where the answer is EFI_BUFFER_TOO_SMALL: the operation does not
  // try again with a larger buffer but returns that error.
  ASSERT_EQ(Finds.size(), 1u);
  EXPECT_EQ(Finds[0].Name, u"AdminPW");
  EXPECT_EQ(Finds[0].Qualifier, u"");
  EXPECT_EQ(Finds[0].SizeIn, sizeof(PasswordRecord));
  EXPECT_FALSE(Finds[0].BufferNull);

  EXPECT_EQ(PromptDialogs().size(), C.Prompted ? 1u : 0u);
  EXPECT_EQ(Store.CountOf(StoreOp::EndCurrentLogon), C.LogonEnded ? 1u : 0u);
  // The graphics mode starts at 0 and is 1 once a prompt has been shown, so an unchanged mode
  // shows that the screen was left alone.
  EXPECT_EQ(Gop.CurrentMode(), C.Prompted ? 1u : 0u);
  if (!C.Prompted) {
    // No screen at all: neither the keyboard nor the dialog was looked for.
    EXPECT_EQ(Firmware.LocateCount(KeyboardServiceGuid), 0u);
    EXPECT_EQ(Firmware.LocateCount(DialogServiceGuid), 0u);
    EXPECT_THAT(Keyboard.Calls(), IsEmpty());
  }
  // The operation notifies whether or not a screen followed.
  EXPECT_EQ(Notify.Calls().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Records, BeforePromptTest, ::testing::ValuesIn(kBeforePrompt),
                         [](const ::testing::TestParamInfo<BeforePromptCase> &Info) { return std::string(Info.param.Name); });

// A warning that comes with the record is a record: the prompt appears.
TEST_F(PromptTest, ASearchWarningWithTheRecordPrompts) {
  // Replaces the function in the service table, so this search goes past the double's queued
  // answers and its own records.
  Store.Table().FindRecords = AdministratorRecordWithWarning;
  Script({Typed(kAdminPassword)});
  EXPECT_EQ(Call(Operation::PromptAdminCancelable), EFI_SUCCESS);
  EXPECT_EQ(PromptDialogs().size(), 1u);
  EXPECT_EQ(Verifications().size(), 1u);
}

TEST_F(PromptTest, TheLogonEndsBeforeTheDialog) {
  Store.SetCurrentLogon(host::MakeRecord(kUserHandle, u"alice", u"dom", 1));
  size_t StoreCallsAtDialog = 0;
  // The count is taken while the dialog is up. Taken after the call it would also be 1 if the
  // logon had ended too late.
  WhileDialogIsUp = [&](const DialogCall &) { StoreCallsAtDialog = Store.CountOf(StoreOp::EndCurrentLogon); };
  Script({Typed(kAdminPassword)});
  EXPECT_EQ(Call(Operation::PromptAdmin), EFI_SUCCESS);
  EXPECT_EQ(StoreCallsAtDialog, 1u);
}

// A missing store must not look like a store without a password, which gives EFI_SUCCESS in the
// table above. The call also returns instead of locking the system, although this operation locks
// after three wrong entries.
TEST_F(PromptTest, WithoutTheStoreThereIsNoPrompt) {
  Store.Uninstall();
  EXPECT_EQ(Call(Operation::PromptAdmin), EFI_NOT_FOUND);
  EXPECT_THAT(Dialog.Calls(), IsEmpty());
  EXPECT_THAT(Keyboard.Calls(), IsEmpty());
}

// ---------------------------------------------------------------------------
// The four operations: waiver, notifications and the flags they pass.

TEST_F(PromptTest, AWaivedPromptPassesWithoutAnyCall) {
  host::PromptPolicyDouble &Policy = Waiver;
  Policy.SetAnswer(TRUE);
  Policy.Install(Firmware);
  for (Operation Op : kAllOperations) {
    SCOPED_TRACE(NameOf(Op));
    CHAR16 Buffer[8] = {};
    UINT16 Size = sizeof(Buffer);
    EXPECT_EQ(Call(Op, Buffer, &Size), EFI_SUCCESS);
    EXPECT_EQ(Size, sizeof(Buffer));
  }
  EXPECT_EQ(Policy.Calls(), 4u);
  EXPECT_THAT(Notify.Calls(), IsEmpty());
  EXPECT_THAT(Store.Calls(), IsEmpty());
  EXPECT_THAT(Dialog.Calls(), IsEmpty());
}

TEST_F(PromptTest, OnlyAPlainTrueWaivesThePrompt) {
  host::PromptPolicyDouble &Policy = Waiver;
  Policy.SetAnswer(2);
  Policy.Install(Firmware);
  Script({Typed(kAdminPassword)});
  EXPECT_EQ(Call(Operation::PromptAdminCancelable), EFI_SUCCESS);
  EXPECT_EQ(Policy.Calls(), 1u);
  EXPECT_EQ(PromptDialogs().size(), 1u);
  EXPECT_EQ(Notify.Calls().size(), 2u);
}

struct OperationCase {
  Operation Op;
  // The table below gives the differences: the two Prompt operations differ in AllowEscape and
  // LockOnFailure, the two Check operations in ReturnText alone, and PlainCheck separates the
  // pairs.
  BOOLEAN AllowEscape, LockOnFailure, PlainCheck, ReturnText;
};
void PrintTo(const OperationCase &C, std::ostream *Out) { *Out << NameOf(C.Op); }

class OperationTest : public PromptTest, public ::testing::WithParamInterface<OperationCase> {
 protected:
  // A caller's pool buffer of 64 bytes for CheckAdminPasswordEx.
  CHAR16 *CallerPool() {
    VOID *Block = nullptr;
    EXPECT_EQ(Firmware.BootServices()->AllocatePool(EfiBootServicesData, 64, &Block), EFI_SUCCESS);
    std::memset(Block, 0, 64);
    // The address is kept in the fixture for FreeCallerPool. This block may rightly hold typed
    // text, because CheckAdminPasswordEx copies it there for the caller.
    CallerBuffer = Block;
    return static_cast<CHAR16 *>(Block);
  }
  // To be called once, after the last look at the buffer: CallerBuffer keeps its old value here,
  // so a second call would free the same block again.
  void FreeCallerPool() {
    if (CallerBuffer == nullptr) return;
    Firmware.BootServices()->FreePool(const_cast<void *>(CallerBuffer));
  }
};

// One script tells the flags apart. Where Escape is allowed the first answer ends the prompt with
// EFI_ABORTED; where it is not, the dialog returns and the three wrong entries lead to the
// lock-out.
TEST_P(OperationTest, PassesItsFlags) {
  const OperationCase &C = GetParam();
  CHAR16 *Buffer = CallerPool();
  UINT16 Size = 64;
  Script({Answer::Escape(), Typed(W1), Typed(W2), Typed(W3)});

  std::optional<EFI_STATUS> Status = Run([&] { return Call(C.Op, Buffer, &Size); });

  if (C.AllowEscape) {
    EXPECT_EQ(Status, EFI_ABORTED);
    EXPECT_EQ(PromptDialogs().size(), 1u);
  } else if (C.LockOnFailure) {
    EXPECT_EQ(Status, std::nullopt);
    EXPECT_TRUE(LockedOut());
  } else {
    EXPECT_EQ(Status, EFI_SECURITY_VIOLATION);
  }
  // The cancelable operation ends at the Escape before anything is checked, so this loop has
  // something to compare for the other three.
  for (const host::StoreCall &Check : Verifications())
    EXPECT_EQ(Check.Op, C.PlainCheck ? StoreOp::VerifyCredential : StoreOp::VerifyAdminCredential);
  if (C.ReturnText) {
    // The last entry, without terminator, and its length in bytes.
    EXPECT_EQ(std::u16string(Buffer, W3.size()), W3);
    // The buffer was zeroed by CallerPool, so this is the 0 from before the call. "wrong-three"
    // has 11 characters, which makes the expected size 22.
    EXPECT_EQ(Buffer[W3.size()], 0);
    EXPECT_EQ(Size, W3.size() * sizeof(CHAR16));
  } else {
    EXPECT_EQ(Buffer[0], 0);
    EXPECT_EQ(Size, 64);
  }
  FreeCallerPool();
}

TEST_P(OperationTest, IsBracketedByTheNotifications) {
  const OperationCase &C = GetParam();
  CHAR16 *Buffer = CallerPool();
  UINT16 Size = 64;
  Script({Typed(kAdminPassword)});

  EXPECT_EQ(Call(C.Op, Buffer, &Size), EFI_SUCCESS);

  std::vector<host::PromptNotifyDouble::Call> Notes = Notify.Calls();
  ASSERT_EQ(Notes.size(), 2u);
  EXPECT_TRUE(Notes[0].Started);
  EXPECT_FALSE(Notes[1].Started);
  for (const auto &Note : Notes) EXPECT_TRUE(GuidEquals(Note.CallerId, CALLER_ID_GUID));
  // One element for the one dialog, with a value of 1: the start had been sent by then and the end
  // had not.
  EXPECT_THAT(NotificationsAtDialog, ElementsAre(1u));
  if (C.ReturnText) {
    EXPECT_EQ(std::u16string(Buffer, kAdminPassword.size()), kAdminPassword);
    EXPECT_EQ(Size, kAdminPassword.size() * sizeof(CHAR16));
  }
  FreeCallerPool();
}

INSTANTIATE_TEST_SUITE_P(Operations, OperationTest,
                         ::testing::Values(OperationCase{Operation::PromptAdmin, FALSE, TRUE, FALSE, FALSE},
                                           OperationCase{Operation::PromptAdminCancelable, TRUE, FALSE, FALSE, FALSE},
                                           OperationCase{Operation::CheckAdmin, FALSE, TRUE, TRUE, FALSE},
                                           OperationCase{Operation::CheckAdminEx, FALSE, TRUE, TRUE, TRUE}),
                         [](const ::testing::TestParamInfo<OperationCase> &Info) { return std::string(NameOf(Info.param.Op)); });

// ---------------------------------------------------------------------------
// The typed text handed back by CheckAdminPasswordEx.

TEST_F(PromptTest, ReturnedTextIsCutAtTheCallersCapacity) {
  // A pool block of exactly the capacity: a copy past it is a firmware error.
  VOID *Block = nullptr;
  // Eight bytes hold four characters, fewer than either entry typed in this test.
  ASSERT_EQ(Firmware.BootServices()->AllocatePool(EfiBootServicesData, 8, &Block), EFI_SUCCESS);
  std::memset(Block, 0, 8);
  CallerBuffer = Block;
  auto *Buffer = static_cast<CHAR16 *>(Block);
  UINT16 Size = 8;
  const std::u16string Ten = u"0123456789";
  Script({Typed(Ten), Typed(kAdminPassword)});
  std::u16string SeenAtSecondDialog;
  UINT16 SizeAtSecondDialog = 0;
  WhileDialogIsUp = [&](const DialogCall &) {
    // The dialog that is up is already counted, so 2 means that the first entry has been refused
    // and handed back.
    if (PromptDialogs().size() != 2) return;
    SeenAtSecondDialog.assign(Buffer, 4);
    SizeAtSecondDialog = Size;
  };

  EXPECT_EQ(Call(Operation::CheckAdminEx, Buffer, &Size), EFI_SUCCESS);

  // 8 bytes of the rejected entry, and its full length...
  EXPECT_EQ(SeenAtSecondDialog, u"0123");
  // The size reports the whole entry, 10 characters * 2 = 20, although 8 bytes were copied. A
  // caller can tell from it that the text was cut.
  EXPECT_EQ(SizeAtSecondDialog, 20);
  // ... then still at most 8 bytes of the accepted one.
  EXPECT_EQ(std::u16string(Buffer, 4), u"Admi");
  // After the first entry Size reads 20, so the operation has to keep the capacity it was given at
  // the start. Reading it again here would copy past the 8 bytes of the block.
  EXPECT_EQ(Size, kAdminPassword.size() * sizeof(CHAR16));
  Firmware.BootServices()->FreePool(Block);
}

// With either pointer null the prompt still runs and its result still counts; just the hand-over
// is left out, and the pointer that was given keeps its old content.
TEST_F(PromptTest, ReturnTextNeedsABufferAndASize) {
  UINT16 Size = 16;
  Script({Typed(kAdminPassword)});
  EXPECT_EQ(Call(Operation::CheckAdminEx, nullptr, &Size), EFI_SUCCESS);
  EXPECT_EQ(Size, 16);
  CHAR16 Buffer[8] = {};
  Script({Typed(kAdminPassword)});
  EXPECT_EQ(Call(Operation::CheckAdminEx, Buffer, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Buffer[0], 0);
}

// ---------------------------------------------------------------------------
// The three kinds of prompt.

struct KindCase {
  const char *Name;
  // The record alone selects the kind of prompt; most of the fields that follow are what the
  // dialog, the keyboard and the store must then see.
  PasswordRecord Record;
  std::u16string Password;
  BOOLEAN PlainCheck;
  std::u16string Title;
  std::vector<std::u16string> Lines;
  std::vector<UINT32> HotKeys;
  UINT16 MaxLength;
  Listing Layouts;
  std::optional<UINT32> UserIndex;  // ApplyUserLayout; none: ApplySystemLayout
  StoreOp Check;
  UINT32 AccountClass;
};
void PrintTo(const KindCase &C, std::ostream *Out) { *Out << C.Name; }

// Twenty characters, paired with the 64 below to go past the room for a title.
const std::u16string kTwentyChars = u"abcdefghijklmnopqrst";
const std::u16string kSixtyFourChars(64, u'q');
const std::vector<std::u16string> kPowerOnLines = {kEnter, u"", u"Press F7 to change Power on Password"};

// The kind depends on the name and on the qualifier being empty: "AdminPW" with the qualifier
// "dom" is an ordinary user, with the title "dom\AdminPW", a limit of 128 and the user check. The
// last number given to MakeRecord comes back as the index in ApplyUserLayout. PlainCheck changes
// the check for the administrator; the power-on prompt uses VerifyCredential either way.
const KindCase kKinds[] = {
    {"Administrator", host::MakeRecord(kAdminHandle, u"AdminPW"), kAdminPassword, FALSE, u"BIOS Administrator Password",
     {kEnter}, {SCAN_F1}, 32, Listing::All, std::nullopt, StoreOp::VerifyAdminCredential, kAccountClassBios},
    {"AdministratorPlainCheck", host::MakeRecord(kAdminHandle, u"AdminPW"), kAdminPassword, TRUE,
     u"BIOS Administrator Password", {kEnter}, {SCAN_F1}, 32, Listing::All, std::nullopt, StoreOp::VerifyCredential,
     kAccountClassBios},
    {"PowerOn", host::MakeRecord(kPowerOnHandle, u"PowerOnPW"), kPowerOnPassword, FALSE, u"POST Power-On Password",
     kPowerOnLines, {SCAN_F1, SCAN_F7}, 32, Listing::All, std::nullopt, StoreOp::VerifyCredential, kAccountClassBios},
    {"PowerOnIgnoresPlainCheck", host::MakeRecord(kPowerOnHandle, u"PowerOnPW"), kPowerOnPassword, TRUE,
     u"POST Power-On Password", kPowerOnLines, {SCAN_F1, SCAN_F7}, 32, Listing::All, std::nullopt, StoreOp::VerifyCredential,
     kAccountClassBios},
    {"User", host::MakeRecord(kUserHandle, u"alice", u"dom", 0, 7), kUserPassword, FALSE, u"dom\\alice", {kEnter},
     {SCAN_F1}, 128, Listing::User, 7u, StoreOp::VerifyCredential, kAccountClassUser},
    {"UserWithEmptyQualifier", host::MakeRecord(kUserHandle, kTwentyChars, u"", 0, 3), kUserPassword, FALSE,
     u"\\" + kTwentyChars, {kEnter}, {SCAN_F1}, 128, Listing::User, 3u, StoreOp::VerifyCredential, kAccountClassUser},
    // 64 + 1 + 20 characters and a terminator do not fit 85: the name is left out.
    {"UserTitleTooLong", host::MakeRecord(kUserHandle, kTwentyChars, kSixtyFourChars, 0, 1), kUserPassword, FALSE,
     kSixtyFourChars + u"\\", {kEnter}, {SCAN_F1}, 128, Listing::User, 1u, StoreOp::VerifyCredential, kAccountClassUser},
    {"AdminNameWithAQualifierIsAUser", host::MakeRecord(kUserHandle, u"AdminPW", u"dom", 0, 2), kUserPassword, FALSE,
     u"dom\\AdminPW", {kEnter}, {SCAN_F1}, 128, Listing::User, 2u, StoreOp::VerifyCredential, kAccountClassUser},
};

class PromptKindTest : public PromptTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(PromptKindTest, ShowsAndChecksItsKind) {
  const KindCase &C = GetParam();
  // Stores the password under the record's own handle, so the one entry typed is accepted
  // whichever kind the row describes.
  Store.SetPassword(C.Record.Handle, C.Password);
  Script({Typed(C.Password)});

  // Calls the prompt directly, because the four operations of the interface ask for the
  // administrator alone.
  EXPECT_EQ(RunPasswordPrompt(&C.Record, PromptOptions{TRUE, FALSE, C.PlainCheck, FALSE, nullptr}, nullptr, nullptr), EFI_SUCCESS);

  ASSERT_EQ(PromptDialogs().size(), 1u);
  const DialogCall D = PromptDialogs().front();
  EXPECT_EQ(D.Title, C.Title);
  EXPECT_EQ(D.LineTexts(), C.Lines);
  for (const auto &Line : D.Lines) EXPECT_TRUE(Line.Reserved8 == 0 && Line.Reserved32 == 0);
  EXPECT_EQ(D.HotKeys, C.HotKeys);
  EXPECT_EQ(D.MaxLength, C.MaxLength);
  EXPECT_EQ(D.Flag, TRUE);
  EXPECT_EQ(D.Image, nullptr);
  ASSERT_EQ(D.Layouts.size(), 1u);
  EXPECT_EQ(D.Layouts[0].Label, u"Keyboard Layout");
  // The fixture lists three layouts in the full listing and one in the user's.
  const size_t Offered = C.Layouts == Listing::All ? 3 : 1;
  EXPECT_EQ(D.Layouts[0].Choices.size(), Offered);
  // The active layout is preselected where the listing has it.
  EXPECT_EQ(D.Layouts[0].Selected, C.Layouts == Listing::All ? 1 : 0);

    std::vector<host::KeyboardCall> Keys = Keyboard.Calls();
  ASSERT_EQ(Keys.size(), 3u);  // prepare, GetLayout, restore
  EXPECT_EQ(Keys[0].Op, C.UserIndex ? KeyboardOp::ApplyUserLayout : KeyboardOp::ApplySystemLayout);
  if (C.UserIndex) {
    EXPECT_EQ(Keys[0].UserIndex, *C.UserIndex);
  }
  EXPECT_EQ(Keys[1].Op, KeyboardOp::GetLayout);
  // The way out applies the system layout after a user prompt too, so the user's own layout does
  // not outlast the prompt.
  EXPECT_EQ(Keys[2].Op, KeyboardOp::ApplySystemLayout);

  std::vector<host::StoreCall> Checks = Verifications();
  ASSERT_EQ(Checks.size(), 1u);
  EXPECT_EQ(Checks[0].Op, C.Check);
  EXPECT_EQ(Checks[0].Handle, C.Record.Handle);
  EXPECT_EQ(Checks[0].AccountClass, C.AccountClass);
  EXPECT_EQ(Checks[0].CredentialKind, kCredentialPassword);
  EXPECT_EQ(Alerts.Calls(), AlertsOf("S"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, PromptKindTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<KindCase> &Info) { return std::string(Info.param.Name); });

// Keys typed after the Enter that ended the entry are not left for the
// next reader of the console.
TEST_F(PromptTest, KeysTypedAfterTheEntryAreDrained) {
  // Runs at both dialogs, so four keys are pushed in all. Any of them left over would be returned
  // by the read at the end.
  WhileDialogIsUp = [this](const DialogCall &) {
    Firmware.PushKey({SCAN_NULL, u'X'});
    Firmware.PushKey({SCAN_NULL, u'Y'});
  };
  Script({Typed(u"wrong-one"), Typed(kAdminPassword)});
  EXPECT_EQ(Call(Operation::PromptAdminCancelable), EFI_SUCCESS);
  ASSERT_EQ(PromptDialogs().size(), 2u);
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Input = Firmware.SystemTable()->ConIn;
  EFI_INPUT_KEY Key = {};
  EXPECT_EQ(Input->ReadKeyStroke(Input, &Key), EFI_NOT_READY);
}

// F7 is not among the hot keys of a user prompt, which lists F1 alone. The text that comes with it
// is therefore verified like one ended with Enter.
TEST_F(PromptTest, F7OnAUserPromptIsAnEntry) {
  const PasswordRecord User = host::MakeRecord(kUserHandle, u"alice", u"dom");
  Store.SetPassword(kUserHandle, kUserPassword);
  Script({Answer::HotKey(SCAN_F7, kUserPassword)});
  EXPECT_EQ(RunPasswordPrompt(&User, PromptOptions{TRUE, TRUE, FALSE, FALSE, nullptr}, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Verifications().size(), 1u);
  EXPECT_THAT(Dialog.CallsOf(DialogOp::ReadPasswordWithKeys), IsEmpty()) << "no password change on a user prompt";
}

// With no record there is nobody to ask and the result is EFI_SUCCESS, but the services are looked
// for first, so a missing one is still reported as EFI_NOT_FOUND.
TEST_F(PromptTest, ANullRecordNeedsTheServicesButShowsNothing) {
  EXPECT_EQ(RunPasswordPrompt(nullptr, PromptOptions{TRUE, TRUE, FALSE, FALSE, nullptr}, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_THAT(Dialog.Calls(), IsEmpty());
  EXPECT_THAT(Keyboard.Calls(), IsEmpty());
  // The layout list service is needed even so.
  Layouts.Uninstall();
  EXPECT_EQ(RunPasswordPrompt(nullptr, PromptOptions{TRUE, TRUE, FALSE, FALSE, nullptr}, nullptr, nullptr), EFI_NOT_FOUND);
  Layouts.Install(Firmware);
}

// ---------------------------------------------------------------------------
// Missing components and a keyboard that cannot be prepared.

TEST_F(PromptTest, AMissingComponentIsReportedWithoutAScreen) {
  enum class Missing { Keyboard, LayoutList, Store, Dialog };
  struct Case {
    const char *Name;
    Missing What;
    // One for the missing dialog service and 0 for the other three, which end the prompt before it
    // makes any keyboard call.
    size_t Restores;  // ApplySystemLayout calls before returning
  };
  // The dialog comes last: the driver keeps the dialog service once found.
  const Case Cases[] = {{"keyboard", Missing::Keyboard, 0},
                        {"layout list", Missing::LayoutList, 0},
                        {"store", Missing::Store, 0},
                        {"dialog", Missing::Dialog, 1}};
  const PasswordRecord Admin = host::MakeRecord(kAdminHandle, u"AdminPW");
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    switch (C.What) {
      case Missing::Keyboard: Keyboard.Uninstall(); break;
      case Missing::LayoutList: Layouts.Uninstall(); break;
      case Missing::Store: Store.Uninstall(); break;
      case Missing::Dialog: Dialog.Uninstall(); break;
    }
    // The double keeps its calls from one case to the next, so the count and the loop below start
    // from here.
    const size_t KeyboardBefore = Keyboard.Calls().size();
    // The lock-out is switched on in these options, yet the call returns: a missing service is an
    // error, not a failed prompt. A keyboard that is present but refuses its layout is treated as
    // a failed prompt, as the tests below show.
    EXPECT_EQ(RunPasswordPrompt(&Admin, PromptOptions{FALSE, TRUE, FALSE, FALSE, nullptr}, nullptr, nullptr), EFI_NOT_FOUND);
    EXPECT_THAT(Dialog.Calls(), IsEmpty());
    EXPECT_THAT(Store.Calls(), IsEmpty());
    EXPECT_EQ(Keyboard.Calls().size() - KeyboardBefore, C.Restores);
    for (size_t Index = KeyboardBefore; Index < Keyboard.Calls().size(); ++Index)
      EXPECT_EQ(Keyboard.Calls()[Index].Op, KeyboardOp::ApplySystemLayout);
    EXPECT_THAT(Leaks(), IsEmpty());
    // Puts the service back so that the next case lacks a single one.
    switch (C.What) {
      case Missing::Keyboard: Keyboard.Install(Firmware); break;
      case Missing::LayoutList: Layouts.Install(Firmware); break;
      case Missing::Store: Store.Install(Firmware); break;
      case Missing::Dialog: break;
    }
  }
}

struct KeyboardFailureCase {
  const char *Name;
  PasswordRecord Record;
  // The keyboard call that is made to fail; administrator and power-on prompts prepare with the
  // system layout, a user prompt with the user's.
  KeyboardOp Fails;
  BOOLEAN LockOnFailure;
  std::optional<EFI_STATUS> Status;
};
void PrintTo(const KeyboardFailureCase &C, std::ostream *Out) { *Out << C.Name; }

class KeyboardFailureTest : public PromptTest, public ::testing::WithParamInterface<KeyboardFailureCase> {};

// A prompt whose keyboard cannot be prepared ends as if the attempts were used up, with
// EFI_SECURITY_VIOLATION or the lock-out. Nothing is shown, checked or sounded on the way.
TEST_P(KeyboardFailureTest, CountsAsAFailedPrompt) {
  const KeyboardFailureCase &C = GetParam();
  // Sets the standing answer instead of queuing one, so the call keeps failing, also when the
  // system layout is applied again on the way out.
  KeyboardAnswers(C.Fails).SetDefault(EFI_DEVICE_ERROR);
  // The right password is at hand, so a dialog shown in spite of the failure would end in success
  // and break the expected status.
  Script({Typed(kAdminPassword)});

  std::optional<EFI_STATUS> Status = Run([&] { return RunPasswordPrompt(&C.Record, PromptOptions{TRUE, C.LockOnFailure, FALSE, FALSE, nullptr}, nullptr, nullptr); });

  EXPECT_EQ(Status, C.Status);
  EXPECT_EQ(LockedOut(), !C.Status.has_value());
  EXPECT_THAT(PromptDialogs(), IsEmpty());
  EXPECT_THAT(Verifications(), IsEmpty());
  EXPECT_THAT(Alerts.Calls(), IsEmpty());
  // The keyboard is still restored after a prompt that returns.
  if (C.Status.has_value()) {
    EXPECT_EQ(Keyboard.Calls().back().Op, KeyboardOp::ApplySystemLayout);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keyboard, KeyboardFailureTest,
    ::testing::Values(
        KeyboardFailureCase{"SystemLayout", host::MakeRecord(kAdminHandle, u"AdminPW"),
                            KeyboardOp::ApplySystemLayout, FALSE, EFI_SECURITY_VIOLATION},
        KeyboardFailureCase{"SystemLayoutLocks", host::MakeRecord(kPowerOnHandle, u"PowerOnPW"),
                            KeyboardOp::ApplySystemLayout, TRUE, std::nullopt},
        KeyboardFailureCase{"UserLayout", host::MakeRecord(kUserHandle, u"alice", u"dom"),
                            KeyboardOp::ApplyUserLayout, FALSE, EFI_SECURITY_VIOLATION}),
    [](const ::testing::TestParamInfo<KeyboardFailureCase> &Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------------------
// The layout selector and the factory configuration.

TEST_F(PromptTest, ALayoutPickedInTheDialogIsSetBeforeTheRestore) {
  Answer Pick = Typed(kAdminPassword);
  // Selector 0, choice 2: the third layout of the full listing, which is the one expected below.
  Pick.ChooseLayout = std::make_pair(size_t{0}, size_t{2});
  Script({Pick});
  EXPECT_EQ(Call(Operation::PromptAdmin), EFI_SUCCESS);

    std::vector<host::KeyboardCall> Sets = Keyboard.CallsOf(KeyboardOp::SetLayout);
  ASSERT_EQ(Sets.size(), 1u);
  EXPECT_TRUE(GuidEquals(Sets[0].Layout, kLayoutFr));
  // A restore before the layout was set would leave the picked layout active after the prompt.
  EXPECT_GT(LastEvent("keyboard:ApplySystemLayout"), LastEvent("keyboard:SetLayout"));
  EXPECT_GT(LastEvent("keyboard:ApplySystemLayout"), LastDialogEvent());
}

// A failing GetLayout does not stop the prompt. The selection falls back to 0, where the same
// listing gives 1 when the active layout is known.
TEST_F(PromptTest, WithoutTheActiveLayoutNothingIsPreselected) {
  Keyboard.GetLayoutAnswers.SetDefault(EFI_DEVICE_ERROR);
  Script({Typed(kAdminPassword)});
  EXPECT_EQ(Call(Operation::PromptAdmin), EFI_SUCCESS);
  ASSERT_EQ(PromptDialogs().size(), 1u);
  ASSERT_EQ(PromptDialogs()[0].Layouts.size(), 1u);
  EXPECT_EQ(PromptDialogs()[0].Layouts[0].Selected, 0);
}

TEST_F(PromptTest, TheFactoryConfigurationIsAskedEveryTurn) {
  host::PcdDouble &Pcd = Machine.Pcd;
  Pcd.DefineBool(nullptr, kPcdFactoryConfigActive, true);
  Pcd.InstallPlatform(Firmware);
  std::vector<uint8_t> Flags(20, 0);
  Flags[19] = 1;
  Firmware.PutVariable(u"FactoryConfigFlags", FactoryVariableGuid, Flags);
  // The factory configuration ends while the first dialog is up.
  WhileDialogIsUp = [&](const DialogCall &) { Firmware.DeleteVariable(u"FactoryConfigFlags", FactoryVariableGuid); };
  Script({Typed(W1), Typed(kAdminPassword)});

  EXPECT_EQ(Call(Operation::PromptAdmin), EFI_SUCCESS);

  // No selector was built, so the later layout dialog gets none either.
  ASSERT_EQ(Dialog.Calls().size(), 2u);
  EXPECT_EQ(Dialog.Calls()[0].Op, DialogOp::ReadPasswordWithKeys);
  EXPECT_EQ(Dialog.Calls()[0].HotKeys, std::vector<UINT32>{SCAN_F1});
  EXPECT_EQ(Dialog.Calls()[1].Op, DialogOp::ReadPasswordWithKeysAndLayouts);
  EXPECT_TRUE(Dialog.Calls()[1].LayoutsNull);
  EXPECT_EQ(Dialog.Calls()[1].LineTexts(), std::vector<std::u16string>{kAgain});
  EXPECT_THAT(Layouts.Calls(), IsEmpty());
  EXPECT_THAT(Keyboard.CallsOf(KeyboardOp::GetLayout), IsEmpty());
}

// ---------------------------------------------------------------------------
// F7 on the power-on prompt starts the change; its outcome decides the prompt.

struct PowerOnF7Case {
  const char *Name;
  std::vector<Answer> Answers;
  std::optional<EFI_STATUS> Status;
  // Counts the dialogs of the prompt itself, not those of the password change. In the row with the
  // wrong current password four answers are used, but W1 goes to the change, which leaves three.
  size_t PromptDialogs;
  const char *Alerts;
};
void PrintTo(const PowerOnF7Case &C, std::ostream *Out) { *Out << C.Name; }

const Answer F7 = Answer::HotKey(SCAN_F7);
// F7, answered at the change's first dialog with Change, Times over.
std::vector<Answer> F7Then(const Answer &Change, size_t Times) {
  std::vector<Answer> Out;
  for (size_t Turn = 0; Turn < Times; ++Turn) Out.insert(Out.end(), {F7, Change});
  return Out;
}

const PowerOnF7Case kPowerOnF7[] = {
    {"RightCurrentPasswordThenEscapePasses", {F7, Typed(kPowerOnPassword), Answer::Escape()}, EFI_SUCCESS, 1, ""},
    {"WrongCurrentPasswordUsesAnAttempt", {F7, Typed(W1), Typed(W2), Typed(kPowerOnPassword)}, EFI_SUCCESS, 3, "FFS"},
    {"ThreeWrongCurrentPasswordsLock", {F7, Typed(W1), F7, Typed(W2), F7, Typed(W3)}, std::nullopt, 3, "FFF"},
    {"EscapeAtTheCurrentPasswordUsesNoAttempt", {F7, Answer::Escape(), Typed(W1), Typed(W2), Typed(kPowerOnPassword)},
     EFI_SUCCESS, 4, "FFS"},
    // Escaping the change at its first dialog is a person's key, however
    // often: it neither ends the prompt nor uses an attempt.
    {"EscapesAtTheCurrentPasswordWithoutEnd", Join({F7Then(Answer::Escape(), 12), {Typed(kPowerOnPassword)}}), EFI_SUCCESS, 13, "S"},
    // A change whose first dialog fails counts toward the retry bound.
    {"AChangeThatKeepsFailingEndsThePrompt", F7Then(Fails(), 10), EFI_DEVICE_ERROR, 10, ""},
    {"NineFailingChangesAreRetried", Join({F7Then(Fails(), 9), {Typed(kPowerOnPassword)}}), EFI_SUCCESS, 10, "S"},
};

class PowerOnF7Test : public PromptTest, public ::testing::WithParamInterface<PowerOnF7Case> {};

// The lock-out is switched on for each row, so the third wrong current password halts the machine
// just like a third wrong entry at the prompt.
TEST_P(PowerOnF7Test, TheChangeDecidesThePrompt) {
  const PowerOnF7Case &C = GetParam();
  Script(C.Answers);
  const PasswordRecord PowerOn = host::MakeRecord(kPowerOnHandle, u"PowerOnPW");

  std::optional<EFI_STATUS> Status = Run([&] { return RunPasswordPrompt(&PowerOn, PromptOptions{TRUE, TRUE, FALSE, FALSE, nullptr}, nullptr, nullptr); });

  EXPECT_EQ(Status, C.Status);
  EXPECT_EQ(LockedOut(), !C.Status.has_value());
  EXPECT_EQ(PromptDialogs().size(), C.PromptDialogs);
  EXPECT_EQ(Alerts.Calls(), AlertsOf(C.Alerts));
  for (const DialogCall &D : PromptDialogs()) EXPECT_EQ(D.HotKeys, (std::vector<UINT32>{SCAN_F1, SCAN_F7}));
  if (C.Status.has_value()) {
    EXPECT_GT(LastEvent("keyboard:ApplySystemLayout"), LastDialogEvent());
  }
}

INSTANTIATE_TEST_SUITE_P(PowerOn, PowerOnF7Test, ::testing::ValuesIn(kPowerOnF7),
                         [](const ::testing::TestParamInfo<PowerOnF7Case> &Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------------------
// Faults of the pool: whatever allocation fails, nothing leaks, nothing typed
// survives, and success needs an accepted entry.

struct FaultScenario {
  const char *Name;
  Operation Op;
  std::vector<Answer> Answers;
};

// Repeats each scenario once for every allocation its clean run made, failing a different one each
// time. Which status comes back is left open; the test fixes what must hold whatever it is.
TEST_F(PromptTest, AllocationFaultsNeverLeakOrPassWithoutAnAcceptedEntry) {
  const FaultScenario Scenarios[] = {
      {"wrong, right", Operation::PromptAdminCancelable, {Typed(W1), Typed(kAdminPassword)}},
      {"F1, wrong, wrong, wrong", Operation::PromptAdmin, {Answer::HotKey(SCAN_F1, u"typed-then-f1"), Typed(W1), Typed(W2), Typed(W3)}},
      {"returned text", Operation::CheckAdminEx, {Typed(kAdminPassword)}},
      {"answers out of the rule, then right", Operation::PromptAdmin,
       {Reported(u"Short-Reported-Secret", 5), Reported(u"Over", 20), Unterminated(std::u16string(33, u'v')),
        TooLong(u"A-Secret-Far-Too-Long-For-The-Limit", 9), Typed(kAdminPassword)}},
  };
  for (const FaultScenario &S : Scenarios) {
    // A clean run tells how many allocations the scenario makes.
    Dialog.PasswordAnswers.Clear();
    Script(S.Answers);
    CHAR16 Buffer[40] = {};
    UINT16 Size = sizeof(Buffer);
    const uint64_t Before = Firmware.AllocationCount();
    (void)Run([&] { return Call(S.Op, Buffer, &Size); });
    // Taken as a difference, since the counter also holds what the fixture and the earlier
    // scenarios allocated.
    const uint64_t Allocations = Firmware.AllocationCount() - Before;
    // Guards the loop below: with a count of 0 it would not run at all, and the test would pass
    // without having checked anything.
    ASSERT_GT(Allocations, 5u);

    for (uint64_t Nth = 1; Nth <= Allocations; ++Nth) {
      SCOPED_TRACE(std::string(S.Name) + ", allocation " + std::to_string(Nth) + " fails");
      // A failed allocation can end a run early with answers unused. Left in the queue, they would
      // be given to the next run ahead of its own script.
      Dialog.PasswordAnswers.Clear();
      Script(S.Answers);
      // A new mark for each run ties a leak or a surviving text to the one allocation named in the
      // trace.
      MarkPool();
      const size_t ChecksBefore = Verifications().size();
      Firmware.FailNthAllocation(Nth);
      std::optional<EFI_STATUS> Status = Run([&] { return Call(S.Op, Buffer, &Size); });
      // Switched off before the checks, so that their own work cannot run into the failure when
      // the scenario made fewer allocations this time.
      Firmware.FailNthAllocation(0);

      // A lock-out gives nullopt, which does not equal EFI_SUCCESS, so runs that halted skip this
      // block and go on to the two checks after it.
      if (Status == EFI_SUCCESS) {
        std::vector<host::StoreCall> Checks = Verifications();
        // The store's calls add up over the runs. Without the count from before, an accepted check
        // of an earlier run could pass for one of this run.
        ASSERT_GT(Checks.size(), ChecksBefore) << "success without an entry";
        EXPECT_EQ(Checks.back().Verdict, TRUE) << "success without an accepted entry";
      }
      EXPECT_THAT(Leaks(), IsEmpty());
      ExpectNothingTypedSurvivesSinceMark();
    }
  }
}

}  // namespace

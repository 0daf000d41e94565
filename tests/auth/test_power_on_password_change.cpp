// The power-on password change behind F7: the current password once, the new
// one twice, the store's update, the messages, the attempt it may use, and
// the bound on a new-password part that keeps failing.
#include "auth/PowerOnPasswordChange.h"
#include "tests/auth/PromptFixture.h"

using ::testing::IsEmpty;

namespace {

const std::u16string kMismatch = u"New Passwords do not match";
const std::u16string kPolicy = u"Doesn't meet the Password Policy requirements";
const std::u16string kIncorrect = u"Incorrect existing password";
const std::vector<std::u16string> kCurrentLines = {u"Enter current Power-on Password",
                                                   u"Press Enter to continue or Escape to cancel"};
// The entry and the confirmation dialog share these lines except for the first, which is what the
// checks use to tell them apart.
std::vector<std::u16string> NewLines(const std::u16string &First) {
  return {First, u"", u"To disable Power-on Password, enter a blank password.",
          u"Otherwise enter your new password and press Enter to continue.", u"Press Escape to cancel"};
}

// Runs the password change against scripted dialogs and the store double. A hook inspects the
// memory of earlier entries while a later dialog is showing, and the helpers turn the two call
// logs into short lists that a test can compare.
class ChangeTest : public PromptTest {
 protected:
  void SetUp() override {
    PromptTest::SetUp();
    // The hook is needed because a check after the run would see only the final state; a text
    // wiped too late would look the same as one wiped in time.
    WhileDialogIsUp = [this](const DialogCall &C) { CheckEarlierNewTextsAreGone(C); };
  }

  EFI_STATUS Change() {
    return ChangePowerOnPassword(&Record, &Dialog.Table(), &Store.Table(), &Accepted, &Attempts);
  }

  std::vector<DialogCall> Reads() const { return Dialog.CallsOf(DialogOp::ReadPasswordWithKeys); }
  // Returns the text of each message in order and checks the common shape while collecting. The
  // emptiness tests keep a malformed message from being indexed, so it is reported as a failure
  // instead of crashing the test.
  std::vector<std::u16string> Messages() const {
    std::vector<std::u16string> Out;
    for (const DialogCall &C : Dialog.CallsOf(DialogOp::SelectItem)) {
      EXPECT_EQ(C.Title, u"Change Power-on Password");
      EXPECT_EQ(C.Items.size(), 1u);
      if (!C.Items.empty()) {
        EXPECT_EQ(C.Items[0].Text, u"OK");
      }
      EXPECT_EQ(C.Lines.size(), 1u);
      Out.push_back(C.Lines.empty() ? u"" : C.LineTexts()[0]);
    }
    return Out;
  }
  std::vector<std::u16string> Changes() const {
    std::vector<std::u16string> Out;
    for (const host::StoreCall &C : Store.CallsOf(StoreOp::ChangePassword)) {
      EXPECT_EQ(C.Handle, kPowerOnHandle);
      EXPECT_EQ(C.AccountClass, kAccountClassBios);
      EXPECT_EQ(C.Current, kPowerOnPassword);
      // A missing new password gets a visible marker, since the empty string is a valid value
      // here: it turns the password off.
      Out.push_back(C.New.value_or(u"<null>"));
    }
    return Out;
  }

  // While a message or a new-password dialog is up, only the current
  // password may still be held: every new text read before is gone. Counts
  // from the dialog call and the store call where the change began.
  void CheckEarlierNewTextsAreGone(const DialogCall &Call) {
    // The confirmation dialog is deliberately left out: while it is showing, the first new text
    // still has to be held for the comparison.
    const bool NewPasswordDialog = Call.Op == DialogOp::ReadPasswordWithKeys && !Call.Lines.empty() &&
                                   Call.LineTexts()[0] == u"Enter new Power-on Password";
    if (Call.Op != DialogOp::SelectItem && !NewPasswordDialog) return;
    // The last verdict of this run decides. Only after an accepted check is the current password
    // still needed; after a rejected one it must be gone before the message appears.
    bool CurrentHeld = false;
    for (size_t Index = StoreCallsBefore; Index < Store.Calls().size(); ++Index) {
      const host::StoreCall &Check = Store.Calls()[Index];
      if (Check.Op == StoreOp::VerifyCredential) CurrentHeld = Check.Verdict == TRUE;
    }
    bool First = true;
    for (size_t Index = DialogCallsBefore; Index < Dialog.Calls().size(); ++Index) {
      const DialogCall &Earlier = Dialog.Calls()[Index];
      // Skips the call being shown, dialogs of other kinds and reads that handed out no text. The
      // first entry left is therefore the first text typed, which in a full change is the current
      // password.
      if (&Earlier == &Call || Earlier.Op != DialogOp::ReadPasswordWithKeys || Earlier.TextBlock == nullptr) continue;
      const bool Current = First;
      First = false;
      if (Current && CurrentHeld) continue;  // needed for the change
      // The whole block is checked, not just the typed length, so characters beyond the reported
      // end count as well.
      EXPECT_TRUE(Firmware.WasZeroedBeforeFree(Earlier.TextBlock, Earlier.TextBlockBytes))
          << "a typed text is still held while another dialog is up";
    }
  }
  // Where the next change begins, for the check above.
  void StartRun() {
    // The doubles' logs grow over the whole test. Without new starting points a second run would
    // mistake the first run's password for its own and rely on an old verdict.
    DialogCallsBefore = Dialog.Calls().size();
    StoreCallsBefore = Store.Calls().size();
  }

  size_t DialogCallsBefore = 0;
  size_t StoreCallsBefore = 0;
  PasswordRecord Record = host::MakeRecord(kPowerOnHandle, u"PowerOnPW");
  // Neither TRUE nor FALSE, so a call that returns without writing the result can be recognised.
  BOOLEAN Accepted = 0x5A;
  UINT8 Attempts = 3;
};

// ---------------------------------------------------------------------------

struct ChangeCase {
  const char *Name;
  // The dialog's answers in the order they are asked for: the current password first, then pairs
  // of new password and confirmation.
  std::vector<Answer> Answers;
  // One status per BeginUpdate call; once they run out the store answers by itself. With a single
  // EFI_DEVICE_ERROR the N1 pair never reaches ChangePassword, the N2 pair does, and Changes holds
  // only N2.
  std::vector<EFI_STATUS> BeginUpdateAnswers;
  // One status per ChangePassword call. A queued failure still counts as a received change: with
  // one EFI_DEVICE_ERROR, Changes is {N1, N2} and EndUpdates is 2.
  std::vector<EFI_STATUS> ChangeAnswers;
  EFI_STATUS Status;
  // Independent of Status. Once the current password has been verified this stays TRUE, so Escape
  // at the new password gives EFI_ABORTED together with TRUE.
  BOOLEAN Accepted;
  // Counted from the fixture's 3. Only a rejected current password costs an attempt; Escape, a
  // failing dialog or a missing text does not, and neither does anything in the new-password part.
  UINT8 AttemptsLeft;
  std::vector<std::u16string> Messages;
  std::vector<std::u16string> Changes;  // the new texts ChangePassword received
  size_t EndUpdates;
  const char *Alerts;
  std::optional<std::u16string> StoredAfter;  // the store's password afterwards; none: turned off
};
void PrintTo(const ChangeCase &C, std::ostream *Out) { *Out << C.Name; }

const std::u16string P = kPowerOnPassword;
const std::u16string N1 = u"New-Pass-1", N2 = u"New-Pass-2", NX = u"New-Pass-X";
// 100 characters exceed the current password's limit of 32 and stay within the 128 allowed for a
// new one.
const std::u16string kLong(100, u'L');

// Scripts whole turns of the new-password part: Pairs(N1, NX, 10) gives 20 answers, which are ten
// mismatches.
std::vector<Answer> Pairs(const std::u16string &First, const std::u16string &Second, size_t Times) {
  std::vector<Answer> Out;
  for (size_t Turn = 0; Turn < Times; ++Turn) Out.insert(Out.end(), {Typed(First), Typed(Second)});
  return Out;
}

// In MismatchAsksAgain, P is accepted, N1 against NX shows the mismatch message, and the N2 pair
// is stored with one EndUpdate. In MismatchesEndAtTheBound ten such mismatches use up all the
// turns, so the matching N2 pair behind them is not taken: Changes is empty and the store still
// holds P. Refusals by policy and mismatches show a message, whereas other store failures ask
// again without one.
const ChangeCase kChanges[] = {
    {"WrongCurrentPassword", {Typed(u"not-the-current")}, {}, {}, EFI_SECURITY_VIOLATION, FALSE, 2, {kIncorrect}, {}, 0, "F", P},
    {"EscapeAtTheCurrentPassword", {Answer::Escape()}, {}, {}, EFI_ABORTED, FALSE, 3, {}, {}, 0, "", P},
    {"DialogFailsAtTheCurrentPassword", {Fails(EFI_NOT_READY)}, {}, {}, EFI_NOT_READY, FALSE, 3, {}, {}, 0, "", P},
    {"NoTextAtTheCurrentPassword", {NoText()}, {}, {}, EFI_DEVICE_ERROR, FALSE, 3, {}, {}, 0, "", P},
    {"Changes", {Typed(P), Typed(N1), Typed(N1)}, {}, {}, EFI_SUCCESS, TRUE, 3, {}, {N1}, 1, "", N1},
    {"MismatchAsksAgain", {Typed(P), Typed(N1), Typed(NX), Typed(N2), Typed(N2)}, {}, {}, EFI_SUCCESS, TRUE, 3, {kMismatch},
     {N2}, 1, "", N2},
    {"BlankTurnsThePasswordOff", {Typed(P), Typed(u""), Typed(u"")}, {}, {}, EFI_SUCCESS, TRUE, 3, {}, {u""}, 1, "",
     std::nullopt},
    {"BlankThenNonBlankDiffer", {Typed(P), Typed(u""), Typed(N1), Answer::Escape()}, {}, {}, EFI_ABORTED, TRUE, 3, {kMismatch},
     {}, 0, "", P},
    {"NonBlankThenBlankDiffer", {Typed(P), Typed(N1), Typed(u""), Answer::Escape()}, {}, {}, EFI_ABORTED, TRUE, 3, {kMismatch},
     {}, 0, "", P},
    {"CaseMatters", {Typed(P), Typed(u"new-pass-1"), Typed(N1), Answer::Escape()}, {}, {}, EFI_ABORTED, TRUE, 3, {kMismatch},
     {}, 0, "", P},
    {"PolicyRefusalAsksAgain", {Typed(P), Typed(u"weak-one"), Typed(u"weak-one"), Typed(N2), Typed(N2)}, {},
     {EFI_SECURITY_VIOLATION}, EFI_SUCCESS, TRUE, 3, {kPolicy}, {u"weak-one", N2}, 2, "", N2},
    {"BeginUpdateRefusalIsAPolicyRefusal", {Typed(P), Typed(N1), Typed(N1), Typed(N2), Typed(N2)}, {EFI_SECURITY_VIOLATION}, {},
     EFI_SUCCESS, TRUE, 3, {kPolicy}, {N2}, 1, "", N2},
    // Only a plain EFI_SUCCESS from BeginUpdate lets ChangePassword follow.
    {"BeginUpdateWarningIsNoGoAhead", {Typed(P), Typed(N1), Typed(N1), Typed(N2), Typed(N2)}, {EFI_WARN_STALE_DATA}, {},
     EFI_SUCCESS, TRUE, 3, {}, {N2}, 1, "", N2},
    {"BeginUpdateFailureAsksAgainSilently", {Typed(P), Typed(N1), Typed(N1), Typed(N2), Typed(N2)}, {EFI_DEVICE_ERROR}, {},
     EFI_SUCCESS, TRUE, 3, {}, {N2}, 1, "", N2},
    {"EndUpdateFollowsAFailedChange", {Typed(P), Typed(N1), Typed(N1), Typed(N2), Typed(N2)}, {}, {EFI_DEVICE_ERROR},
     EFI_SUCCESS, TRUE, 3, {}, {N1, N2}, 2, "", N2},
    {"EscapeAtTheNewPasswordStillPasses", {Typed(P), Answer::Escape()}, {}, {}, EFI_ABORTED, TRUE, 3, {}, {}, 0, "", P},
    {"EscapeAtTheConfirmationStillPasses", {Typed(P), Typed(N1), Answer::Escape()}, {}, {}, EFI_ABORTED, TRUE, 3, {}, {}, 0,
     "", P},
    {"ANewPasswordLongerThanThePromptAccepts", {Typed(P), Typed(kLong), Typed(kLong)}, {}, {}, EFI_SUCCESS, TRUE, 3, {}, {kLong},
     1, "", kLong},
    // The bound on the new-password part: ten turns that neither change nor
    // cancel give up on the change; the prompt is passed all the same.
    {"ANewPasswordDialogThatAlwaysFails", {Typed(P)}, {}, {}, EFI_DEVICE_ERROR, TRUE, 3, {}, {}, 0, "", P},
    {"NoTextIsNoBlankPassword", Join({{Typed(P)}, Repeat(NoText(), 10)}), {}, {}, EFI_DEVICE_ERROR, TRUE, 3, {}, {}, 0, "", P},
    {"AStoreThatAlwaysFails", Join({{Typed(P)}, Pairs(N1, N1, 10)}), std::vector<EFI_STATUS>(10, EFI_DEVICE_ERROR), {},
     EFI_DEVICE_ERROR, TRUE, 3, {}, {}, 0, "", P},
    // The store only ever receives a new password confirmed character for
    // character: lengths reported short are no entries, so "Fresh" is never
    // compared for the whole text.
    {"ReportedLengthsThatDisagreeAreNoEntries",
     {Typed(P), Reported(u"Fresh-New-Password", 5), Reported(u"Fresh-Something-Else", 5), Typed(N2), Typed(N2)}, {}, {},
     EFI_SUCCESS, TRUE, 3, {}, {N2}, 1, "", N2},
    {"ACurrentPasswordLongerThanItsLengthIsNoEntry", {Reported(P + u"-and-more", static_cast<UINT16>(P.size()))}, {}, {},
     EFI_DEVICE_ERROR, FALSE, 3, {}, {}, 0, "", P},
    {"MismatchesEndAtTheBound", Join({{Typed(P)}, Pairs(N1, NX, 10), {Typed(N2), Typed(N2)}}), {}, {}, EFI_SECURITY_VIOLATION,
     TRUE, 3, std::vector<std::u16string>(10, kMismatch), {}, 0, "", P},
};

class ChangeFlowTest : public ChangeTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeFlowTest, RunsAsDesigned) {
  const ChangeCase &C = GetParam();
  // Queued before the run, as the store takes one answer from the front for each matching call.
  for (EFI_STATUS S : C.BeginUpdateAnswers) Store.BeginUpdateAnswers.Push(S);
  for (EFI_STATUS S : C.ChangeAnswers) Store.ChangePasswordAnswers.Push(S);
  Script(C.Answers);

  EXPECT_EQ(Change(), C.Status);
  EXPECT_EQ(Accepted, C.Accepted);
  EXPECT_EQ(Attempts, C.AttemptsLeft);
  EXPECT_EQ(Messages(), C.Messages);
  EXPECT_EQ(Changes(), C.Changes);
  EXPECT_EQ(Alerts.Calls(), AlertsOf(C.Alerts));
  // The password the store really holds at the end, which a correct call log alone would not
  // prove. An empty optional stands for a password that was turned off.
  EXPECT_EQ(Store.Password(kPowerOnHandle), C.StoredAfter);

  // EndUpdate(TRUE) after every ChangePassword, and only then.
  std::vector<host::StoreCall> Ends = Store.CallsOf(StoreOp::EndUpdate);
  EXPECT_EQ(Ends.size(), C.EndUpdates);
  for (const host::StoreCall &End : Ends) EXPECT_EQ(End.Commit, TRUE);
  // Pending is 1 between a ChangePassword and its EndUpdate. A failed change followed by a good
  // one runs Begin, Change (1), End (0), Begin, Change (1), End (0). An update left open shows up
  // at the next BeginUpdate or, for the last one, in the final check.
  size_t Pending = 0;
  for (const host::StoreCall &Step : Store.Calls()) {
    if (Step.Op == StoreOp::ChangePassword) {
      ++Pending;
    } else if (Step.Op == StoreOp::EndUpdate) {
      EXPECT_EQ(Pending, 1u) << "EndUpdate without a ChangePassword before it";
      Pending = 0;
    } else if (Step.Op == StoreOp::BeginUpdate) {
      EXPECT_EQ(Pending, 0u) << "a ChangePassword without EndUpdate";
    }
  }
  EXPECT_EQ(Pending, 0u);

  // The current password: checked once, as the power-on password.
  std::vector<host::StoreCall> Checks = Verifications();
  // The store is asked only when the first dialog succeeded, gave a text and reported a length
  // that agrees with it. In the other rows there is nothing to verify, and a check would be an
  // error.
  if (!C.Answers.empty() && C.Answers[0].Status == EFI_SUCCESS && C.Answers[0].GiveText && !C.Answers[0].ReportedLength) {
    ASSERT_EQ(Checks.size(), 1u);
    EXPECT_EQ(Checks[0].Op, StoreOp::VerifyCredential);
    EXPECT_EQ(Checks[0].Handle, kPowerOnHandle);
    EXPECT_EQ(Checks[0].AccountClass, kAccountClassBios);
    EXPECT_EQ(Checks[0].CredentialKind, kCredentialPassword);
    // The size is in bytes and leaves out the terminator: "not-the-current" has 15 characters, so
    // 30 bytes.
    EXPECT_EQ(Checks[0].DataSize, C.Answers[0].Text.size() * sizeof(CHAR16));
  } else {
    EXPECT_THAT(Checks, IsEmpty());
  }

  // The dialogs: the current password with a limit of 32, then new and
  // confirmation with 128, none with hot keys.
  std::vector<DialogCall> All = Reads();
  ASSERT_FALSE(All.empty());
  for (size_t Index = 0; Index < All.size(); ++Index) {
    const DialogCall &D = All[Index];
    EXPECT_EQ(D.Title, u"Change Power-on Password");
    EXPECT_TRUE(D.HotKeysNull);
    EXPECT_TRUE(D.KeyNull);
    EXPECT_EQ(D.Image, nullptr);
    EXPECT_EQ(D.Flag, TRUE);
    // The fixture is new for each row, so the first password dialog in the log is the one for the
    // current password.
    if (Index == 0) {
      EXPECT_EQ(D.MaxLength, 32);
      EXPECT_EQ(D.LineTexts(), kCurrentLines);
    } else {
      EXPECT_EQ(D.MaxLength, 128);
      const bool Confirmation = D.LineTexts() == NewLines(u"Confirm New Power-on Password");
      // The two accepted headings are the only ones allowed, so a dialog with any other text fails
      // even when its limit is right.
      EXPECT_TRUE(Confirmation || D.LineTexts() == NewLines(u"Enter new Power-on Password"));
    }
    // Dialogs that failed or gave no text have no block to check. By now the change has returned,
    // so the current password and the accepted new one must be wiped too.
    if (D.TextBlock != nullptr) {
      EXPECT_TRUE(Firmware.WasZeroedBeforeFree(D.TextBlock, D.TextBlockBytes));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangeFlowTest, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<ChangeCase> &Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------------------

TEST_F(ChangeTest, ANullArgumentShowsNothing) {
  DialogService *D = &Dialog.Table();
  PasswordStore *S = &Store.Table();
  EXPECT_EQ(ChangePowerOnPassword(nullptr, D, S, &Accepted, &Attempts), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ChangePowerOnPassword(&Record, nullptr, S, &Accepted, &Attempts), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ChangePowerOnPassword(&Record, D, nullptr, &Accepted, &Attempts), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ChangePowerOnPassword(&Record, D, S, nullptr, &Attempts), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ChangePowerOnPassword(&Record, D, S, &Accepted, nullptr), EFI_INVALID_PARAMETER);
  // A refused call must leave both outputs at their starting values, so a caller cannot mistake a
  // stale result for an acceptance.
  EXPECT_EQ(Accepted, 0x5A);
  EXPECT_EQ(Attempts, 3);

  SecretPtr<CHAR16> Text;
  UINT16 Length = 0;
  EXPECT_EQ(ReadNewPowerOnPassword(nullptr, Text, &Length), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ReadNewPowerOnPassword(D, Text, nullptr), EFI_INVALID_PARAMETER);
  {
    // The target has to be empty on entry. Replacing a pointer that still owns a block would lose
    // that text unwiped, so the call refuses and the holder keeps what it had.
    SecretPtr<CHAR16> NotEmpty;
    *NotEmpty.Slot() = static_cast<CHAR16 *>(PoolAllocateZeroed(sizeof(CHAR16)));
    CHAR16 *Held = NotEmpty.Get();
    EXPECT_EQ(ReadNewPowerOnPassword(D, NotEmpty, &Length), EFI_INVALID_PARAMETER);
    EXPECT_EQ(NotEmpty.Get(), Held);
  }
  EXPECT_THAT(Dialog.Calls(), IsEmpty());
  EXPECT_THAT(Store.Calls(), IsEmpty());
}

TEST_F(ChangeTest, TheAttemptCounterNeverWraps) {
  // The counter is an unsigned byte: one more step down from 0 would give 255 and with it a fresh
  // supply of attempts.
  Attempts = 0;
  Script({Typed(u"not-the-current")});
  EXPECT_EQ(Change(), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(Attempts, 0);
}

TEST_F(ChangeTest, TheNewPasswordIsHandedOverInBytes) {
  // The reading function is called directly, so the script has no current password and begins with
  // the new one.
  Script({Typed(N1), Typed(N1)});
  UINT16 Length = 0;
  {
    SecretPtr<CHAR16> Text;
    ASSERT_EQ(ReadNewPowerOnPassword(&Dialog.Table(), Text, &Length), EFI_SUCCESS);
    ASSERT_NE(Text.Get(), nullptr);
    EXPECT_EQ(std::u16string(Text.Get()), N1);
    // Ten characters are reported as 20 bytes, without the terminator. Treating the value as a
    // character count would read past the text.
    EXPECT_EQ(Length, N1.size() * sizeof(CHAR16));
    // The block the first dialog handed out, with the wipe size of its whole
    // span; the confirmation is wiped already.
    EXPECT_EQ(Text.Get(), Reads()[0].TextBlock);
    EXPECT_EQ(Text.Size(), Reads()[0].TextBlockBytes);
    EXPECT_TRUE(Firmware.WasZeroedBeforeFree(Reads()[1].TextBlock, Reads()[1].TextBlockBytes));
  }
  // Leaving the scope destroys the holder, and that has to wipe the full block before it is freed.
  EXPECT_TRUE(Firmware.WasZeroedBeforeFree(Reads()[0].TextBlock, Reads()[0].TextBlockBytes));

  // A mismatch leaves nothing with the caller.
  Script({Typed(N1), Typed(NX)});
  SecretPtr<CHAR16> Text;
  EXPECT_EQ(ReadNewPowerOnPassword(&Dialog.Table(), Text, &Length), EFI_SECURITY_VIOLATION);
  // The output holder stays empty after a mismatch, so a caller that overlooks the status has no
  // unconfirmed password to pass on.
  EXPECT_EQ(Text.Get(), nullptr);
}

TEST_F(ChangeTest, AllocationFaultsNeverLeakOrPassWithoutTheCurrentPassword) {
  // The script contains a mismatch followed by a match, so the faults strike both the asking again
  // and the successful update.
  const std::vector<Answer> Answers = {Typed(P), Typed(N1), Typed(NX), Typed(N2), Typed(N2)};
  Script(Answers);
  const uint64_t Before = Firmware.AllocationCount();
  ASSERT_EQ(Change(), EFI_SUCCESS);
  const uint64_t Allocations = Firmware.AllocationCount() - Before;
  // The clean run supplies the number of allocations the loop goes through; this bound guards
  // against a loop that would test next to nothing.
  ASSERT_GT(Allocations, 5u);

  for (uint64_t Nth = 1; Nth <= Allocations; ++Nth) {
    SCOPED_TRACE("allocation " + std::to_string(Nth) + " fails");
    // A run cut short by its fault leaves answers in the queue, which the next run would take for
    // its own.
    Dialog.PasswordAnswers.Clear();
    Script(Answers);
    // The clean run, and a faulted run that got through, leave N2 in the store, so the current
    // password has to be put back before P can be accepted.
    Store.SetPassword(kPowerOnHandle, P);
    MarkPool();
    const size_t ChecksBefore = Verifications().size();
    // FALSE instead of the fixture's 0x5A, because the test below treats any nonzero value as
    // accepted.
    Accepted = FALSE;
    Attempts = 3;
    StartRun();
    Firmware.FailNthAllocation(Nth);
    const EFI_STATUS Status = Change();
    Firmware.FailNthAllocation(0);

    std::vector<host::StoreCall> Checks = Verifications();
    if (Accepted) {
      // An acceptance has to rest on exactly one new check of this run with a positive verdict; a
      // failed allocation must not lead past it.
      ASSERT_EQ(Checks.size(), ChecksBefore + 1);
      EXPECT_EQ(Checks.back().Verdict, TRUE);
    }
    if (Status == EFI_SUCCESS) {
      EXPECT_TRUE(Accepted);
    }
    EXPECT_THAT(Leaks(), IsEmpty());
    // Freed is not enough: texts typed in this run must also have been wiped, including those on
    // paths the fault cut short.
    ExpectNothingTypedSurvivesSinceMark();
  }
}

}  // namespace

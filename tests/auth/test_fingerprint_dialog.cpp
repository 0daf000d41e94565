// The fingerprint screens inside the power-on user selection: the
// identification screen in place of the list, the method and fingerprint-only
// screens, matching a swipe, the messages for the progress codes, the
// pictures the component hands over, FingerprintCaptureActive around each
// capture, the fall-backs when the sensor fails, and what a call leaves
// behind. A swipe authenticates only when the store verified it.
#include <cstring>
#include <map>

#include "contracts/PcdTokens.h"
#include "strings/DriverStrings.h"
#include "tests/auth/SelectionFixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Report = host::FingerprintServiceDouble::Report;
using BlockKind = host::FingerprintServiceDouble::BlockKind;

namespace {

const std::u16string kAdministrator = u"BIOS Administrator";
const std::u16string kTitle = u"Power-On Authentication";
const std::u16string kSelect = u"Select a user";
const std::u16string kSwipe = u"Swipe your finger";
const std::u16string kSpacer = u"   ";
const std::u16string kVerified = u"Your fingerprint was verified.";
const std::u16string kNotRecognized = u"Fingerprint not recognized.";
const std::u16string kSwipeAgain = u"Please swipe again.";
const std::u16string kMethodLine1 = u"Please enter password or";
const std::u16string kMethodLine2 = u"swipe fingerprint to authenticate";
const std::vector<uint8_t> kFinger = {0xF1, 0x00, 0x9E, 0x42, 0x17, 0x80, 0x33};

// A 2 x 1 uncompressed 24-bit BMP file (rows padded to 8 bytes), the kind of
// picture the component may hand over. SizeField overrides the header's file
// size.
std::vector<uint8_t> TinyBmp(uint8_t Shade, std::optional<uint32_t> SizeField = std::nullopt) {
  std::vector<uint8_t> File(62, 0);
  auto Put32 = [&File](size_t At, uint32_t Value) {
    for (int Byte = 0; Byte < 4; ++Byte) File[At + Byte] = static_cast<uint8_t>(Value >> (8 * Byte));
  };
  File[0] = 'B', File[1] = 'M';
  Put32(2, SizeField.value_or(62));
  Put32(10, 54);
  Put32(14, 40);
  Put32(18, 2);
  Put32(22, 1);
  File[26] = 1, File[28] = 24;
  Put32(34, 8);
  Put32(38, 2834);
  Put32(42, 2834);
  for (size_t At = 54; At < 60; ++At) File[At] = Shade;
  return File;
}

// TinyBmp with the 32-bit header field at Offset set to Value (16 bits for
// the bit depth at offset 28).
std::vector<uint8_t> BmpWith(uint8_t Shade, size_t Offset, uint32_t Value) {
  std::vector<uint8_t> File = TinyBmp(Shade);
  const size_t Width = Offset == 28 ? 2 : 4;
  for (size_t Byte = 0; Byte < Width; ++Byte) File[Offset + Byte] = static_cast<uint8_t>(Value >> (8 * Byte));
  return File;
}

// A header that agrees with itself about a picture of 2048 x 1024 pixels at
// 24 bits (6 MiB and 54 bytes), handed over as the 62 bytes of TinyBmp.
std::vector<uint8_t> BigBmpHeader() {
  std::vector<uint8_t> File = BmpWith(0x40, 18, 2048);
  const uint32_t Height = 1024, Size = 54 + 2048 * 3 * 1024;
  for (size_t Byte = 0; Byte < 4; ++Byte) {
    File[22 + Byte] = static_cast<uint8_t>(Height >> (8 * Byte));
    File[2 + Byte] = static_cast<uint8_t>(Size >> (8 * Byte));
  }
  return File;
}

class FingerprintTest : public SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    if (HasFatalFailure()) return;
    InstallFingerprint();
    // The administrator and user op1 with a fingerprint; the power-on record
    // gives way to the user.
    SetUsersEnabled(1);
    AddUser(kUserHandle, u"op1", u"LAB", kUserPassword, {kCredentialPassword, kCredentialFingerprint});
    Fingerprint.OnCapture = [this](const host::FingerprintServiceDouble::Call &) { ActiveDuringCapture.push_back(CaptureActive()); };
  }

  // The store identifies op1 from the candidates and answers Verdict.
  void StoreAnswersSwipe(BOOLEAN Verdict, UINT64 Identified = kUserHandle) {
    Store.IdentifyAnswers.Push({EFI_SUCCESS, Identified});
    Store.VerifyAnswers.Push(Verdict);
  }
  // A pass whose report of code 0 the screen answers with Answer.
  Pass Answering(Shown Answer, UINT16 State) {
    Pass P = Pass::Progress({0}, State);
    P.Starting = [this, Answer] { Prompt.Answers.Push(Answer); };
    return P;
  }
  // A pass that reports code 0 and ends with a choice made on the screen.
  void ChooseOnScreen(UINT64 Position) { Fingerprint.Passes.Push(Answering(Shown::Choose(Position), kCaptureChoiceMade)); }
  // A pass whose report the person answers by leaving the screen.
  void LeaveScreen() { Fingerprint.Passes.Push(Answering(Shown::Leave(), 7)); }
  const std::vector<ShowCall> &Shows() const { return Prompt.Calls(); }
  std::vector<host::StoreCall> FingerprintChecks() const {
    std::vector<host::StoreCall> Out;
    for (const host::StoreCall &C : Store.CallsOf(StoreOp::VerifyCredential))
      if (C.CredentialKind == kCredentialFingerprint) Out.push_back(C);
    return Out;
  }
  void ExpectCaptureBlocksWipedAndReleased() const {
    for (const auto &Block : Fingerprint.Handed()) {
      if (Block.Kind == BlockKind::Picture) continue;
      EXPECT_TRUE(Firmware.WasZeroedBeforeFree(Block.Address, Block.Size)) << "capture result block not wiped and released";
    }
  }

  std::vector<bool> ActiveDuringCapture;
};

// ---------------------------------------------------------------------------
// The identification screen.

TEST_F(FingerprintTest, AVerifiedSwipeOnTheIdentificationScreenEndsTheSelectionWithoutPassword) {
  Fingerprint.Passes.Push(Pass::SwipeOf(kFinger, {0}));
  StoreAnswersSwipe(TRUE);

  EXPECT_EQ(AuthenticateThroughInterface(), std::optional<BOOLEAN>(FALSE));

  EXPECT_THAT(ListDialogs(), IsEmpty()) << "the identification screen takes the place of the list";
  EXPECT_THAT(Dialog.PasswordReads(), IsEmpty());
  ASSERT_EQ(Shows().size(), 2u);
  // The report of code 0, then the verdict.
  const ShowCall &First = Shows()[0];
  EXPECT_EQ(First.Title, kTitle);
  EXPECT_THAT(First.LineTexts(), ElementsAre(kSelect, kSwipe, kSpacer));
  EXPECT_THAT(First.ChoiceTexts(), ElementsAre(kAdministrator, u"LAB\\op1"));
  for (size_t Index = 0; Index < First.Choices.size(); ++Index) {
    EXPECT_EQ(First.Choices[Index].Value, Index);
    EXPECT_EQ(First.Choices[Index].Field1, 255u);
    EXPECT_EQ(First.Choices[Index].Field2, 255u);
    EXPECT_EQ(First.Choices[Index].Reserved1, 0u);
    EXPECT_EQ(First.Choices[Index].Reserved2, 0u);
  }
  EXPECT_EQ(First.Selectable, TRUE);
  EXPECT_EQ(First.Reserved, nullptr);
  ASSERT_FALSE(First.ImageNull);
  EXPECT_EQ(First.Image.Flags, 0u);
  EXPECT_EQ(First.Image.Kind, 4u);
  EXPECT_EQ(First.Image.Size, 39114u);
  EXPECT_EQ(First.ImageBytes, BuiltInUsersPicture());
  EXPECT_NE(First.Image.Data, static_cast<const void *>(UsersImage));
  EXPECT_THAT(Shows()[1].LineTexts(), ElementsAre(kSelect, u"", kVerified));
  EXPECT_EQ(Firmware.StalledMicroseconds(), 800000u) << "the verified message stays up for 0.8 s";

  // The store identified the swipe among the candidates, then verified it.
  std::vector<host::StoreCall> Identifications = Store.CallsOf(StoreOp::IdentifyRecord);
  ASSERT_EQ(Identifications.size(), 1u);
  EXPECT_EQ(Identifications[0].AccountClass, kAccountClassUser);
  EXPECT_EQ(Identifications[0].CredentialKind, kCredentialFingerprint);
  EXPECT_EQ(Identifications[0].DataSize, 128u);
  EXPECT_EQ(Identifications[0].Data, std::vector<uint8_t>(128, 0xC5));
  std::vector<host::StoreCall> Checks = FingerprintChecks();
  ASSERT_EQ(Checks.size(), 1u);
  EXPECT_EQ(Checks[0].Handle, kUserHandle);
  EXPECT_EQ(Checks[0].AccountClass, kAccountClassUser);
  EXPECT_EQ(Checks[0].Data, kFinger);
  EXPECT_EQ(Checks[0].DataSize, kFinger.size());
  EXPECT_TRUE(gScreenState.Fingerprint.FingerprintVerified);

  // The capture was asked for with fresh slots, and its results are gone.
  ASSERT_EQ(Fingerprint.Calls().size(), 1u);
  const auto &Capture = Fingerprint.Calls()[0];
  EXPECT_EQ(Capture.Reserved1 | Capture.Reserved2 | Capture.Reserved3 | Capture.Reserved4, 0u);
  EXPECT_EQ(Capture.StateOnEntry, 7);
  EXPECT_EQ(Capture.CaptureOnEntry, nullptr);
  EXPECT_EQ(Capture.CaptureSizeOnEntry, 0u);
  EXPECT_EQ(Capture.CountOnEntry, 0);
  EXPECT_EQ(Capture.Progress, &OnIdentifyProgress);
  ExpectCaptureBlocksWipedAndReleased();
  EXPECT_THAT(ActiveDuringCapture, ElementsAre(true));
  EXPECT_FALSE(CaptureActive());
  EXPECT_FALSE(AuthenticationActive());
}

struct MismatchCase {
  const char *Name;
  bool Identified;  // the store identified the swipe (and then refused it)
};
void PrintTo(const MismatchCase &C, std::ostream *Out) { *Out << C.Name; }

class MismatchTest : public FingerprintTest, public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(MismatchTest, ShowsNotRecognizedAfterEveryLaterCaptureUntilAChoiceIsMade) {
  Fingerprint.Passes.Push(Pass::SwipeOf(kFinger, {0}));
  if (GetParam().Identified) StoreAnswersSwipe(FALSE);
  Fingerprint.Passes.Push(Pass::Progress({0}));
  ChooseOnScreen(0);
  Script({Typed(kAdminPassword)});

  EXPECT_EQ(RunSelectUser(), std::optional<EFI_STATUS>(EFI_SUCCESS));

  const std::vector<std::u16string> Verdict = {kSelect, u"", kNotRecognized, kSwipeAgain};
  ASSERT_EQ(Shows().size(), 5u);
  EXPECT_THAT(Shows()[0].LineTexts(), ElementsAre(kSelect, kSwipe, kSpacer));
  EXPECT_THAT(Shows()[1].LineTexts(), ElementsAreArray(Verdict));
  // Code 0 shows the last message again under the heading.
  EXPECT_THAT(Shows()[2].LineTexts(), ElementsAre(kSelect, kSwipe, kNotRecognized, kSwipeAgain));
  EXPECT_THAT(Shows()[3].LineTexts(), ElementsAreArray(Verdict));
  EXPECT_EQ(Fingerprint.Calls().size(), 3u);
  EXPECT_THAT(Fingerprint.Calls()[2].ReportResults, ElementsAre(EFI_ABORTED)) << "a choice stops the capture";

  EXPECT_EQ(FingerprintChecks().size(), GetParam().Identified ? 1u : 0u);
  EXPECT_EQ(Accepted(kCredentialFingerprint), 0u);
  EXPECT_FALSE(gScreenState.Fingerprint.FingerprintVerified);
  EXPECT_EQ(Firmware.StalledMicroseconds(), 0u);
  // The choice on the screen led to the administrator's prompt.
  ASSERT_EQ(PromptDialogs().size(), 1u);
  EXPECT_EQ(PromptDialogs()[0].Title, u"BIOS Administrator Password");
  EXPECT_EQ(Accepted(kCredentialPassword), 1u);
  ExpectCaptureBlocksWipedAndReleased();
}

INSTANTIATE_TEST_SUITE_P(Store, MismatchTest,
                         ::testing::Values(MismatchCase{"VerificationRefused", true}, MismatchCase{"NotIdentified", false}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(FingerprintTest, ProgressCodesShowTheirMessages) {
  Fingerprint.Passes.Push(Pass::Progress({13, 12, 10, 11, 14, 4, 0, 7, 100}));
  ChooseOnScreen(0);
  Script({Typed(kAdminPassword)});

  EXPECT_EQ(RunSelectUser(), std::optional<EFI_STATUS>(EFI_SUCCESS));

  std::vector<std::vector<std::u16string>> Lines;
  for (const ShowCall &Call : Shows()) Lines.push_back(Call.LineTexts());
  const std::u16string Joint = u"Swipe finger from first joint to tip.";
  EXPECT_THAT(Lines, ElementsAre(ElementsAre(kSelect, u"", u"Swipe your finger faster."),
                                 ElementsAre(kSelect, u"", u"Swipe your finger slower."), ElementsAre(kSelect, u"", Joint),
                                 ElementsAre(kSelect, u"", Joint), ElementsAre(kSelect, u"", Joint), ElementsAre(kSelect, u"", u""),
                                 ElementsAre(kSelect, kSwipe, u""), ElementsAre(kSelect, u"", kNotRecognized, kSwipeAgain),
                                 // 100 without a verified swipe: nothing to announce.
                                 ElementsAre(kSelect, u"", kSpacer), ElementsAre(kSelect, kSwipe, kSpacer)));
  // Code 100 holds the screen whatever it announces.
  EXPECT_EQ(Firmware.StalledMicroseconds(), 800000u);
}

// ---------------------------------------------------------------------------
// When the identification screen cannot serve, the list does.

struct FallbackCase {
  const char *Name;
  std::function<void(host::FingerprintServiceDouble &, host::TextPromptServiceDouble &)> Arrange;
  size_t Captures;
};
void PrintTo(const FallbackCase &C, std::ostream *Out) { *Out << C.Name; }

const FallbackCase kFallbackCases[] = {
    {"CaptureUnsupported", [](host::FingerprintServiceDouble &, host::TextPromptServiceDouble &) {}, 1},
    {"FailingState1", [](host::FingerprintServiceDouble &F, host::TextPromptServiceDouble &) { F.Passes.Push(Pass::Progress({0}, 1)); }, 1},
    {"FailingState2", [](host::FingerprintServiceDouble &F, host::TextPromptServiceDouble &) { F.Passes.Push(Pass::Progress({0}, 2)); }, 1},
    {"FailingState4", [](host::FingerprintServiceDouble &F, host::TextPromptServiceDouble &) { F.Passes.Push(Pass::Progress({0}, 4)); }, 1},
    {"FailingState5", [](host::FingerprintServiceDouble &F, host::TextPromptServiceDouble &) { F.Passes.Push(Pass::Progress({0}, 5)); }, 1},
    {"CaptureKeepsFailing",
     [](host::FingerprintServiceDouble &F, host::TextPromptServiceDouble &) {
       F.Passes.SetDefault(Pass::Failing(EFI_DEVICE_ERROR));
     },
     kMaxConsecutiveFailedCalls},
    // Every swipe is a guess: the call's guesses run out before the bound.
    {"SwipesThatNeverVerify",
     [](host::FingerprintServiceDouble &F, host::TextPromptServiceDouble &) { F.Passes.SetDefault(Pass::SwipeOf(kFinger, {0})); },
     kFingerprintGuessesPerCall},
    {"CaptureNeverReports",
     [](host::FingerprintServiceDouble &F, host::TextPromptServiceDouble &) { F.Passes.SetDefault(Pass::Progress({}, 7)); },
     kMaxConsecutiveFailedCalls},
    {"NothingCanBeDrawn",
     [](host::FingerprintServiceDouble &F, host::TextPromptServiceDouble &P) {
       P.Uninstall();
       F.Passes.SetDefault(Pass::Progress({0}, 7));
     },
     kMaxConsecutiveFailedCalls},
    {"NoFingerprintService", [](host::FingerprintServiceDouble &F, host::TextPromptServiceDouble &) { F.Uninstall(); }, 0},
};

class FallbackTest : public FingerprintTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(FallbackTest, ThePlainListIsShownInstead) {
  const FallbackCase &C = GetParam();
  C.Arrange(Fingerprint, Prompt);
  Dialog.SelectAnswers.Push(Select{EFI_SUCCESS, 0});
  Script({Typed(kAdminPassword)});

  EXPECT_EQ(RunSelectUser(), std::optional<EFI_STATUS>(EFI_SUCCESS));

  EXPECT_EQ(Fingerprint.Calls().size(), C.Captures);
  ASSERT_EQ(ListDialogs().size(), 1u);
  EXPECT_THAT(ItemTexts(ListDialogs()[0]), ElementsAre(kAdministrator, u"LAB\\op1"));
  EXPECT_EQ(Accepted(kCredentialPassword), 1u);
  EXPECT_FALSE(CaptureActive());
}

INSTANTIATE_TEST_SUITE_P(Sensor, FallbackTest, ::testing::ValuesIn(kFallbackCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(FingerprintTest, ALeftoverChoiceOfAnEarlierScreenDoesNotEndTheNextOne) {
  // The person leaves the method screen; the next identification screen's
  // captures never report. The screen must not end on the old "left".
  ChooseOnScreen(1);
  LeaveScreen();
  Fingerprint.Passes.SetDefault(Pass::Progress({}, 7));
  Dialog.SelectAnswers.Push(Select{EFI_SUCCESS, 0});
  Script({Typed(kAdminPassword)});

  EXPECT_EQ(RunSelectUser(), std::optional<EFI_STATUS>(EFI_SUCCESS));

  EXPECT_EQ(Fingerprint.Calls().size(), 2 + kMaxConsecutiveFailedCalls);
  EXPECT_EQ(ListDialogs().size(), 1u);
}

// ---------------------------------------------------------------------------
// The method and fingerprint-only screens.

struct MethodCase {
  const char *Name;
  std::vector<UINT32> Kinds;
  std::vector<std::u16string> Choices;
  UINT64 Pick;
  bool Fingerprint;  // the pick leads to the fingerprint-only screen
};
void PrintTo(const MethodCase &C, std::ostream *Out) { *Out << C.Name; }

const MethodCase kMethodCases[] = {
    {"PasswordChosen", {0, 1}, {u"Password", u"Fingerprint"}, 0, false},
    {"FingerprintChosen", {0, 1}, {u"Password", u"Fingerprint"}, 1, true},
    {"ChoicesFollowTheKindsList", {1, 0}, {u"Fingerprint", u"Password"}, 1, false},
    {"UnknownKindHasNoText", {0, 1, 7}, {u"Password", u"Fingerprint", u"<null>"}, 1, true},
};

class MethodTest : public FingerprintTest, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(MethodTest, OffersOneChoicePerEnrolledKindAndRunsTheChosenMethod) {
  const MethodCase &C = GetParam();
  Store.SetCredentialKinds(kUserHandle, C.Kinds);
  ChooseOnScreen(1);       // op1 on the identification screen
  ChooseOnScreen(C.Pick);  // the method
  if (C.Fingerprint) {
    Fingerprint.Passes.Push(Pass::SwipeOf(kFinger, {0}));
    StoreAnswersSwipe(TRUE, kOtherUserHandle);
  } else {
    Script({Typed(kUserPassword)});
  }

  EXPECT_EQ(RunSelectUser(), std::optional<EFI_STATUS>(EFI_SUCCESS));

  ASSERT_GE(Shows().size(), 2u);
  const ShowCall &Method = Shows()[1];
  EXPECT_EQ(Method.Title, kTitle);
  EXPECT_THAT(Method.ChoiceTexts(), ElementsAreArray(C.Choices));
  EXPECT_EQ(Method.Selectable, TRUE);
  ASSERT_GE(Method.Lines.size(), 3u);
  EXPECT_EQ(Method.LineTexts()[0], kMethodLine1);
  EXPECT_EQ(Method.LineTexts()[1], kMethodLine2);
  EXPECT_EQ(Method.LineTexts()[2], kSwipe);
  EXPECT_EQ(Method.ImageBytes, BuiltInFingerprintPicture());
  EXPECT_EQ(Method.Image.Size, 35318u);
  EXPECT_EQ(Fingerprint.Calls()[1].Progress, &OnMethodProgress);

  if (C.Fingerprint) {
    EXPECT_THAT(Dialog.PasswordReads(), IsEmpty());
    ASSERT_EQ(Shows().size(), 4u);
    const ShowCall &Only = Shows()[2];
    EXPECT_EQ(Only.Title, kTitle) << "the fingerprint-only screen keeps the title";
    EXPECT_THAT(Only.Choices, IsEmpty());
    EXPECT_FALSE(Only.ChoicesNull);
    EXPECT_EQ(Only.Selectable, FALSE);
    EXPECT_THAT(Only.LineTexts(), ElementsAre(kSwipe, kSpacer));
    EXPECT_EQ(Only.ImageBytes, BuiltInFingerprintPicture());
    EXPECT_THAT(Shows()[3].LineTexts(), ElementsAre(u"", kVerified));
    EXPECT_EQ(Fingerprint.Calls()[2].Progress, &OnVerifyProgress);
    // Matched against the chosen user, whoever the store identified.
    ASSERT_EQ(FingerprintChecks().size(), 1u);
    EXPECT_EQ(FingerprintChecks()[0].Handle, kUserHandle);
    EXPECT_EQ(Accepted(kCredentialFingerprint), 1u);
  } else {
    ASSERT_EQ(PromptDialogs().size(), 1u);
    EXPECT_EQ(PromptDialogs()[0].Title, u"LAB\\op1");
    EXPECT_EQ(Accepted(kCredentialPassword), 1u);
    EXPECT_EQ(Accepted(kCredentialFingerprint), 0u);
  }
  ExpectCaptureBlocksWipedAndReleased();
}

INSTANTIATE_TEST_SUITE_P(Kinds, MethodTest, ::testing::ValuesIn(kMethodCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(FingerprintTest, AVerifiedSwipeOnTheMethodScreenNeedsNoPassword) {
  ChooseOnScreen(1);
  Fingerprint.Passes.Push(Pass::SwipeOf(kFinger, {0}));
  StoreAnswersSwipe(TRUE);

  EXPECT_EQ(RunSelectUser(), std::optional<EFI_STATUS>(EFI_SUCCESS));

  EXPECT_THAT(Dialog.PasswordReads(), IsEmpty());
  ASSERT_EQ(Shows().size(), 3u);
  EXPECT_THAT(Shows()[2].LineTexts(), ElementsAre(kMethodLine1, kMethodLine2, u"", kVerified));
  EXPECT_EQ(Accepted(kCredentialFingerprint), 1u);
}

TEST_F(FingerprintTest, AFailingMethodScreenLeadsToThePasswordPrompt) {
  ChooseOnScreen(1);
  Fingerprint.Passes.Push(Pass::Progress({0}, 4));
  Script({Typed(kUserPassword)});

  EXPECT_EQ(RunSelectUser(), std::optional<EFI_STATUS>(EFI_SUCCESS));

  ASSERT_EQ(PromptDialogs().size(), 1u);
  EXPECT_EQ(PromptDialogs()[0].Title, u"LAB\\op1");
  EXPECT_EQ(Accepted(kCredentialPassword), 1u);
}

// A sensor that fails once "Fingerprint" was chosen: the password prompt of
// the chosen record comes up instead, with one record as with several, and
// the person who knows the password gets in.
struct SensorFailsCase {
  const char *Name;
  bool SingleRecord;
  std::vector<Answer> Prompt;
  bool Authenticated;
};
void PrintTo(const SensorFailsCase &C, std::ostream *Out) { *Out << C.Name; }

class SensorFailsAfterTheChoiceTest : public FingerprintTest, public ::testing::WithParamInterface<SensorFailsCase> {};

TEST_P(SensorFailsAfterTheChoiceTest, OffersThePasswordPrompt) {
  const SensorFailsCase &C = GetParam();
  if (C.SingleRecord) RemoveRecord(kAdminHandle);
  if (!C.SingleRecord) ChooseOnScreen(1);  // op1 on the identification screen
  ChooseOnScreen(1);                       // "Fingerprint" on the method screen
  // From here on every capture fails: the method screen as well as the
  // fingerprint-only screen report a device error.
  Fingerprint.Passes.SetDefault(Pass::Failing(EFI_DEVICE_ERROR));
  Script(C.Prompt);

  const std::optional<BOOLEAN> Result = AuthenticateThroughInterface();

  ASSERT_FALSE(PromptDialogs().empty()) << "the password prompt was offered";
  EXPECT_EQ(PromptDialogs()[0].Title, u"LAB\\op1");
  if (C.Authenticated) {
    EXPECT_EQ(Result, std::optional<BOOLEAN>(FALSE));
    EXPECT_EQ(Accepted(kCredentialPassword), 1u);
  } else {
    EXPECT_EQ(Result, std::nullopt);
    EXPECT_TRUE(LockedOut());
    EXPECT_EQ(Accepted(kCredentialPassword), 0u);
    ForgiveHaltedBlocks();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sensor, SensorFailsAfterTheChoiceTest,
    ::testing::Values(SensorFailsCase{"OneRecordRightPassword", true, {Typed(kUserPassword)}, true},
                      SensorFailsCase{"ListRightPassword", false, {Typed(kUserPassword)}, true},
                      SensorFailsCase{"OneRecordWrongPasswords", true, {Typed(u"wrong-1"), Typed(u"wrong-2"), Typed(u"wrong-3")},
                                      false}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// A method screen that the prompt component ends at once, round after round:
// the count of such rounds does not lock out before the password prompt of
// the chosen record has come up.
TEST_F(FingerprintTest, TheBoundOffersThePasswordPromptBeforeItLocks) {
  RemoveRecord(kAdminHandle);
  Fingerprint.Passes.SetDefault(Answering(Shown::Leave(), 7));
  Script({Typed(kUserPassword)});

  EXPECT_EQ(RunSelectUser(), std::optional<EFI_STATUS>(EFI_SUCCESS));

  ASSERT_EQ(PromptDialogs().size(), 1u);
  EXPECT_EQ(Accepted(kCredentialPassword), 1u);
}

// An identification screen left again and again (the person giving up, or
// a prompt component that ends it at once) gives way to the plain list; it
// never locks by itself.
TEST_F(FingerprintTest, AnIdentificationScreenLeftAgainAndAgainGivesWayToTheList) {
  Fingerprint.Passes.SetDefault(Answering(Shown::Leave(), 7));
  Dialog.SelectAnswers.Push(Select{EFI_SUCCESS, 0});
  Script({Typed(kAdminPassword)});

  EXPECT_EQ(AuthenticateThroughInterface(), std::optional<BOOLEAN>(FALSE));

  EXPECT_FALSE(LockedOut());
  EXPECT_EQ(Fingerprint.Calls().size(), kMaxConsecutiveFailedCalls);
  EXPECT_EQ(ListDialogs().size(), 1u);
  EXPECT_EQ(Accepted(kCredentialPassword), 1u);
}

// Once the method screens ran into the bound they do not come back in the
// call: Escape at the password prompt then brings the prompt back, never
// the lock-out.
TEST_F(FingerprintTest, AfterTheBoundEscapesAtThePromptNeverLock) {
  RemoveRecord(kAdminHandle);
  Fingerprint.Passes.SetDefault(Answering(Shown::Leave(), 7));
  Script({Answer::Escape(), Answer::Escape(), Answer::Escape(), Typed(kUserPassword)});

  EXPECT_EQ(AuthenticateThroughInterface(), std::optional<BOOLEAN>(FALSE));

  EXPECT_FALSE(LockedOut());
  EXPECT_EQ(PromptDialogs().size(), 4u);
  EXPECT_EQ(Fingerprint.Calls().size(), kMaxConsecutiveFailedCalls);
  EXPECT_EQ(Accepted(kCredentialPassword), 1u);
}

// The count runs out while the list keeps failing, after a user was chosen
// whose password prompt never came up: that prompt comes first, and the
// person who knows the password gets in.
TEST_F(FingerprintTest, AListThatKeepsFailingOffersTheChosenUsersPrompt) {
  ChooseOnScreen(1);  // op1 on the identification screen
  LeaveScreen();      // the method screen is left: back to choosing
  // From here on the sensor cannot capture and the plain list fails.
  Script({Typed(kUserPassword)});

  EXPECT_EQ(RunSelectUser(), std::optional<EFI_STATUS>(EFI_SUCCESS));

  ASSERT_EQ(PromptDialogs().size(), 1u);
  EXPECT_EQ(PromptDialogs()[0].Title, u"LAB\\op1");
  EXPECT_EQ(Accepted(kCredentialPassword), 1u);
}

// A swipe that does not verify is a guess. One call allows
// kFingerprintGuessesPerCall of them, on whatever screens; then only the
// password is offered, and its own three attempts still stand.
struct GuessCase {
  const char *Name;
  bool ChooseFingerprintFirst;  // "Fingerprint" on the first method screen
  size_t Escapes;               // at the password prompt, before the right password
};
void PrintTo(const GuessCase &C, std::ostream *Out) { *Out << C.Name; }

class GuessTest : public FingerprintTest, public ::testing::WithParamInterface<GuessCase> {};

TEST_P(GuessTest, SwipesThatDoNotVerifyAreBoundedPerCall) {
  const GuessCase &C = GetParam();
  RemoveRecord(kAdminHandle);  // op1 alone: no list, its method screen each round
  if (C.ChooseFingerprintFirst) ChooseOnScreen(1);
  Fingerprint.Passes.SetDefault(Pass::SwipeOf(kFinger, {0}));
  Store.VerifyAnswers.SetDefault(FALSE);
  Store.IdentifyAnswers.SetDefault({EFI_SUCCESS, kUserHandle});
  Script(Join({Repeat(Answer::Escape(), C.Escapes), {Typed(kUserPassword)}}));

  EXPECT_EQ(AuthenticateThroughInterface(), std::optional<BOOLEAN>(FALSE));

  EXPECT_EQ(Store.CountOf(StoreOp::IdentifyRecord), kFingerprintGuessesPerCall);
  EXPECT_EQ(FingerprintChecks().size(), kFingerprintGuessesPerCall);
  EXPECT_EQ(Accepted(kCredentialFingerprint), 0u);
  EXPECT_EQ(Accepted(kCredentialPassword), 1u);
  EXPECT_EQ(PromptDialogs().size(), C.Escapes + 1);
  EXPECT_FALSE(LockedOut());
}

INSTANTIATE_TEST_SUITE_P(Swipes, GuessTest,
                         ::testing::Values(GuessCase{"OnTheFingerprintOnlyScreen", true, 0},
                                           GuessCase{"OnTheMethodScreens", false, 0},
                                           GuessCase{"AcrossEscapesAtThePasswordPrompt", false, 20}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(FingerprintTest, TheMethodChoicesAreRebuiltOnlyForAnotherUser) {
  AddUser(kOtherUserHandle, u"op2", u"LAB", kOtherUserPassword, {kCredentialFingerprint, kCredentialPassword});
  // op1 (several reports, then leaves), op2, op1 again, then the
  // administrator.
  ChooseOnScreen(1);
  Fingerprint.Passes.Push(Pass::Progress({0, 12, 13}));
  LeaveScreen();
  ChooseOnScreen(2);
  LeaveScreen();
  ChooseOnScreen(1);
  LeaveScreen();
  ChooseOnScreen(0);
  Script({Typed(kAdminPassword)});

  EXPECT_EQ(RunSelectUser(), std::optional<EFI_STATUS>(EFI_SUCCESS));

  std::vector<const ShowCall *> Method;
  for (const ShowCall &Call : Shows())
    if (!Call.Lines.empty() && Call.LineTexts()[0] == kMethodLine1) Method.push_back(&Call);
  ASSERT_EQ(Method.size(), 6u);
  for (size_t Index = 1; Index < 4; ++Index) EXPECT_EQ(Method[Index]->ChoicesAddress, Method[0]->ChoicesAddress) << "same user";
  EXPECT_NE(Method[4]->ChoicesAddress, Method[0]->ChoicesAddress);
  EXPECT_THAT(Method[4]->ChoiceTexts(), ElementsAre(u"Fingerprint", u"Password"));
  EXPECT_NE(Method[5]->ChoicesAddress, Method[4]->ChoicesAddress);
  EXPECT_NE(Method[5]->ChoicesAddress, Method[0]->ChoicesAddress) << "the cache held op2 in between";
  EXPECT_THAT(Method[5]->ChoiceTexts(), ElementsAre(u"Password", u"Fingerprint"));
  // The cache of the last user is all that stays of the choices.
  EXPECT_TRUE(gScreenState.Fingerprint.Method.Valid);
  EXPECT_EQ(gScreenState.Fingerprint.Method.Handle, kUserHandle);
}

// ---------------------------------------------------------------------------
// Pictures handed over by the component.

TEST_F(FingerprintTest, APictureFromTheComponentIsTakenOverAndShownUntilReplaced) {
  const std::vector<uint8_t> Dark = TinyBmp(0x20), Light = TinyBmp(0xE0);
  Pass First = Pass::Progress({});
  First.Reports = {Report{0, Dark}, Report{12, std::nullopt}, Report{13, Light}, Report{10, std::nullopt}};
  Fingerprint.Passes.Push(First);
  ChooseOnScreen(0);
  Script({Typed(kAdminPassword)});

  EXPECT_EQ(RunSelectUser(), std::optional<EFI_STATUS>(EFI_SUCCESS));

  std::vector<host::FingerprintServiceDouble::HandedBlock> Pictures = Fingerprint.HandedOf(BlockKind::Picture);
  ASSERT_EQ(Pictures.size(), 2u);
  for (const auto &Picture : Pictures) EXPECT_TRUE(Firmware.BlockAt(Picture.Address)->Freed) << "every picture is released";
  ASSERT_GE(Shows().size(), 5u);
  EXPECT_EQ(Shows()[0].ImageBytes, Dark);
  EXPECT_EQ(Shows()[0].Image.Size, 62u);
  EXPECT_NE(Shows()[0].Image.Data, Pictures[0].Address) << "shown from our copy, not the component's block";
  EXPECT_EQ(Shows()[1].ImageBytes, Dark) << "a report without a picture keeps the one shown";
  EXPECT_EQ(Shows()[2].ImageBytes, Light);
  EXPECT_EQ(Shows()[3].ImageBytes, Light);
  EXPECT_EQ(Shows()[4].ImageBytes, Light);
  // Only the copy of the last picture stays.
  const UINT8 *Copy = gScreenState.Fingerprint.PromptImageCopy;
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(Copy, Copy + 62), Light);
  size_t LivePictures = 0;
  for (const host::PoolBlock &Block : Leaks())
    if (Block.Size == 62 || Block.Size == UsersImageSize) ++LivePictures;
  EXPECT_EQ(LivePictures, 1u);
}

struct UnusablePictureCase {
  const char *Name;
  std::vector<uint8_t> Picture;
  bool PromptInstalled;
};
void PrintTo(const UnusablePictureCase &C, std::ostream *Out) { *Out << C.Name; }

class UnusablePictureTest : public FingerprintTest, public ::testing::WithParamInterface<UnusablePictureCase> {};

TEST_P(UnusablePictureTest, IsReleasedAtOnce) {
  const UnusablePictureCase &C = GetParam();
  if (!C.PromptInstalled) Prompt.Uninstall();
  Pass First = Pass::Progress({});
  First.Reports = {Report{0, C.Picture}};
  Fingerprint.Passes.Push(First);
  Dialog.SelectAnswers.Push(Select{EFI_SUCCESS, 0});
  Script({Typed(kAdminPassword)});

  EXPECT_EQ(RunSelectUser(), std::optional<EFI_STATUS>(EFI_SUCCESS));

  std::vector<host::FingerprintServiceDouble::HandedBlock> Pictures = Fingerprint.HandedOf(BlockKind::Picture);
  ASSERT_EQ(Pictures.size(), 1u);
  EXPECT_TRUE(Firmware.BlockAt(Pictures[0].Address)->Freed);
  if (C.PromptInstalled) {
    ASSERT_FALSE(Shows().empty());
    EXPECT_TRUE(Shows()[0].ImageNull) << "the screen goes without a picture";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, UnusablePictureTest,
    ::testing::Values(UnusablePictureCase{"HeaderShorterThanItself", TinyBmp(0x40, 10), true},
                      UnusablePictureCase{"NothingToDrawWith", TinyBmp(0x40), false},
                      // The contract gives the picture no size: a header that
                      // disagrees with its own width, height and bit depth is
                      // no picture, and nothing is copied over what it claims.
                      UnusablePictureCase{"ClaimsMoreThanItsPixels", TinyBmp(0x40, 4096), true},
                      UnusablePictureCase{"ClaimsLessThanItsPixels", TinyBmp(0x40, 58), true},
                      UnusablePictureCase{"WiderThanItsSize", BmpWith(0x40, 18, 100), true},
                      UnusablePictureCase{"TallerThanItsSize", BmpWith(0x40, 22, 50), true},
                      UnusablePictureCase{"ShallowerThanItsSize", BmpWith(0x40, 28, 16), true},
                      UnusablePictureCase{"NoWidth", BmpWith(0x40, 18, 0), true},
                      UnusablePictureCase{"PixelsBeforeTheHeaders", BmpWith(0x40, 10, 14), true},
                      UnusablePictureCase{"MoreThanFourMebibytes", BigBmpHeader(), true}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------------------
// FingerprintCaptureActive and the capture slots across passes.

TEST_F(FingerprintTest, CaptureActiveIsSetAroundEachCaptureAndTheSlotsAreKept) {
  Fingerprint.Passes.Push(Pass::SwipeOf(kFinger, {0}));
  StoreAnswersSwipe(FALSE);
  Fingerprint.Passes.Push(Pass::Progress({0}));
  ChooseOnScreen(0);
  Script({Typed(kAdminPassword)});

  EXPECT_EQ(RunSelectUser(), std::optional<EFI_STATUS>(EFI_SUCCESS));

  EXPECT_THAT(ActiveDuringCapture, ElementsAre(true, true, true));
  std::vector<bool> Sets;
  for (const host::PcdDouble::Call &Set : Pcd.SetsOf(nullptr, kPcdFingerprintCaptureActive)) {
    EXPECT_EQ(Set.Through, host::PcdDouble::Via::Platform);
    Sets.push_back(Set.Value.at(0) != 0);
  }
  EXPECT_THAT(Sets, ElementsAre(true, false, true, false, true, false));
  EXPECT_EQ(Pcd.GetCount(nullptr, kPcdFingerprintCaptureActive), 0u) << "never read";
  // The second pass finds what the first one left in the slots.
  const auto &Calls = Fingerprint.Calls();
  ASSERT_EQ(Calls.size(), 3u);
  const auto Captures = Fingerprint.HandedOf(BlockKind::Capture);
  ASSERT_EQ(Captures.size(), 1u);
  EXPECT_EQ(Calls[1].StateOnEntry, kCaptureTaken);
  EXPECT_EQ(Calls[1].CaptureOnEntry, Captures[0].Address);
  EXPECT_EQ(Calls[1].CaptureSizeOnEntry, kFinger.size());
  EXPECT_EQ(Calls[2].StateOnEntry, 7);
  ExpectCaptureBlocksWipedAndReleased();
}

// ---------------------------------------------------------------------------
// The message of each progress code, and the match, on their own.

TEST_F(FingerprintTest, SelectFingerprintMessageFollowsTheProgressCodeTable) {
  // The table: codes that repeat the last message, and fixed messages.
  const std::set<UINT8> Repeat = {0, 1, 2, 255};
  const std::map<UINT8, UINT16> Fixed = {{4, 13}, {90, 13}, {10, 32}, {11, 32}, {14, 32}, {12, 31}, {13, 30}};
  constexpr UINT16 kLast = STR_SELECT_A_USER;

  struct Situation {
    const char *Name;
    bool Picture;
    bool Verified;
  };
  for (const Situation &Now : {Situation{"picture", true, false}, Situation{"no picture", false, false},
                               Situation{"picture, verified", true, true}}) {
    FingerprintScreenState &S = gScreenState.Fingerprint;
    PoolFreeAndClear(&S.PromptImageCopy);
    if (Now.Picture) S.PromptImageCopy = static_cast<UINT8 *>(PoolAllocateCopy(UsersImageSize, UsersImage));
    S.FingerprintVerified = Now.Verified ? TRUE : FALSE;
    for (unsigned Code = 0; Code <= 255; ++Code) {
      S.LastMessageId = kLast;
      UINT16 Expected = STR_FINGERPRINT_NOT_RECOGNIZED;
      if (Repeat.count(Code)) Expected = Now.Picture ? kLast : STR_FINGERPRINT_SPACER;
      if (Fixed.count(Code)) Expected = Fixed.at(Code);
      if (Code == 100) Expected = Now.Verified ? STR_FINGERPRINT_VERIFIED : STR_FINGERPRINT_SPACER;
      EXPECT_EQ(SelectFingerprintMessage(nullptr, static_cast<UINT8>(Code)), Expected) << Now.Name << ", code " << Code;
      EXPECT_EQ(S.LastMessageId, Expected);
    }
  }
}

struct MatchCase {
  const char *Name;
  UINT16 Count;
  bool Candidates;
  bool WithRecord;
  std::optional<UINT64> Identified;  // nullopt: the store cannot identify
  std::optional<BOOLEAN> Verdict;    // the store's verification answer
  BOOLEAN Result;
  BOOLEAN VerifiedAfter;             // the flag starts TRUE to show what is written
  UINT8 VerdictAfter;                // starts 90
  std::optional<UINT64> CheckedHandle;
};
void PrintTo(const MatchCase &C, std::ostream *Out) { *Out << C.Name; }

const MatchCase kMatchCases[] = {
    {"NoCandidates", 0, true, false, kUserHandle, TRUE, FALSE, TRUE, 90, std::nullopt},
    {"NullCandidateList", 1, false, false, kUserHandle, TRUE, FALSE, TRUE, 90, std::nullopt},
    {"NotIdentified", 2, true, false, std::nullopt, TRUE, FALSE, TRUE, 3, std::nullopt},
    {"IdentifiedAndVerified", 2, true, false, kOtherUserHandle, TRUE, TRUE, TRUE, 100, kOtherUserHandle},
    {"VerifiedForTheGivenRecord", 2, true, true, kOtherUserHandle, TRUE, TRUE, TRUE, 100, kUserHandle},
    {"Refused", 2, true, true, kUserHandle, FALSE, FALSE, FALSE, 3, kUserHandle},
    {"OnlyAPlainTrueMatches", 2, true, true, kUserHandle, static_cast<BOOLEAN>(2), FALSE, FALSE, 3, kUserHandle},
};

class MatchTest : public FingerprintTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(MatchTest, TrustsOnlyTheStoresVerification) {
  const MatchCase &C = GetParam();
  if (C.Identified) Store.IdentifyAnswers.Push({EFI_SUCCESS, *C.Identified});
  if (C.Verdict) Store.VerifyAnswers.Push(*C.Verdict);
  std::vector<uint8_t> Capture = kFinger;
  std::vector<uint8_t> Candidates(C.Count * 128, 0x77);
  PasswordRecord Record = host::MakeRecord(kUserHandle, u"op1", u"LAB");
  BOOLEAN Verified = TRUE;
  UINT8 Verdict = 90;

  EXPECT_EQ(MatchFingerprint(Capture.data(), static_cast<UINT32>(Capture.size()), C.Count, C.Candidates ? Candidates.data() : nullptr,
                             C.WithRecord ? &Record : nullptr, &Verified, &Verdict),
            C.Result);

  EXPECT_EQ(Verified, C.VerifiedAfter);
  EXPECT_EQ(Verdict, C.VerdictAfter);
  EXPECT_EQ(gScreenState.Fingerprint.FingerprintVerified, C.Result);
  std::vector<host::StoreCall> Identifications = Store.CallsOf(StoreOp::IdentifyRecord);
  EXPECT_EQ(Identifications.size(), C.Count > 0 && C.Candidates ? 1u : 0u);
  if (!Identifications.empty()) { EXPECT_EQ(Identifications[0].DataSize, C.Count * 128u); }
  std::vector<host::StoreCall> Checks = FingerprintChecks();
  ASSERT_EQ(Checks.size(), C.CheckedHandle ? 1u : 0u);
  if (C.CheckedHandle) {
    EXPECT_EQ(Checks[0].Handle, *C.CheckedHandle);
    EXPECT_EQ(Checks[0].Data, kFinger);
  }
}

INSTANTIATE_TEST_SUITE_P(Store, MatchTest, ::testing::ValuesIn(kMatchCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------------------
// Blocks a call leaves, and pool that runs out anywhere in a fingerprint
// flow.

TEST_F(FingerprintTest, OnlyThePictureCopyAndTheMethodCacheOutliveTheCall) {
  ChooseOnScreen(1);
  ChooseOnScreen(1);
  Fingerprint.Passes.Push(Pass::SwipeOf(kFinger, {0}));
  StoreAnswersSwipe(TRUE);

  EXPECT_EQ(RunSelectUser(), std::optional<EFI_STATUS>(EFI_SUCCESS));

  std::set<const void *> Alive;
  for (const host::PoolBlock &Block : Leaks()) Alive.insert(Block.Address);
  EXPECT_EQ(Alive, BootLongBlocks());
  EXPECT_NE(gScreenState.Fingerprint.PromptImageCopy, nullptr);
  EXPECT_TRUE(gScreenState.Fingerprint.Method.Valid);
  EXPECT_EQ(gScreenState.UsersPicture.Data, nullptr) << "no list was shown";
  // Nothing of the call's inputs is held on to.
  EXPECT_EQ(gScreenState.Fingerprint.PromptTitle, nullptr);
  EXPECT_EQ(gScreenState.Fingerprint.IdentifyLabels, nullptr);
  EXPECT_EQ(gScreenState.Fingerprint.MethodRecord, nullptr);
}

// A clean run of the flow below makes fewer allocations than this (checked).
constexpr int kFingerprintAllocationsChecked = 160;

void ArrangeSwipeFlow(host::FingerprintServiceDouble &Fingerprint, host::PasswordStoreDouble &Store,
                      host::DialogServiceDouble &Dialog, host::TextPromptServiceDouble &Prompt) {
  // op1 is chosen on the identification screen, then swipes on the method
  // screen. Every retried step can still end well: each later capture is a
  // swipe the store verifies, the list picks the administrator and the
  // prompt receives the right password.
  Pass Choice = Pass::Progress({0}, kCaptureChoiceMade);
  Choice.Starting = [&Prompt] { Prompt.Answers.Push(Shown::Choose(1)); };
  Fingerprint.Passes.Push(Choice);
  Fingerprint.Passes.SetDefault(Pass::SwipeOf(kFinger, {0}));
  Store.IdentifyAnswers.SetDefault({EFI_SUCCESS, kUserHandle});
  // The store's verify answers are taken from the queue only.
  for (int Answer = 0; Answer < 50; ++Answer) Store.VerifyAnswers.Push(TRUE);
  Dialog.SelectAnswers.SetDefault(Select{EFI_SUCCESS, 0});
  Dialog.PasswordAnswers.SetDefault(Typed(kAdminPassword));
}

TEST_F(FingerprintTest, ACleanSwipeFlowStaysWithinTheAllocationsChecked) {
  ArrangeSwipeFlow(Fingerprint, Store, Dialog, Prompt);
  const uint64_t Before = Firmware.AllocationCount();
  EXPECT_EQ(RunSelectUser(), std::optional<EFI_STATUS>(EFI_SUCCESS));
  EXPECT_EQ(Accepted(kCredentialFingerprint), 1u);
  EXPECT_LT(Firmware.AllocationCount() - Before, static_cast<uint64_t>(kFingerprintAllocationsChecked));
}

class FingerprintAllocationTest : public FingerprintTest, public ::testing::WithParamInterface<int> {};

// An allocation that fails before the first screen locks the system (the
// store may hold a record nobody was asked for); any later one ends with a
// verified credential.
TEST_P(FingerprintAllocationTest, EndsInTheLockOutBeforeAnyScreenOrWithAVerifiedCredential) {
  ArrangeSwipeFlow(Fingerprint, Store, Dialog, Prompt);
  Firmware.FailNthAllocation(GetParam());

  std::optional<EFI_STATUS> Status = RunSelectUser();

  if (Status.has_value()) {
    EXPECT_EQ(*Status, EFI_SUCCESS);
    EXPECT_EQ(Accepted(kCredentialFingerprint) + Accepted(kCredentialPassword), 1u);
  } else {
    EXPECT_THAT(Shows(), IsEmpty());
    EXPECT_EQ(LockOut.Calls(), std::vector<UINTN>{0});
    EXPECT_EQ(Accepted(kCredentialFingerprint) + Accepted(kCredentialPassword), 0u);
    ForgiveHaltedBlocks();
  }
}

INSTANTIATE_TEST_SUITE_P(FailingAllocation, FingerprintAllocationTest, ::testing::Range(1, kFingerprintAllocationsChecked));

}  // namespace

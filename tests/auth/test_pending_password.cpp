// The confirmation of an OS-requested password: the search for the single
// "PendingPowerOnPW" record, the waiver, the F1/F2 message box with its
// notifications, and the rename or deletion that settles the record. Runs
// through slot 4 of the installed PasswordPromptProtocol; the message box is
// also asked directly for the records it may be shown for.
#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "auth/PendingPassword.h"
#include "platform/host/doubles/MessageBoxServiceDouble.h"
#include "platform/host/doubles/PasswordStoreDouble.h"
#include "platform/host/doubles/PromptServiceDoubles.h"
#include "platform/host/doubles/SmbiosDouble.h"
#include "tests/auth/AuthFixture.h"

namespace {

using Box = host::MessageBoxServiceDouble::Answer;
using FindAnswer = host::PasswordStoreDouble::FindAnswer;
using host::MessageBoxCall;
using host::StoreOp;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Four different handles would be needed to confuse these checks less: each record is followed by
// its handle, because a rename changes its name, so the assertions can tell which record a call
// hit.
constexpr UINT64 kAdminHandle = 0xA1;
constexpr UINT64 kPendingHandle = 0xD4;
constexpr UINT64 kSecondPendingHandle = 0xD5;

// The two wake types stand for the two paths. With 0x06 the search for the pending record runs,
// and with 0x05 the confirmation returns TRUE before the store receives a single call.
constexpr uint8_t kWakePowerSwitch = 0x06;
constexpr uint8_t kWakeLanRemote = 0x05;

// A System Information record carrying WakeUpType at offset 24.
std::vector<uint8_t> SystemRecord(uint8_t WakeUpType) {
  // Build takes the record without its 4-byte header, so the 27-byte record needs 23 bytes here
  // and every offset is 4 lower. Offset 24, the wake-up type, becomes index 20.
  std::vector<uint8_t> Body(27 - 4, 0);
  // The first four bytes are the string numbers 1 to 4 that SMBIOS keeps at offsets 4 to 7. They
  // point to the four strings passed to Build, in that order.
  for (size_t I = 0; I < 4; ++I) Body[I] = static_cast<uint8_t>(I + 1);
  Body[24 - 4] = WakeUpType;
  return host::SmbiosDouble::Build(1, Body, {"Maker", "Model", "1.0", "SN"});
}

std::u16string NameOf(const PasswordRecord &Record) {
  std::u16string Name;
  // The bound is tested before the character is read, so a name that fills all kRecordNameChars
  // without a terminator ends there and the loop does not run past the array.
  for (UINTN I = 0; I < kRecordNameChars && Record.Name[I] != 0; ++I) Name += Record.Name[I];
  return Name;
}

// The driver booted with an SMBIOS table, the store, the message box and the
// prompt services. The store holds the administrator record and, unless a
// test says otherwise, one pending record.
class PendingTest : public AuthTest {
 protected:
  // Done in this hook and not in SetUp, since a protocol installed after start-up would come too
  // late to be located. The record itself can follow later: the test bodies call Put on the
  // installed double.
  void BeforeStart() override {
    // The SMBIOS protocol is located at start-up.
    Smbios.Install(Firmware);
  }
  // Only the administrator record is added here; the pending ones come from the test bodies. The
  // message box is left uninstalled as well, so that a test can run without that service. The pool
  // is marked last, after the doubles are installed, so that their set-up comes before the mark
  // used for the leak check.
  void SetUp() override {
    AuthTest::SetUp();
    Firmware.SetPlatformLang("en-US");
    Store.AddRecord(kAdminHandle, u"AdminPW");
    Store.Install(Firmware);
    Notify.Install(Firmware);
    Policy.Install(Firmware);
    MarkPool();
  }
  // These checks run after every test of the fixture and come before the base class is torn down,
  // while the doubles and the pool record can still be asked.
  void TearDown() override {
    EXPECT_THAT(Store.Errors(), IsEmpty());
    EXPECT_THAT(MessageBox.Errors(), IsEmpty());
    EXPECT_THAT(Leaks(), IsEmpty());
    AuthTest::TearDown();
  }

  // Slot 4 of the installed first interface.
  BOOLEAN Confirm() {
    auto *Interface = static_cast<PasswordPromptProtocol *>(Firmware.FindProtocol(PasswordPromptProtocolGuid));
    // FALSE is also a regular result of the confirmation, so returning it alone would let many
    // cases pass without the interface. The added failure keeps a lookup that found nothing from
    // looking like a settled record.
    if (Interface == nullptr) {
      ADD_FAILURE() << "PasswordPromptProtocol is not installed";
      return FALSE;
    }
    return Interface->ConfirmPendingPowerOnPassword();
  }

  // Name of the record with Handle now; nullopt once it is deleted.
  std::optional<std::u16string> NameOfHandle(UINT64 Handle) {
    // The search goes by handle because the name is what changes: after an accepted password the
    // same handle yields "PowerOnPW".
    for (const PasswordRecord &R : Store.Records())
      if (R.Handle == Handle) return NameOf(R);
    return std::nullopt;
  }
  // Counts the calls and not their success. A rename that the store answers with an error still
  // counts as 1, which is what the comparison with the waiver's call count relies on.
  size_t Changes() const { return Store.CountOf(StoreOp::SetRecordName) + Store.CountOf(StoreOp::DeleteRecord); }

  host::SmbiosDouble Smbios;
  host::PasswordStoreDouble Store;
  host::MessageBoxServiceDouble MessageBox;
  host::PromptNotifyDouble Notify;
  host::PromptPolicyDouble Policy{FALSE};
};

// ---- ConfirmPendingPowerOnPassword ------------------------------------------

enum class Outcome { Pending, Renamed, Deleted };

// The defaults describe one pending record, a power-switch wake, both services installed and
// nothing scripted, with FALSE, an untouched record and no box expected. A case therefore sets
// just what differs from that.
struct ConfirmCase {
  const char *Name;
  size_t PendingRecords = 1;
  std::optional<FindAnswer> Search;  // replaces the store's real search
  BOOLEAN Bypass = FALSE;
  uint8_t WakeUpType = kWakePowerSwitch;
  bool Store = true;
  bool MessageBox = true;
  // Left empty, no answer is queued. Several cases that expect no box queue one all the same, so
  // that a box shown by mistake would change the outcome.
  std::optional<Box> Answer;
  std::optional<EFI_STATUS> Rename, Delete;  // replace the store's answers
  // Expected:
  BOOLEAN Result = FALSE;
  // Pending also covers a rename or deletion that was tried and failed, since the record then
  // keeps its name.
  Outcome Settled = Outcome::Pending;
  bool BoxShown = false;
};
void PrintTo(const ConfirmCase &C, std::ostream *Out) { *Out << C.Name; }

// Sets the name alone and leaves every other field at its default, so each block below reads as a
// list of differences.
ConfirmCase Case(const char *Name) {
  ConfirmCase C;
  C.Name = Name;
  return C;
}

// The expected results follow one pattern. FALSE comes back when the record was settled, or when
// the search ended with EFI_NOT_FOUND or with success and a count other than one. TRUE comes back
// when the search failed otherwise, the rename or deletion failed, the store was absent, or the
// wake came from the LAN.
std::vector<ConfirmCase> ConfirmCases() {
  std::vector<ConfirmCase> Cases;
  auto Add = [&](ConfirmCase C) { Cases.push_back(std::move(C)); };
  {
    ConfirmCase C = Case("NoPendingRecord");
    C.PendingRecords = 0;
    Add(C);
  }
  {
    // The two do not fit the one-record buffer: EFI_BUFFER_TOO_SMALL.
    ConfirmCase C = Case("TwoPendingRecords");
    C.PendingRecords = 2, C.Result = TRUE;
    Add(C);
  }
  {
    ConfirmCase C = Case("SearchNotFound");
    // The pending record is in the store here, so the scripted status decides and not the store's
    // content. EFI_NOT_FOUND means nothing to settle and gives FALSE, while EFI_DEVICE_ERROR in
    // the next case gives TRUE.
    C.Search = FindAnswer{EFI_NOT_FOUND, std::nullopt, std::nullopt};
    Add(C);
  }
  {
    ConfirmCase C = Case("SearchFails");
    C.Search = FindAnswer{EFI_DEVICE_ERROR, std::nullopt, std::nullopt}, C.Result = TRUE;
    Add(C);
  }
  {
    ConfirmCase C = Case("SearchCountsNone");
    // Success alone is not enough to go on: the count must be exactly one. With 0, and with 2 in
    // the next case, the record stays as it is and the result is FALSE.
    C.Search = FindAnswer{EFI_SUCCESS, 0, std::nullopt};
    Add(C);
  }
  {
    ConfirmCase C = Case("SearchCountsTwo");
    C.Search = FindAnswer{EFI_SUCCESS, 2, std::nullopt};
    Add(C);
  }
  {
    ConfirmCase C = Case("PromptsWaived");
    // The queued answer is F2, which would delete the record. A rename without a box therefore
    // shows that the waiver accepted the password and that the answer was never used.
    C.Bypass = TRUE, C.Answer = Box::Key(1), C.Settled = Outcome::Renamed;
    Add(C);
  }
  {
    ConfirmCase C = Case("F1Accepts");
    C.Answer = Box::Key(0), C.Settled = Outcome::Renamed, C.BoxShown = true;
    Add(C);
  }
  {
    ConfirmCase C = Case("F2Rejects");
    C.Answer = Box::Key(1), C.Settled = Outcome::Deleted, C.BoxShown = true;
    Add(C);
  }
  {
    // A failed box rejects, even with F1's position written.
    ConfirmCase C = Case("BoxFails");
    C.Answer = Box::Failure(EFI_DEVICE_ERROR, 0), C.Settled = Outcome::Deleted, C.BoxShown = true;
    Add(C);
  }
  {
    ConfirmCase C = Case("NoMessageBoxService");
    // With nobody to ask, the password counts as rejected and the record is deleted. The result is
    // still FALSE, because the record has been settled.
    C.MessageBox = false, C.Settled = Outcome::Deleted;
    Add(C);
  }
  {
    ConfirmCase C = Case("RenameFails");
    // The scripted status takes the place of the store's own rename, so the record keeps its old
    // name and Settled stays Pending. The call must still have been made once.
    C.Answer = Box::Key(0), C.Rename = EFI_DEVICE_ERROR, C.Result = TRUE, C.BoxShown = true;
    Add(C);
  }
  {
    ConfirmCase C = Case("DeleteFails");
    C.Answer = Box::Key(1), C.Delete = EFI_WRITE_PROTECTED, C.Result = TRUE, C.BoxShown = true;
    Add(C);
  }
  {
    ConfirmCase C = Case("LanWake");
    // F1 is queued but must not be used: on this wake neither the store nor the box is called, and
    // the pending record waits with its name unchanged.
    C.WakeUpType = kWakeLanRemote, C.Answer = Box::Key(0), C.Result = TRUE;
    Add(C);
  }
  {
    ConfirmCase C = Case("NoStore");
    C.Store = false, C.Answer = Box::Key(0), C.Result = TRUE;
    Add(C);
  }
  return Cases;
}

class ConfirmTest : public PendingTest, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(ConfirmTest, SettlesTheSinglePendingRecordOrLeavesTheStoreAlone) {
  const ConfirmCase &C = GetParam();
  Smbios.Put(SystemRecord(C.WakeUpType));
  if (C.PendingRecords >= 1) Store.AddRecord(kPendingHandle, u"PendingPowerOnPW");
  if (C.PendingRecords >= 2) Store.AddRecord(kSecondPendingHandle, u"PendingPowerOnPW");
  if (C.Search) Store.FindRecordsAnswers.Push(*C.Search);
  if (C.Rename) Store.SetRecordNameAnswers.Push(*C.Rename);
  if (C.Delete) Store.DeleteRecordAnswers.Push(*C.Delete);
  // Uninstalling removes the protocol from the firmware but leaves the double's records readable,
  // so the checks below can still look up each handle.
  if (!C.Store) Store.Uninstall();
  if (C.MessageBox) MessageBox.Install(Firmware);
  if (C.Answer) MessageBox.Answers.Push(*C.Answer);
  Policy.SetAnswer(C.Bypass);

  EXPECT_EQ(Confirm(), C.Result);

  // The search, when it was reached: one record with no qualifier.
  const auto Searches = Store.CallsOf(StoreOp::FindRecords);
  // Mirrors the two early exits. Without a store, or after a LAN wake, there must be no search
  // and, as checked further down, no store call of any other kind.
  const bool Searched = C.Store && C.WakeUpType != kWakeLanRemote;
  ASSERT_EQ(Searches.size(), Searched ? 1u : 0u);
  if (Searched) {
    EXPECT_EQ(Searches[0].Name, u"PendingPowerOnPW");
    EXPECT_EQ(Searches[0].Qualifier, u"");
    // The buffer has room for exactly one record. That is how two matching records turn into an
    // error instead of a choice between them.
    EXPECT_EQ(Searches[0].SizeIn, sizeof(PasswordRecord));
    EXPECT_FALSE(Searches[0].BufferNull);
  }
  if (!Searched) { EXPECT_THAT(Store.Calls(), IsEmpty()); }

  // What became of the record.
  const auto Renames = Store.CallsOf(StoreOp::SetRecordName);
  const auto Deletes = Store.CallsOf(StoreOp::DeleteRecord);
  // A failing rename leaves Settled at Pending, so the scripted status has to count as well.
  // RenameFails thus expects one rename and no deletion, and DeleteFails the reverse.
  const bool Renaming = C.Settled == Outcome::Renamed || (C.Rename.has_value());
  const bool Deleting = C.Settled == Outcome::Deleted || (C.Delete.has_value());
  ASSERT_EQ(Renames.size(), Renaming ? 1u : 0u);
  ASSERT_EQ(Deletes.size(), Deleting ? 1u : 0u);
  if (Renaming) {
    EXPECT_EQ(Renames[0].Handle, kPendingHandle);
    EXPECT_EQ(Renames[0].NewName, u"PowerOnPW");
  }
  if (Deleting) { EXPECT_EQ(Deletes[0].Handle, kPendingHandle); }
  // The waiver is asked only once a single pending record was found.
  EXPECT_EQ(Policy.Calls(), Changes());

  // Without a pending record there is no handle to look up. The switch reads the store's final
  // content, which the call logs alone would not prove.
  if (C.PendingRecords >= 1) {
    switch (C.Settled) {
      case Outcome::Pending: EXPECT_EQ(NameOfHandle(kPendingHandle), u"PendingPowerOnPW"); break;
      case Outcome::Renamed: EXPECT_EQ(NameOfHandle(kPendingHandle), u"PowerOnPW"); break;
      case Outcome::Deleted: EXPECT_EQ(NameOfHandle(kPendingHandle), std::nullopt); break;
    }
  }
  if (C.PendingRecords >= 2) { EXPECT_EQ(NameOfHandle(kSecondPendingHandle), u"PendingPowerOnPW"); }
  EXPECT_EQ(NameOfHandle(kAdminHandle), u"AdminPW");

  // The box, and its notifications, only when it was shown.
  EXPECT_EQ(MessageBox.Calls().size(), C.BoxShown ? 1u : 0u);
  // A shown box brings two notifications, one for its start and one for its end. With no box there
  // must be none, not even a start.
  EXPECT_EQ(Notify.Calls().size(), C.BoxShown ? 2u : 0u);
}

// The case name becomes part of the test name, where GoogleTest accepts letters, digits and
// underscores. Case names must therefore be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Confirmations, ConfirmTest, ::testing::ValuesIn(ConfirmCases()),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// ---- AskPendingPasswordConsent: the box ---------------------------------------

struct BoxCase {
  const char *Name;
  std::u16string RecordName;
  std::u16string Qualifier;
  // Empty when the box is to be shown without a heading, which makes it five lines long instead of
  // six.
  std::optional<std::u16string> Heading;
};
void PrintTo(const BoxCase &C, std::ostream *Out) { *Out << C.Name; }

const std::u16string kPowerOnHeading = u"An OS user has requested the creation of a Power-On Password.";
const std::u16string kAdminHeading = u"An OS user has requested the creation of a BIOS Admin Password.";

class ConsentBoxTest : public PendingTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(ConsentBoxTest, ShowsHeadingLinesAndKeysBetweenTheNotificationsAndReleasesThem) {
  const BoxCase &C = GetParam();
  MessageBox.Install(Firmware);
  MessageBox.Answers.Push(Box::Key(0));
  // 99 is a count that one box cannot reach. If the hook never ran, the value would stay and the
  // later comparison with 1 would fail.
  size_t NotificationsDuringBox = 99;
  MessageBox.OnCall = [&](const MessageBoxCall &) { NotificationsDuringBox = Notify.Calls().size(); };
  const PasswordRecord Record = host::MakeRecord(0x77, C.RecordName, C.Qualifier);

  EXPECT_EQ(AskPendingPasswordConsent(&Record), TRUE);

  ASSERT_EQ(MessageBox.Calls().size(), 1u);
  const MessageBoxCall &Call = MessageBox.Calls()[0];
  EXPECT_EQ(Call.Title, u"Password Confirmation");
  std::vector<std::u16string> Expected;
  // The heading comes first and the five fixed lines follow, so the expected order is that of the
  // screen. A record with a qualifier starts directly with the request to press a key.
  if (C.Heading) Expected.push_back(*C.Heading);
  for (const char16_t *Line : {u"Please press the appropriate key to accept or reject the password.", u"", u"",
                               u"Press F1 = Accept", u"Press F2 = Reject"})
    Expected.push_back(Line);
  EXPECT_EQ(Call.LineCount, C.Heading ? 6u : 5u);
  EXPECT_EQ(Call.LineTexts(), Expected);
  for (const auto &Line : Call.Lines) EXPECT_TRUE(Line.has_value()) << "every line has its text";
  ASSERT_EQ(Call.KeyCount, 2u);
  EXPECT_EQ(Call.Keys[0].ScanCode, SCAN_F1);
  EXPECT_EQ(Call.Keys[0].UnicodeChar, 0);
  EXPECT_EQ(Call.Keys[1].ScanCode, SCAN_F2);
  EXPECT_EQ(Call.Keys[1].UnicodeChar, 0);
  EXPECT_EQ(Call.Flag6, FALSE);
  EXPECT_EQ(Call.Arg7, 0u);
  EXPECT_FALSE(Call.SelectedNull);
  // Position 1, which is F2, is preselected. A box that succeeds without writing a selection
  // therefore leaves the rejection in place.
  EXPECT_EQ(Call.SelectedOnEntry, 1u);
  EXPECT_EQ(Call.Flag9, TRUE);

  // Started before the box, ended after it, with the driver's identity.
  EXPECT_EQ(NotificationsDuringBox, 1u);
  const auto Notes = Notify.Calls();
  ASSERT_EQ(Notes.size(), 2u);
  EXPECT_TRUE(Notes[0].Started);
  EXPECT_FALSE(Notes[1].Started);
  for (const auto &Note : Notes) EXPECT_TRUE(GuidEquals(Note.CallerId, CALLER_ID_GUID));

  // The title, the array and every line text it was lent are released.
  std::vector<const void *> Lent = {Call.TitleAddress, Call.LinesAddress};
  Lent.insert(Lent.end(), Call.LineAddresses.begin(), Call.LineAddresses.end());
  for (const void *Block : Lent) {
    // The pool record still knows a block after its release, so the addresses noted during the
    // call can be looked up now and tested for Freed.
    const auto Found = Firmware.BlockAt(Block);
    ASSERT_TRUE(Found.has_value());
    EXPECT_TRUE(Found->Freed);
  }
  // The array has room for six pointers whether or not there is a heading. In the cases with five
  // lines the last slot is spare and LineCount says how many are used.
  EXPECT_EQ(Firmware.BlockAt(Call.LinesAddress)->Size, 6 * sizeof(CHAR16 *));
}

// A heading needs the exact name, case included, and an empty qualifier. "pendingpoweronpw" and
// "AdminPW" with "DOMAIN" both get the box without one.
INSTANTIATE_TEST_SUITE_P(
    Records, ConsentBoxTest,
    ::testing::Values(BoxCase{"PendingPowerOn", u"PendingPowerOnPW", u"", kPowerOnHeading},
                      BoxCase{"Administrator", u"AdminPW", u"", kAdminHeading},
                      BoxCase{"PendingWithQualifier", u"PendingPowerOnPW", u"DOMAIN", std::nullopt},
                      BoxCase{"AdministratorWithQualifier", u"AdminPW", u"DOMAIN", std::nullopt},
                      BoxCase{"PendingInOtherCase", u"pendingpoweronpw", u"", std::nullopt},
                      BoxCase{"PowerOn", u"PowerOnPW", u"", std::nullopt},
                      BoxCase{"User", u"alice", u"DOMAIN", std::nullopt}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// The warning matters because EFI_ERROR does not report warnings as errors. Consent needs a status
// of exactly EFI_SUCCESS together with position 0.
TEST_F(PendingTest, OnlyASuccessfulF1IsConsent) {
  struct {
    const char *Name;
    Box Answer;
    BOOLEAN Expected;
  } const Answers[] = {
      {"F1", Box::Key(0), TRUE},
      {"F2", Box::Key(1), FALSE},
      {"F1 position but an error", Box::Failure(EFI_DEVICE_ERROR, 0), FALSE},
      {"F1 position but a warning", Box::Failure(EFI_WARN_UNKNOWN_GLYPH, 0), FALSE},
      {"success without a selection", Box{EFI_SUCCESS, std::nullopt}, FALSE},
  };
  MessageBox.Install(Firmware);
  const PasswordRecord Record = host::MakeRecord(kPendingHandle, u"PendingPowerOnPW");
  for (const auto &A : Answers) {
    SCOPED_TRACE(A.Name);
    MessageBox.Answers.Push(A.Answer);
    EXPECT_EQ(AskPendingPasswordConsent(&Record), A.Expected);
  }
  // One box per answer shows that each refusal above came from a box that was really shown and not
  // from an early return.
  EXPECT_EQ(MessageBox.Calls().size(), std::size(Answers));
}

TEST_F(PendingTest, NoRecordOrNoComponentIsARefusalWithoutABox) {
  // F1 waits in the queue through both calls, so any box that did appear would give consent and
  // turn the result to TRUE.
  MessageBox.Answers.Push(Box::Key(0));
  const PasswordRecord Record = host::MakeRecord(kPendingHandle, u"PendingPowerOnPW");
  EXPECT_EQ(AskPendingPasswordConsent(&Record), FALSE);  // no MessageBoxService

  MessageBox.Install(Firmware);
  // The count is taken after the service is installed, so the null record is the sole reason for
  // the refusal. An unchanged count shows that the record is checked before the service is looked
  // up.
  const uint64_t Lookups = Firmware.LocateCount(MessageBoxServiceGuid);
  EXPECT_EQ(AskPendingPasswordConsent(nullptr), FALSE);
  EXPECT_EQ(Firmware.LocateCount(MessageBoxServiceGuid), Lookups);

  EXPECT_THAT(MessageBox.Calls(), IsEmpty());
  EXPECT_THAT(Notify.Calls(), IsEmpty());
}

// Whichever allocation fails, nothing is left behind and the record is
// settled: accepted only when the box was shown and F1 pressed, deleted
// otherwise (no pool for the lines keeps the box from being shown).
TEST_F(PendingTest, AnyFailedAllocationIsARefusalOrAShownBoxAndLeavesNothing) {
  Smbios.Put(SystemRecord(kWakePowerSwitch));
  MessageBox.Install(Firmware);
  bool SawRefusal = false;
  // Each pass fails one allocation further on. The loop ends with the first N that the call does
  // not reach, so its last pass runs without any failure and covers the normal path too.
  for (uint64_t N = 1;; ++N) {
    SCOPED_TRACE(N);
    // The previous pass renamed or deleted the pending record. Removing it by handle also catches
    // the renamed one, and each pass starts with one fresh record.
    Store.Records().erase(std::remove_if(Store.Records().begin(), Store.Records().end(),
                                         [](const PasswordRecord &R) { return R.Handle == kPendingHandle; }),
                          Store.Records().end());
    Store.AddRecord(kPendingHandle, u"PendingPowerOnPW");
    // A pass that showed no box leaves its F1 in the queue. Clearing it first keeps the number of
    // queued answers at one.
    MessageBox.Answers.Clear();
    MessageBox.Answers.Push(Box::Key(0));
    const size_t BoxesBefore = MessageBox.Calls().size();
    const size_t NotesBefore = Notify.Calls().size();

    const uint64_t Before = Firmware.AllocationCount();
    Firmware.FailNthAllocation(N);
    const BOOLEAN Result = Confirm();
    // If the call makes 5 allocations, N = 5 gives 5 >= 5 and the loop goes on, while N = 6 gives
    // 5 >= 6 and ends it after the checks.
    const bool Reached = Firmware.AllocationCount() - Before >= N;
    // Zero disarms the failure. Otherwise one that was not reached would hit an allocation made by
    // the checks or by the next pass.
    Firmware.FailNthAllocation(0);

    EXPECT_EQ(Result, FALSE);
    const bool Shown = MessageBox.Calls().size() > BoxesBefore;
    EXPECT_EQ(NameOfHandle(kPendingHandle), Shown ? std::optional<std::u16string>(u"PowerOnPW") : std::nullopt);
    EXPECT_EQ(Notify.Calls().size() - NotesBefore, Shown ? 2u : 0u);
    SawRefusal = SawRefusal || !Shown;
    EXPECT_THAT(Leaks(), IsEmpty());
    if (!Reached) break;
    // Keeps the loop finite should the number of allocations grow with every pass.
    ASSERT_LT(N, 100u);
  }
  // Without this check the test could pass even if no failed allocation ever reached the path that
  // refuses without a box.
  EXPECT_TRUE(SawRefusal) << "no allocation kept the box from being shown";
}

}  // namespace

// Every answer of AuthenticatePowerOn as the README's table states it: the
// rows are read from README.md, each row's case is set up here, and the
// driver must give the row's answer (TRUE, FALSE, or the lock-out that never
// returns) and, where the row says "no screen", show nothing. A row without
// a case here, or a case without a row, fails too: the table and the driver
// cannot drift apart.
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/host/doubles/PromptServiceDoubles.h"
#include "tests/auth/SelectionFixture.h"

using ::testing::IsEmpty;

namespace {

// When is the key into Cases() and has to match it character for character. Answer is free text of
// which only the beginning and the words "no screen" are interpreted.
struct TableRow {
  std::string When;
  std::string Answer;
};
// GoogleTest finds this overload through the argument's type and prints the row's text instead of
// its raw bytes.
void PrintTo(const TableRow &Row, std::ostream *Out) { *Out << Row.When << " -> " << Row.Answer; }

// A cell of nothing but spaces gives an empty string. For " TRUE " the first and last positions
// are 1 and 4, so four characters are taken.
std::string Trimmed(const std::string &Text) {
  const size_t First = Text.find_first_not_of(' ');
  const size_t Last = Text.find_last_not_of(' ');
  return First == std::string::npos ? std::string() : Text.substr(First, Last - First + 1);
}

// The rows between the table's markers in README.md.
std::vector<TableRow> ReadmeRows() {
  // A README that cannot be opened gives no rows and no error here; the comparison with Cases()
  // then fails, because that table is not empty.
  std::ifstream File(PROJECT_SOURCE_DIR "/README.md");
  std::vector<TableRow> Rows;
  std::string Line;
  bool Inside = false;
  int Seen = 0;
  while (std::getline(File, Line)) {
    if (Line.find("<!-- AuthenticatePowerOn answers") == 0) {
      Inside = true;
      continue;
    }
    if (Line.find("<!-- end of answers") == 0) break;
    // The order of the conditions matters: Seen is increased only for lines inside the markers
    // that start with a bar. The first two such lines see 0 and 1 and are skipped, and the third
    // sees 2 and is kept.
    if (!Inside || Line.empty() || Line[0] != '|' || Seen++ < 2) continue;  // the header and its rule
    std::vector<std::string> Cells;
    // The leading bar is cut off so that the first cell is the case and not an empty string: "| a
    // | TRUE |" splits into "a" and "TRUE". Further columns are ignored, and a bar inside a cell
    // would split it.
    std::stringstream Cut(Line.substr(1));
    std::string Cell;
    while (std::getline(Cut, Cell, '|')) Cells.push_back(Trimmed(Cell));
    if (Cells.size() >= 2) Rows.push_back({Cells[0], Cells[1]});
  }
  return Rows;
}

// Combines the selection fixture with one README row per test. The helpers are public because the
// lambdas in Cases() are not members and reach the fixture only through them; the two doubles are
// passed to those lambdas separately.
class PowerOnAnswerTest : public SelectionTest, public ::testing::WithParamInterface<TableRow> {
 public:
  void InstallWaiver() {
    Waiver.SetAnswer(TRUE);
    Waiver.Install(Firmware);
  }
  void WakeByLan() {
    // The body follows the structure's 4-byte header, so index 20 is the field at offset 24 of the
    // whole structure. The other fields stay zero.
    std::vector<uint8_t> Body(23, 0);
    Body[24 - 4] = 0x05;  // Wake-up Type: LAN Remote
    Smbios.Put(host::SmbiosDouble::Build(1, Body));
  }
  void Remove(UINT64 Handle) { RemoveRecord(Handle); }
  void Type(const std::vector<Answer> &Answers) { Script(Answers); }
  // A user whose enrolled finger the identification screen reads and the
  // store verifies.
  void SwipeAccepted() {
    InstallFingerprint();
    SetUsersEnabled(1);
    AddUser(kUserHandle, u"op1", u"LAB", kUserPassword, {kCredentialPassword, kCredentialFingerprint});
    // The three queued answers work in sequence: the reader delivers a swipe, the store's
    // identification names the user, and its verification accepts. The user needs the fingerprint
    // among the enrolled kinds for this path.
    Fingerprint.Passes.Push(Pass::SwipeOf({0xF1, 0x00, 0x9E, 0x42}, {0}));
    Store.IdentifyAnswers.Push({EFI_SUCCESS, kUserHandle});
    Store.VerifyAnswers.Push(TRUE);
  }
};

using Setup = std::function<void(PowerOnAnswerTest &, host::PasswordStoreDouble &, host::DialogServiceDouble &)>;

// Each row's case, by the row's first cell.
const std::map<std::string, Setup> &Cases() {
  // Built on first use and returned by reference, so that an iterator found by one call can be
  // compared with end() from another. A reworded README cell, backticks included, needs the same
  // change in its key.
  static const std::map<std::string, Setup> Table = {
      {"the platform's waiver (`PromptPolicyService` answers TRUE)",
       [](PowerOnAnswerTest &T, host::PasswordStoreDouble &, host::DialogServiceDouble &) { T.InstallWaiver(); }},
      {"a LAN wake (SMBIOS System Information wake-up type 5)",
       [](PowerOnAnswerTest &T, host::PasswordStoreDouble &, host::DialogServiceDouble &) { T.WakeByLan(); }},
      {"no `PasswordStore`", [](PowerOnAnswerTest &, host::PasswordStoreDouble &Store, host::DialogServiceDouble &) { Store.Uninstall(); }},
      {"the store holds no password",
       [](PowerOnAnswerTest &T, host::PasswordStoreDouble &, host::DialogServiceDouble &) {
         T.Remove(kAdminHandle);
         T.Remove(kPowerOnHandle);
       }},
      {"the store holds the administrator password only (never asked at power-on)",
       [](PowerOnAnswerTest &T, host::PasswordStoreDouble &, host::DialogServiceDouble &) { T.Remove(kPowerOnHandle); }},
      {"somebody is logged on already",
       [](PowerOnAnswerTest &, host::PasswordStoreDouble &Store, host::DialogServiceDouble &) {
         Store.SetCurrentLogon(host::MakeRecord(kPowerOnHandle, u"PowerOnPW"));
       }},
      {"the chosen record's password accepted",
       [](PowerOnAnswerTest &T, host::PasswordStoreDouble &, host::DialogServiceDouble &) {
         // Without the administrator only the power-on record is left to choose, so the script can
         // begin with the typed password.
         T.Remove(kAdminHandle);
         T.Type({Typed(kPowerOnPassword)});
       }},
      {"a fingerprint accepted", [](PowerOnAnswerTest &T, host::PasswordStoreDouble &, host::DialogServiceDouble &) { T.SwipeAccepted(); }},
      {"three rejected entries",
       [](PowerOnAnswerTest &T, host::PasswordStoreDouble &, host::DialogServiceDouble &) {
         T.Remove(kAdminHandle);
         T.Type({Typed(u"wrong-1"), Typed(u"wrong-2"), Typed(u"wrong-3")});
       }},
      {"the store's listing fails, or warns without records",
       [](PowerOnAnswerTest &, host::PasswordStoreDouble &Store, host::DialogServiceDouble &) {
         Store.FindRecordsAnswers.Push({EFI_DEVICE_ERROR, std::nullopt, std::nullopt});
       }},
      {"no `DialogService` while a password is stored",
       [](PowerOnAnswerTest &, host::PasswordStoreDouble &, host::DialogServiceDouble &Dialog) { Dialog.Uninstall(); }},
  };
  return Table;
}

}  // namespace

// This check stands apart from the parameterized tests because those are generated from the rows:
// a case without a row would simply produce no test. Comparing the two sets shows differences in
// both directions.
TEST(PowerOnAnswerTable, EveryRowOfTheReadmeHasACaseAndEveryCaseARow) {
  std::set<std::string> Rows;
  for (const TableRow &Row : ReadmeRows()) Rows.insert(Row.When);
  std::set<std::string> Known;
  for (const auto &[When, _] : Cases()) Known.insert(When);
  EXPECT_EQ(Rows, Known) << "README.md's table of AuthenticatePowerOn's answers and this test's cases differ";
}

TEST_P(PowerOnAnswerTest, TheDriverAnswersAsTheReadmeSays) {
  const TableRow &Row = GetParam();
  const auto Case = Cases().find(Row.When);
  ASSERT_NE(Case, Cases().end()) << "no case for the README's row " << Row.When;
  // The outer optional says whether the wording was recognised, the inner one whether the driver
  // returns. "TRUE" gives a filled inner value, "lock-out" an empty inner one, and unknown wording
  // leaves the outer empty. Only the beginning is matched, so remarks may follow.
  std::optional<std::optional<BOOLEAN>> Expected;
  if (Row.Answer.rfind("TRUE", 0) == 0) Expected = std::optional<BOOLEAN>(TRUE);
  if (Row.Answer.rfind("FALSE", 0) == 0) Expected = std::optional<BOOLEAN>(FALSE);
  if (Row.Answer.rfind("lock-out", 0) == 0) Expected = std::optional<BOOLEAN>();
  ASSERT_TRUE(Expected.has_value()) << "the README's answer " << Row.Answer << " is none of TRUE, FALSE, lock-out";

  // The case's set-up changes the state the fixture has prepared, so it has to run before the
  // driver is asked.
  Case->second(*this, Store, Dialog);
  const std::optional<BOOLEAN> Answer = AuthenticateThroughInterface();

  EXPECT_EQ(Answer, *Expected);
  if (!Answer.has_value()) {
    // An empty answer means only that the call did not return. One lock-out call with argument 0
    // is needed to tell the intended halt from another.
    EXPECT_EQ(LockOut.Calls(), std::vector<UINTN>{0}) << "a halt that was not the lock-out";
    ForgiveHaltedBlocks();
  } else {
    EXPECT_THAT(LockOut.Calls(), IsEmpty());
  }
  if (Row.Answer.find("no screen") != std::string::npos) {
    EXPECT_THAT(Dialog.Calls(), IsEmpty());
    EXPECT_THAT(Prompt.Calls(), IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(Readme, PowerOnAnswerTest, ::testing::ValuesIn(ReadmeRows()), [](const auto &Info) {
  std::string Name;
  // GoogleTest accepts only letters, digits and underscores in these names, and they must be
  // unique: two rows differing only in punctuation would clash. The cast keeps bytes above 127
  // from reaching isalnum as negative values, which is undefined.
  for (char C : Info.param.When)
    if (std::isalnum(static_cast<unsigned char>(C))) Name += C;
  return Name;
});

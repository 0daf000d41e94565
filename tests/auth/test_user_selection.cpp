// The power-on user selection: who is asked at all, what the list offers and
// shows, the loop of choosing and authenticating, AuthenticationActive, the
// lock-out, the bound on components that keep failing, and the blocks a call
// leaves behind. Never may it end in success without an accepted password.
#include <cstring>

#include "contracts/PcdTokens.h"
#include "strings/DriverStrings.h"
#include "tests/auth/SelectionFixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// These are the fixed labels the list must show for the two built-in records. The power-on label
// doubles as the title of its own prompt, whereas the administrator's prompt carries a longer
// text, so the cases spell that title out.
const std::u16string kAdministrator = u"BIOS Administrator";
const std::u16string kPowerOn = u"POST Power-On Password";

// ---------------------------------------------------------------------------
// What the list offers, and the prompt that follows the choice.

struct UserSpec {
  // The four values go to AddUser unchanged and in this order. An empty Qualifier makes a record
  // without a qualifier, which is the kind that is listed even while users are disabled.
  UINT64 Handle;
  std::u16string Name;
  std::u16string Qualifier;
  std::u16string Password;
};

// One row describes a whole successful selection: what is stored, what the policy says, what the
// list must then show, and which entry is chosen and authenticated. Every row ends in an accepted
// password, so Password must belong to the record behind Pick.
struct ListCase {
  const char *Name;
  std::vector<UserSpec> Users;
  std::optional<PolicyAnswer> Policy;  // nullopt: no AccountPolicyService
  std::vector<std::u16string> Items;
  // Index into Items. The dialog double returns it as the person's choice, so it must be smaller
  // than the number of items, or the list would simply be shown again.
  size_t Pick;
  std::u16string Password;             // typed at the prompt of the pick
  // Title expected on the prompt, which can differ from the list label of the same record: "guest"
  // is listed by its name alone, but its prompt reads "\guest".
  std::u16string PromptTitle;
};
void PrintTo(const ListCase &C, std::ostream *Out) { *Out << C.Name; }

// The qualifier of 64 characters, the backslash and the name of 20 characters make a label of 85
// characters. The prompt title expected for the same record stops after the backslash, at 65
// characters.
const std::u16string kLongQualifier(64, u'q');
constexpr UINT64 kPendingHandle = 0xE5;
const std::u16string kPendingPassword = u"Pending-Secret";
const std::u16string kLongName(20, u'n');

// Each row changes one thing about who is offered. Whether qualified users appear depends on a
// policy call that succeeds with a non-zero byte: 0x80 enables them just as 1 does, while the row
// with EFI_DEVICE_ERROR also carries a byte of 1 and must still keep them out. The power-on record
// disappears only when enabled users take its place. The administrator stays at index 0
// throughout.
const ListCase kListCases[] = {
    {"AdministratorAndPowerOn", {}, PolicyAnswer::Users(0), {kAdministrator, kPowerOn}, 1, kPowerOnPassword, kPowerOn},
    {"AdministratorChosen", {}, PolicyAnswer::Users(0), {kAdministrator, kPowerOn}, 0, kAdminPassword,
     u"BIOS Administrator Password"},
    {"UsersEnabledOffersQualifiedUserNotPowerOn", {{kUserHandle, u"op1", u"LAB", kUserPassword}}, PolicyAnswer::Users(1),
     {kAdministrator, u"LAB\\op1"}, 1, kUserPassword, u"LAB\\op1"},
    {"AnyNonZeroByteEnablesUsers", {{kUserHandle, u"op1", u"LAB", kUserPassword}}, PolicyAnswer::Users(0x80),
     {kAdministrator, u"LAB\\op1"}, 1, kUserPassword, u"LAB\\op1"},
    // The power-on record gives way only to users; without any, it stays.
    {"UsersEnabledWithoutUsersKeepsThePowerOnRecord", {}, PolicyAnswer::Users(1), {kAdministrator, kPowerOn}, 1,
     kPowerOnPassword, kPowerOn},
    {"UsersDisabledListsOnlyRecordsWithoutQualifier", {{kUserHandle, u"op1", u"LAB", kUserPassword}}, PolicyAnswer::Users(0),
     {kAdministrator, kPowerOn}, 1, kPowerOnPassword, kPowerOn},
    {"FailingPolicyKeepsUsersOut", {{kUserHandle, u"op1", u"LAB", kUserPassword}},
     PolicyAnswer{EFI_DEVICE_ERROR, {0, 1, 0, 0}}, {kAdministrator, kPowerOn}, 1, kPowerOnPassword, kPowerOn},
    {"NoPolicyServiceKeepsUsersOut", {{kUserHandle, u"op1", u"LAB", kUserPassword}}, std::nullopt, {kAdministrator, kPowerOn}, 0,
     kAdminPassword, u"BIOS Administrator Password"},
    {"RecordWithoutQualifierIsListedByName", {{kUserHandle, u"guest", u"", kUserPassword}}, PolicyAnswer::Users(0),
     {kAdministrator, kPowerOn, u"guest"}, 2, kUserPassword, u"\\guest"},
    // A power-on password an operating system user asked for is not yet
    // accepted at the machine: it is never offered, and it is no user that
    // the power-on record would give way to.
    {"PendingRecordIsNotOffered", {{kPendingHandle, u"PendingPowerOnPW", u"", kPendingPassword}}, PolicyAnswer::Users(0),
     {kAdministrator, kPowerOn}, 1, kPowerOnPassword, kPowerOn},
    {"PendingRecordIsNoUserForThePowerOnRecord", {{kPendingHandle, u"PendingPowerOnPW", u"", kPendingPassword}},
     PolicyAnswer::Users(1), {kAdministrator, kPowerOn}, 1, kPowerOnPassword, kPowerOn},
    {"PendingRecordAmongUsers",
     {{kPendingHandle, u"PendingPowerOnPW", u"", kPendingPassword}, {kUserHandle, u"op1", u"LAB", kUserPassword}},
     PolicyAnswer::Users(1), {kAdministrator, u"LAB\\op1"}, 1, kUserPassword, u"LAB\\op1"},
    // The label holds the longest qualifier and name; the prompt's own title
    // (85 characters) has no room left for the name.
    {"LongestQualifierAndNameFit", {{kUserHandle, kLongName, kLongQualifier, kUserPassword}}, PolicyAnswer::Users(1),
     {kAdministrator, kLongQualifier + u"\\" + kLongName}, 1, kUserPassword, kLongQualifier + u"\\"},
};

class ListTest : public SelectionTest, public ::testing::WithParamInterface<ListCase> {};

// Drives one row from the installed interface to the accepted password, then inspects the recorded
// dialogs. All answers have to be queued before the call, because the call runs the list and the
// prompt to the end before it returns.
TEST_P(ListTest, OffersTheRecordsUnderTheUsersPictureAndPromptsForThePick) {
  const ListCase &C = GetParam();
  for (const UserSpec &U : C.Users) AddUser(U.Handle, U.Name, U.Qualifier, U.Password);
  if (C.Policy) {
    // The queued answer decides the one policy call the test expects: rows that push Users(1) list
    // the users although the setting here is 0.
    SetUsersEnabled(0);
    Policy.Answers.Push(*C.Policy);
  } else {
    Policy.Uninstall();
  }
  Dialog.SelectAnswers.Push(Select{EFI_SUCCESS, C.Pick});
  Script({Typed(C.Password)});

  // FALSE is the answer after an accepted password. TRUE would mean that no authentication was
  // needed, and an empty optional that the call ended in the lock-out and did not return.
  EXPECT_EQ(AuthenticateThroughInterface(), std::optional<BOOLEAN>(FALSE));

  if (C.Policy) {
    // ASSERT rather than EXPECT, since the next line indexes the first call and must not run on an
    // empty list. The same holds for the size checks on the lists and prompts below.
    ASSERT_EQ(Policy.Calls().size(), 1u);
    EXPECT_EQ(Policy.Calls()[0].OnEntry, (std::array<uint8_t, 4>{})) << "the policy block is zeroed before the call";
  }
  std::vector<DialogCall> Lists = ListDialogs();
  ASSERT_EQ(Lists.size(), 1u);
  const DialogCall &List = Lists[0];
  EXPECT_EQ(List.Title, u"Power-On Authentication");
  EXPECT_THAT(List.LineTexts(), ElementsAre(u"Select a user"));
  EXPECT_EQ(List.Lines[0].Reserved8, 0);
  EXPECT_EQ(List.Lines[0].Reserved32, 0u);
  EXPECT_THAT(ItemTexts(List), ElementsAreArray(C.Items));
  // Each item's value is its position, so the number the dialog hands back can be used directly as
  // an index into the labels and records.
  for (size_t Index = 0; Index < List.Items.size(); ++Index) EXPECT_EQ(List.Items[Index].Value, Index);
  EXPECT_EQ(List.Arg5, 0u);
  EXPECT_EQ(List.Arg6, TRUE);
  EXPECT_EQ(List.Arg7, FALSE);
  EXPECT_EQ(List.Arg8, 0);
  EXPECT_EQ(List.SelectedOnEntry, ~static_cast<UINTN>(0)) << "nothing is chosen at the first showing";
  EXPECT_EQ(List.Arg10, FALSE);
  EXPECT_EQ(List.Arg11, FALSE);
  EXPECT_EQ(List.Arg12, FALSE);

  // The users picture: a pool copy of the built-in file, described as a BMP.
  ASSERT_NE(List.Image, nullptr);
  // The descriptor is checked field by field and then the pixels by content. The different address
  // together with a known pool block shows that the dialog gets a copy and not a pointer to the
  // built-in file.
  EXPECT_EQ(List.Image->Flags, 0u);
  EXPECT_EQ(List.Image->Kind, 4u);
  EXPECT_EQ(List.Image->Size, 39114u);
  ASSERT_NE(List.Image->Data, nullptr);
  EXPECT_NE(List.Image->Data, static_cast<const void *>(UsersImage));
  EXPECT_EQ(std::memcmp(List.Image->Data, UsersImage, UsersImageSize), 0);
  EXPECT_TRUE(Firmware.BlockAt(List.Image->Data).has_value()) << "the picture is a pool copy";

  // The prompt of the chosen record, after the list.
  std::vector<DialogCall> Prompts = PromptDialogs();
  ASSERT_EQ(Prompts.size(), 1u);
  EXPECT_EQ(Prompts[0].Title, C.PromptTitle);
  // Exactly one accepted password: the selection must not verify the same entry twice with
  // success, nor finish without one.
  EXPECT_EQ(Accepted(kCredentialPassword), 1u);
}

// The row's name becomes part of the test name, so names must be unique in the table and consist
// of letters and digits only.
INSTANTIATE_TEST_SUITE_P(Records, ListTest, ::testing::ValuesIn(kListCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------------------
// When nobody is asked, or the selection fails before any screen.

struct NoScreenCase {
  const char *Name;
  // The doubles arrive as parameters because the table stands outside the fixture, where a lambda
  // has no access to the fixture's members.
  std::function<void(host::PasswordStoreDouble &, host::DialogServiceDouble &, host::AccountPolicyServiceDouble &)> Arrange;
  // Status expected from the selection itself, before the interface turns it into a BOOLEAN.
  // EFI_SUCCESS stands for nobody having to be asked, EFI_NOT_FOUND for nothing to authenticate
  // against.
  EFI_STATUS Status;
};
void PrintTo(const NoScreenCase &C, std::ostream *Out) { *Out << C.Name; }

class NoScreenTest : public SelectionTest, public ::testing::WithParamInterface<NoScreenCase> {};

const NoScreenCase kNoScreenCases[] = {
    {"OnlyTheAdministratorRecord",
     [](host::PasswordStoreDouble &Store, host::DialogServiceDouble &, host::AccountPolicyServiceDouble &) { EraseRecord(Store, kPowerOnHandle); }, EFI_SUCCESS},
    {"TheAdministratorTwice",
     [](host::PasswordStoreDouble &Store, host::DialogServiceDouble &, host::AccountPolicyServiceDouble &) {
       // With the power-on record gone, both remaining records are named AdminPW under different
       // handles. The rule is therefore about the kind of record and not about a count of one: any
       // number of administrator records still leaves nobody to ask.
       EraseRecord(Store, kPowerOnHandle);
       Store.AddRecord(0xA2, u"AdminPW");
     },
     EFI_SUCCESS},
    {"SomebodyIsLoggedOn",
     [](host::PasswordStoreDouble &Store, host::DialogServiceDouble &, host::AccountPolicyServiceDouble &) {
       Store.SetCurrentLogon(host::MakeRecord(kUserHandle, u"op1", u"LAB"));
     },
     EFI_SUCCESS},
    {"NoPasswordStored", [](host::PasswordStoreDouble &Store, host::DialogServiceDouble &, host::AccountPolicyServiceDouble &) { Store.Records().clear(); },
     EFI_NOT_FOUND},
    {"OnlyAPendingRecord",
     [](host::PasswordStoreDouble &Store, host::DialogServiceDouble &, host::AccountPolicyServiceDouble &) {
       // A pending record alone counts as nothing stored, hence EFI_NOT_FOUND. Next to the
       // administrator's record, two cases further on, it changes nothing and the result is
       // EFI_SUCCESS.
       Store.Records().clear();
       Store.AddRecord(kPendingHandle, u"PendingPowerOnPW");
     },
     EFI_NOT_FOUND},
    {"TheAdministratorAndAPendingRecord",
     [](host::PasswordStoreDouble &Store, host::DialogServiceDouble &, host::AccountPolicyServiceDouble &) {
       EraseRecord(Store, kPowerOnHandle);
       Store.AddRecord(kPendingHandle, u"PendingPowerOnPW");
     },
     EFI_SUCCESS},
    {"ListingSucceedsWithoutRecords",
     [](host::PasswordStoreDouble &Store, host::DialogServiceDouble &, host::AccountPolicyServiceDouble &) {
       // A plain success that reports zero records is believed and treated like EFI_NOT_FOUND. A
       // warning with the same numbers is not, as the early failure cases below show.
       Store.FindRecordsAnswers.Push({EFI_SUCCESS, 0, 0});
     },
     EFI_NOT_FOUND},
    {"NoStore", [](host::PasswordStoreDouble &Store, host::DialogServiceDouble &, host::AccountPolicyServiceDouble &) { Store.Uninstall(); },
     EFI_NOT_FOUND},
};

TEST_P(NoScreenTest, ReturnsWithoutAnyScreenOrNotification) {
  const NoScreenCase &C = GetParam();
  C.Arrange(Store, Dialog, Policy);

  EXPECT_EQ(RunSelectUser(), std::optional<EFI_STATUS>(C.Status));

  EXPECT_THAT(Dialog.Calls(), IsEmpty());
  EXPECT_THAT(Notify.Calls(), IsEmpty());
  EXPECT_THAT(Pcd.SetsOf(&AuthenticationActiveTokenSpaceGuid, kPcdAuthenticationActive), IsEmpty());
  EXPECT_EQ(Accepted(kCredentialPassword), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoScreenTest, ::testing::ValuesIn(kNoScreenCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// The logon query is made once with room for a single record, without a size query on a null
// buffer first. A logged-on user settles the question, so the records are not even listed.
TEST_F(SelectionTest, SomebodyLoggedOnIsAskedWithOneRecordBuffer) {
  Store.SetCurrentLogon(host::MakeRecord(kUserHandle, u"op1", u"LAB"));
  EXPECT_EQ(RunSelectUser(), std::optional<EFI_STATUS>(EFI_SUCCESS));
  std::vector<host::StoreCall> Logons = Store.CallsOf(StoreOp::GetCurrentLogon);
  ASSERT_EQ(Logons.size(), 1u);
  EXPECT_EQ(Logons[0].SizeIn, sizeof(PasswordRecord));
  EXPECT_FALSE(Logons[0].BufferNull);
  EXPECT_EQ(Store.CountOf(StoreOp::FindRecords), 0u) << "nothing more is done";
}

// Without the HII protocols at start-up the driver has no texts at all.
class NoStringsTest : public SelectionTest {
 protected:
  // The base set-up runs first and the HII protocols are removed after it, but still before the
  // driver starts. Removing them later would not give the same situation, because the texts are
  // obtained at start-up.
  void BeforeStart() override {
    SelectionTest::BeforeStart();
    Firmware.RemoveHii();
  }
};

TEST_F(NoStringsTest, MissingTextsLockBeforeAnyScreen) {
  EXPECT_EQ(RunSelectUser(), std::nullopt);
  // One call with argument 0 is what the lock-out looks like in every test that compares these
  // calls. The empty optional above says the same from the caller's side: control did not come
  // back.
  EXPECT_EQ(LockOut.Calls(), std::vector<UINTN>{0});
  EXPECT_THAT(Dialog.PasswordReads(), IsEmpty());
  EXPECT_THAT(Dialog.CallsOf(DialogOp::SelectItem), IsEmpty());
  // A halted call does not reach the code that frees its pool blocks, so what it still held is
  // written off here instead of being taken for a leak.
  ForgiveHaltedBlocks();
}

// ---------------------------------------------------------------------------
// Once the store is there and may hold a record to authenticate, no failure
// of the selection answers TRUE (what a waiver gives, and the firmware boots
// on): it ends in the lock-out, which needs no dialog service. With only the
// administrator's record there is nobody to ask, and nothing to lock.

// String StringId has no text (the rest of the package is untouched).
class MissingString {
 public:
  // Replaces one entry of the protocol table for the lifetime of the object. The original pointer
  // and the id are stored before the hook goes in, so that the hook finds both set from its first
  // call. The hook is a plain function without an object, which is why its state is static and why
  // only one instance may exist at a time.
  MissingString(EFI_HII_STRING_PROTOCOL *Hii, EFI_STRING_ID Id) : Hii_(Hii), Original_(Hii->GetString) {
    Missing_ = Id;
    Forward_ = Original_;
    Hii_->GetString = GetString;
  }
  // Puts the saved pointer back, so the protocol table must outlive this object.
  ~MissingString() { Hii_->GetString = Original_; }

 private:
  static EFI_STATUS EFIAPI GetString(const EFI_HII_STRING_PROTOCOL *This, const CHAR8 *Language, EFI_HII_HANDLE List,
                                     EFI_STRING_ID Id, CHAR16 *String, UINTN *Size, EFI_FONT_INFO **Font) {
    // The id alone decides, whatever the language or package list. EFI_NOT_FOUND is returned on
    // the size query as well as on the read, so the text looks absent from the start.
    if (Id == Missing_) return EFI_NOT_FOUND;
    return Forward_(This, Language, List, Id, String, Size, Font);
  }
  static inline EFI_STRING_ID Missing_ = 0;
  static inline decltype(EFI_HII_STRING_PROTOCOL::GetString) Forward_ = nullptr;
  EFI_HII_STRING_PROTOCOL *Hii_;
  decltype(EFI_HII_STRING_PROTOCOL::GetString) Original_;
};

// How LocateProtocol answers for the store while a case runs.
enum class StoreLookup : uint8_t {
  Usual,
  Fails,          // an error other than "not installed"
  NullInterface,  // success without an interface
  Vanishes,       // found at the first lookup, not found after it
};

// Replaces LocateProtocol for PasswordStoreGuid as the case says; every
// other lookup goes to the firmware.
class StoreLookupAnswers {
 public:
  explicit StoreLookupAnswers(StoreLookup How) : Original_(gBS->LocateProtocol) {
    How_ = How;
    Seen_ = 0;
    Forward_ = Original_;
    gBS->LocateProtocol = Locate;
  }
  ~StoreLookupAnswers() { gBS->LocateProtocol = Original_; }

 private:
  static EFI_STATUS EFIAPI Locate(const EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
    if (Protocol == nullptr || std::memcmp(Protocol, &PasswordStoreGuid, sizeof(EFI_GUID)) != 0)
      return Forward_(Protocol, Registration, Interface);
    ++Seen_;
    switch (How_) {
      case StoreLookup::Fails: return EFI_DEVICE_ERROR;
      case StoreLookup::NullInterface: *Interface = nullptr; return EFI_SUCCESS;
      case StoreLookup::Vanishes:
        if (Seen_ > 1) return EFI_NOT_FOUND;
        break;
      case StoreLookup::Usual: break;
    }
    return Forward_(Protocol, Registration, Interface);
  }
  static inline StoreLookup How_ = StoreLookup::Usual;
  static inline int Seen_ = 0;
  static inline decltype(EFI_BOOT_SERVICES::LocateProtocol) Forward_ = nullptr;
  decltype(EFI_BOOT_SERVICES::LocateProtocol) Original_;
};

struct EarlyFailureCase {
  const char *Name;
  std::function<void(SelectionTest &, host::PasswordStoreDouble &, host::DialogServiceDouble &)> Break;
  bool LocksWithoutPowerOn;  // with the administrator's record alone
  EFI_STRING_ID MissingText = 0;
  bool UsersEnabled = false;
  StoreLookup Lookup = StoreLookup::Usual;
};

const auto kNoBreak = [](SelectionTest &, host::PasswordStoreDouble &, host::DialogServiceDouble &) {};

// A listing that hands over the administrator's and the power-on record with
// a warning on the filling call.
EFI_STATUS EFIAPI FillWithAWarning(CHAR16 *, CHAR16 *, UINTN *Size, PasswordRecord *Buffer, UINTN *Count) {
  if (Buffer == nullptr) {
    *Size = 2 * sizeof(PasswordRecord);
    return EFI_BUFFER_TOO_SMALL;
  }
  Buffer[0] = host::MakeRecord(kAdminHandle, u"AdminPW");
  Buffer[1] = host::MakeRecord(kPowerOnHandle, u"PowerOnPW");
  *Count = 2;
  return EFI_WARN_STALE_DATA;
}

const EarlyFailureCase kEarlyFailures[] = {
    {"ListingFails",
     [](SelectionTest &, host::PasswordStoreDouble &Store, host::DialogServiceDouble &) {
       Store.FindRecordsAnswers.Push({EFI_DEVICE_ERROR, std::nullopt, std::nullopt});
     },
     true},
    {"FillingTheListFails",
     [](SelectionTest &, host::PasswordStoreDouble &Store, host::DialogServiceDouble &) {
       // The listing takes two calls, one to learn the size and one to fill the buffer. The first
       // answer announces room for two records, so the second call is made and its failure is the
       // one under test.
       Store.FindRecordsAnswers.Push({EFI_BUFFER_TOO_SMALL, 0, 2 * sizeof(PasswordRecord)});
       Store.FindRecordsAnswers.Push({EFI_DEVICE_ERROR, 0, std::nullopt});
     },
     true},
    // A warning says the answer may not be accurate: without a record it
    // proves nothing.
    {"ListingWarnsWithoutRecords",
     [](SelectionTest &, host::PasswordStoreDouble &Store, host::DialogServiceDouble &) {
       // Warning codes are not errors to EFI_ERROR, so a check of the status alone would take this
       // for an empty store and answer TRUE. Zero records count as proof only together with
       // EFI_SUCCESS or EFI_NOT_FOUND.
       Store.FindRecordsAnswers.Push({EFI_WARN_STALE_DATA, 0, 0});
     },
     true},
    {"FillingWarnsWithoutRecords",
     [](SelectionTest &, host::PasswordStoreDouble &Store, host::DialogServiceDouble &) {
       Store.FindRecordsAnswers.Push({EFI_BUFFER_TOO_SMALL, 0, 2 * sizeof(PasswordRecord)});
       Store.FindRecordsAnswers.Push({EFI_WARN_STALE_DATA, 0, std::nullopt});
     },
     true},
    // With users enabled the power-on trim ran after the warning, and its
    // success stood in for the listing's.
    {"FillingWarnsWithoutRecordsUsersEnabled",
     [](SelectionTest &, host::PasswordStoreDouble &Store, host::DialogServiceDouble &) {
       Store.FindRecordsAnswers.Push({EFI_BUFFER_TOO_SMALL, 0, 2 * sizeof(PasswordRecord)});
       Store.FindRecordsAnswers.Push({EFI_WARN_STALE_DATA, 0, std::nullopt});
     },
     true, 0, true},
    // A warning on the filling call fails the size query, records or not.
    {"FillingWarnsWithRecords",
     [](SelectionTest &, host::PasswordStoreDouble &Store, host::DialogServiceDouble &Dialog) {
       Store.Table().FindRecords = FillWithAWarning;
       // Nobody gets to the power-on prompt from such a list.
       Dialog.SelectAnswers.Push(Select{EFI_SUCCESS, 1});
       Dialog.PasswordAnswers.Push(Typed(kPowerOnPassword));
     },
     true},
    // A query of size 0 has no list to give: a success that counts records is
    // a broken store, not an empty one.
    {"ListingSizedWithSuccessAndACount",
     [](SelectionTest &, host::PasswordStoreDouble &Store, host::DialogServiceDouble &) {
       Store.FindRecordsAnswers.Push({EFI_SUCCESS, 3, 0});
     },
     true},
    {"ListingSizedWithSuccessAndACountUsersEnabled",
     [](SelectionTest &, host::PasswordStoreDouble &Store, host::DialogServiceDouble &) {
       Store.FindRecordsAnswers.Push({EFI_SUCCESS, 3, 0});
     },
     true, 0, true},
    // Only a platform without a store has nobody to ask.
    {"StoreLookupFails", kNoBreak, true, 0, false, StoreLookup::Fails},
    {"StoreLookupFindsANullInterface", kNoBreak, true, 0, false, StoreLookup::NullInterface},
    // The call lists the records of the store it found; the store going
    // away afterwards leaves the chosen record's prompt without one.
    {"StoreVanishesAfterItWasFound", kNoBreak, false, 0, false, StoreLookup::Vanishes},
    {"NoDialogService", [](SelectionTest &, host::PasswordStoreDouble &, host::DialogServiceDouble &Dialog) { Dialog.Uninstall(); },
     false},
    {"NoTitle", [](SelectionTest &, host::PasswordStoreDouble &, host::DialogServiceDouble &) {}, false, STR_POWER_ON_AUTHENTICATION},
    {"NoEmptyText", [](SelectionTest &, host::PasswordStoreDouble &, host::DialogServiceDouble &) {}, false, STR_EMPTY_LINE},
    {"NoAdministratorLabel", [](SelectionTest &, host::PasswordStoreDouble &, host::DialogServiceDouble &) {}, false,
     STR_BIOS_ADMINISTRATOR},
    {"NoPowerOnLabel", [](SelectionTest &, host::PasswordStoreDouble &, host::DialogServiceDouble &) {}, false,
     STR_POST_POWER_ON_PASSWORD_TITLE},
};

struct EarlyFailureParam {
  EarlyFailureCase Case;
  bool PowerOnStored;
};
void PrintTo(const EarlyFailureParam &P, std::ostream *Out) { *Out << P.Case.Name << (P.PowerOnStored ? "" : " (administrator only)"); }

class EarlyFailureTest : public SelectionTest, public ::testing::WithParamInterface<EarlyFailureParam> {};

TEST_P(EarlyFailureTest, NeverAnswersTrueWhileARecordMayNeedAuthentication) {
  const EarlyFailureParam &P = GetParam();
  if (!P.PowerOnStored) RemoveRecord(kPowerOnHandle);
  if (P.Case.UsersEnabled) SetUsersEnabled(1);
  P.Case.Break(*this, Store, Dialog);
  std::optional<MissingString> NoText;
  if (P.Case.MissingText != 0) NoText.emplace(Firmware.HiiString(), P.Case.MissingText);
  StoreLookupAnswers Lookups(P.Case.Lookup);

  const std::optional<BOOLEAN> Result = AuthenticateThroughInterface();

  EXPECT_THAT(Dialog.PasswordReads(), IsEmpty());
  EXPECT_EQ(Accepted(kCredentialPassword), 0u);
  if (P.PowerOnStored || P.Case.LocksWithoutPowerOn) {
    EXPECT_EQ(Result, std::nullopt) << "the selection failed: the lock-out, never TRUE";
    EXPECT_EQ(LockOut.Calls(), std::vector<UINTN>{0});
    EXPECT_TRUE(AuthenticationActive());
    ForgiveHaltedBlocks();
  } else {
    // The administrator is never asked at power-on.
    EXPECT_EQ(Result, std::optional<BOOLEAN>(FALSE));
    EXPECT_THAT(LockOut.Calls(), IsEmpty());
  }
}

// Doubles the table: the nine failures give eighteen parameters, each once with the power-on
// record and once with the administrator's alone. The pairing lets one row state both
// expectations.
std::vector<EarlyFailureParam> EarlyFailureParams() {
  std::vector<EarlyFailureParam> Out;
  for (const EarlyFailureCase &C : kEarlyFailures) {
    Out.push_back({C, true});
    Out.push_back({C, false});
  }
  return Out;
}

// The suffix keeps the two variants of a case apart, as test names must not repeat.
INSTANTIATE_TEST_SUITE_P(Selection, EarlyFailureTest, ::testing::ValuesIn(EarlyFailureParams()), [](const auto &Info) {
  return std::string(Info.param.Case.Name) + (Info.param.PowerOnStored ? "WithPowerOnPassword" : "AdministratorOnly");
});

// Without the text "Enter Password Again" a rejected entry leaves the line
// as it was rather than blank.
TEST_F(SelectionTest, WithoutTheAskAgainTextTheLineKeepsItsText) {
  RemoveRecord(kAdminHandle);
  MissingString NoAgain(Firmware.HiiString(), STR_ENTER_PASSWORD_AGAIN);
  Script({Typed(u"wrong-1"), Typed(kPowerOnPassword)});

  EXPECT_EQ(RunSelectUser(), std::optional<EFI_STATUS>(EFI_SUCCESS));

  EXPECT_THAT(FirstLines(), ElementsAre(u"Enter Password", u"Enter Password"));
}

// ---------------------------------------------------------------------------
// What the installed operation answers.

TEST_F(SelectionTest, AuthenticatePowerOnFoldsTheOutcomeIntoItsBoolean) {
  // Waived: TRUE without touching the store.
  Waiver.SetAnswer(TRUE);
  Waiver.Install(Firmware);
  EXPECT_EQ(AuthenticateThroughInterface(), std::optional<BOOLEAN>(TRUE));
  EXPECT_THAT(Store.Calls(), IsEmpty());
  Waiver.Uninstall();
  // Nothing stored: TRUE, nobody is asked.
  Store.FindRecordsAnswers.Push({EFI_NOT_FOUND, 0, std::nullopt});
  EXPECT_EQ(AuthenticateThroughInterface(), std::optional<BOOLEAN>(TRUE));
  // An accepted password: FALSE.
  RemoveRecord(kAdminHandle);
  Script({Typed(kPowerOnPassword)});
  EXPECT_EQ(AuthenticateThroughInterface(), std::optional<BOOLEAN>(FALSE));
  EXPECT_EQ(Accepted(kCredentialPassword), 1u);
}

TEST_F(SelectionTest, ALanWakeSkipsThePrompt) {
  std::vector<uint8_t> Body(23, 0);
  // The wake-up type lies at offset 24 of the SMBIOS System Information structure. Body leaves out
  // the 4-byte header, so the index is 20, and 23 bytes of body plus the header make a structure
  // of 27 bytes.
  Body[24 - 4] = 0x05;  // Wake-up Type: LAN Remote
  Smbios.Put(host::SmbiosDouble::Build(1, Body));
  EXPECT_EQ(AuthenticateThroughInterface(), std::optional<BOOLEAN>(TRUE));
  // The wake-up reason is looked at before the store, so a LAN wake gets its TRUE even though
  // passwords are stored.
  EXPECT_THAT(Store.Calls(), IsEmpty());
  EXPECT_THAT(Dialog.Calls(), IsEmpty());
}

// ---------------------------------------------------------------------------
// The loop: choosing again after a cancelled or failed authentication.

TEST_F(SelectionTest, ASinglePowerOnRecordIsPromptedAgainAfterEachCancel) {
  RemoveRecord(kAdminHandle);
  // Five answers fill four prompts: two are cancelled at once, the third takes a wrong entry and
  // is then cancelled, and the fourth accepts. Only one entry is rejected in all, which stays
  // below the three that lock.
  Script({Answer::Escape(), Answer::Escape(), Typed(u"wrong"), Answer::Escape(), Typed(kPowerOnPassword)});

  EXPECT_EQ(RunSelectUser(), std::optional<EFI_STATUS>(EFI_SUCCESS));

  EXPECT_THAT(ListDialogs(), IsEmpty()) << "one record needs no list";
  std::vector<DialogCall> Prompts = PromptDialogs();
  ASSERT_EQ(Prompts.size(), 5u);
  for (const DialogCall &P : Prompts) EXPECT_EQ(P.Title, kPowerOn);
  // Each cancel starts a new prompt with its own three attempts: the wrong
  // entry asks again within its prompt only.
  EXPECT_THAT(FirstLines(), ElementsAre(u"Enter Password", u"Enter Password", u"Enter Password", u"Enter Password Again",
                                        u"Enter Password"));
}

TEST_F(SelectionTest, EscapeReturnsToTheListHoldingTheLastChoice) {
  Dialog.SelectAnswers.Push(Select{EFI_SUCCESS, 1}).Push(Select{EFI_SUCCESS, 0});
  Script({Answer::Escape(), Typed(kAdminPassword)});

  EXPECT_EQ(RunSelectUser(), std::optional<EFI_STATUS>(EFI_SUCCESS));

  std::vector<DialogCall> Lists = ListDialogs();
  ASSERT_EQ(Lists.size(), 2u);
  // The second list opens on index 1, the entry chosen before the Escape, where the first list
  // opens with nothing chosen.
  EXPECT_EQ(Lists[1].SelectedOnEntry, 1u);
  EXPECT_EQ(Lists[0].Image, Lists[1].Image) << "the users picture is made once";
  std::vector<DialogCall> Prompts = PromptDialogs();
  ASSERT_EQ(Prompts.size(), 2u);
  EXPECT_EQ(Prompts[0].Title, kPowerOn);
  EXPECT_EQ(Prompts[1].Title, u"BIOS Administrator Password");
}

TEST_F(SelectionTest, AFailedListOrAnIndexOutOfRangeShowsTheListAgain) {
  // With two records only 0 and 1 are valid. The list has to refuse a failed call, the first index
  // past the end and the all-ones value that stands for no choice, before it uses the number as an
  // index. The fourth answer is valid and leads to the single prompt.
  Dialog.SelectAnswers.Push(Select{EFI_DEVICE_ERROR, 0})
      .Push(Select{EFI_SUCCESS, 2})
      .Push(Select{EFI_SUCCESS, ~static_cast<UINTN>(0)})
      .Push(Select{EFI_SUCCESS, 1});
  Script({Typed(kPowerOnPassword)});

  EXPECT_EQ(RunSelectUser(), std::optional<EFI_STATUS>(EFI_SUCCESS));

  EXPECT_EQ(ListDialogs().size(), 4u);
  ASSERT_EQ(PromptDialogs().size(), 1u);
  EXPECT_EQ(PromptDialogs()[0].Title, kPowerOn);
}

TEST_F(SelectionTest, TheUsersPictureSurvivesTheCallAndServesTheNextOne) {
  for (int Round = 0; Round < 2; ++Round) {
    Dialog.SelectAnswers.Push(Select{EFI_SUCCESS, 1});
    Script({Typed(kPowerOnPassword)});
    ASSERT_EQ(RunSelectUser(), std::optional<EFI_STATUS>(EFI_SUCCESS));
  }
  std::vector<DialogCall> Lists = ListDialogs();
  ASSERT_EQ(Lists.size(), 2u);
  EXPECT_EQ(Lists[0].Image, Lists[1].Image);
  // The global screen state holds the pointer to the picture, and this is what lets the second
  // call reuse the copy. The block stays allocated on purpose, so it is the one block that may
  // remain alive after a call.
  EXPECT_EQ(Lists[0].Image->Data, gScreenState.UsersPicture.Data);
  // Of every block of both calls only the picture copy is alive.
  std::vector<host::PoolBlock> Alive = Leaks();
  ASSERT_EQ(Alive.size(), 1u);
  EXPECT_EQ(Alive[0].Address, gScreenState.UsersPicture.Data);
  EXPECT_EQ(Alive[0].Size, 39114u);
}

// ---------------------------------------------------------------------------
// AuthenticationActive and the notifications around the screens.

class ActiveFlagTest : public SelectionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ActiveFlagTest, IsTrueWhileTheScreensRunAndRestoredAfter) {
  const bool Before = GetParam();
  Pcd.DefineBool(&AuthenticationActiveTokenSpaceGuid, kPcdAuthenticationActive, Before);
  std::vector<bool> DuringDialogs;
  WhileDialogIsUp = [&](const DialogCall &) { DuringDialogs.push_back(AuthenticationActive()); };
  Dialog.SelectAnswers.Push(Select{EFI_SUCCESS, 1});
  Script({Answer::Escape()});
  Dialog.SelectAnswers.Push(Select{EFI_SUCCESS, 1});
  Script({Typed(kPowerOnPassword)});

  EXPECT_EQ(RunSelectUser(), std::optional<EFI_STATUS>(EFI_SUCCESS));

  EXPECT_EQ(AuthenticationActive(), Before);
  EXPECT_THAT(DuringDialogs, ElementsAre(true, true, true, true));
  EXPECT_EQ(Pcd.GetCount(&AuthenticationActiveTokenSpaceGuid, kPcdAuthenticationActive), 1u);
  // One start before the first screen, one end after the last.
  ASSERT_EQ(Notify.Calls().size(), 2u);
  EXPECT_TRUE(Notify.Calls()[0].Started);
  EXPECT_FALSE(Notify.Calls()[1].Started);
  EXPECT_THAT(NotificationsAtDialog, ElementsAre(1u, 1u, 1u, 1u));
}

INSTANTIATE_TEST_SUITE_P(BeforeTheCall, ActiveFlagTest, ::testing::Bool(),
                         [](const auto &Info) { return Info.param ? "WasTrue" : "WasFalse"; });

// ---------------------------------------------------------------------------
// The lock-out, and components that keep failing.

TEST_F(SelectionTest, ThreeWrongEntriesLockTheSystemAndLeaveTheFlagSet) {
  Dialog.SelectAnswers.Push(Select{EFI_SUCCESS, 1});
  Script({Typed(u"wrong-1"), Typed(u"wrong-2"), Typed(u"wrong-3")});

  EXPECT_EQ(AuthenticateThroughInterface(), std::nullopt);

  EXPECT_TRUE(LockedOut());
  // The lock-out does not return, so the restore at the end of the selection is not reached and
  // the flag keeps the value it had during the screens.
  EXPECT_TRUE(AuthenticationActive()) << "a lock-out leaves AuthenticationActive set";
  EXPECT_EQ(Accepted(kCredentialPassword), 0u);
  ForgiveHaltedBlocks();
}

struct FailingCase {
  const char *Name;
  std::function<void(SelectionTest &, host::DialogServiceDouble &, host::KeyboardServiceDouble &)> Break;
  // True takes the administrator's record away, so that the call goes straight to the prompt and
  // the failure of the prompt is what gets tested. With both records the list comes first.
  bool SingleRecord;
};
void PrintTo(const FailingCase &C, std::ostream *Out) { *Out << C.Name; }

const FailingCase kFailingCases[] = {
    {"ListDialogAlwaysFails", [](SelectionTest &, host::DialogServiceDouble &, host::KeyboardServiceDouble &) {}, false},
    {"ListAnswersAnIndexOutOfRange",
     [](SelectionTest &, host::DialogServiceDouble &Dialog, host::KeyboardServiceDouble &) {
       Dialog.SelectAnswers.SetDefault(Select{EFI_SUCCESS, 7});
     },
     false},
    {"PromptCannotFindTheKeyboard",
     [](SelectionTest &, host::DialogServiceDouble &, host::KeyboardServiceDouble &Keyboard) { Keyboard.Uninstall(); }, true},
    {"PromptDialogAlwaysFails", [](SelectionTest &, host::DialogServiceDouble &, host::KeyboardServiceDouble &) {}, true},
    // Every pick from the list leads to a prompt that fails before anything
    // is shown: the picks do not start the count again.
    {"PromptCannotBeShownWhileTheListKeepsAnswering",
     [](SelectionTest &, host::DialogServiceDouble &Dialog, host::KeyboardServiceDouble &Keyboard) {
       Dialog.SelectAnswers.SetDefault(Select{EFI_SUCCESS, 1});
       Keyboard.Uninstall();
     },
     false},
};

class FailingComponentTest : public SelectionTest, public ::testing::WithParamInterface<FailingCase> {};

TEST_P(FailingComponentTest, EndsInTheLockOutNeverInSuccess) {
  const FailingCase &C = GetParam();
  if (C.SingleRecord) RemoveRecord(kAdminHandle);
  C.Break(*this, Dialog, Keyboard);

  EXPECT_EQ(AuthenticateThroughInterface(), std::nullopt);

  EXPECT_TRUE(LockedOut());
  EXPECT_EQ(Accepted(kCredentialPassword), 0u);
  // The lock-out comes with the failure that reaches the bound, neither earlier nor one showing
  // later.
  if (!C.SingleRecord) { EXPECT_EQ(ListDialogs().size(), kMaxConsecutiveFailedCalls); }
  ForgiveHaltedBlocks();
}

INSTANTIATE_TEST_SUITE_P(Components, FailingComponentTest, ::testing::ValuesIn(kFailingCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// Only a checked entry starts the count again: rounds of a prompt whose
// dialog fails until the prompt gives up, with one wrong entry after nine of
// them, are nine and nine, never ten in a row.
TEST_F(SelectionTest, ACheckedEntryStartsTheFailureCountAgain) {
  auto FailingRounds = [&](size_t Rounds) {
    for (size_t Round = 0; Round < Rounds; ++Round) {
      Dialog.SelectAnswers.Push(Select{EFI_SUCCESS, 1});
      Script(Repeat(Fails(), kMaxConsecutiveFailedCalls));
    }
  };
  FailingRounds(kMaxConsecutiveFailedCalls - 1);
  Dialog.SelectAnswers.Push(Select{EFI_SUCCESS, 1});
  Script({Typed(u"wrong-1"), Answer::Escape()});
  FailingRounds(kMaxConsecutiveFailedCalls - 1);
  Dialog.SelectAnswers.Push(Select{EFI_SUCCESS, 1});
  Script({Typed(kPowerOnPassword)});

  EXPECT_EQ(RunSelectUser(), std::optional<EFI_STATUS>(EFI_SUCCESS));
  EXPECT_FALSE(LockedOut());
  EXPECT_EQ(ListDialogs().size(), 2 * kMaxConsecutiveFailedCalls);
}

// A person's keys at the power-on prompt (Escape, F1, F7 left at its first
// dialog) bring the prompt back however often they come: they never lock
// the machine, and the person who then types the password gets in.
struct PersonsKeysCase {
  const char *Name;
  bool SingleRecord;
  std::vector<Answer> Keys;  // each answered at a prompt of its own record
  size_t Launches;
  size_t ListEscapes = 0;    // Escape at the list before the power-on record is chosen
};
void PrintTo(const PersonsKeysCase &C, std::ostream *Out) { *Out << C.Name; }

// F7, then Escape at the change's first dialog, Times over.
std::vector<Answer> F7LeftAtOnce(size_t Times) {
  std::vector<Answer> Out;
  for (size_t Turn = 0; Turn < Times; ++Turn) Out.insert(Out.end(), {Answer::HotKey(SCAN_F7), Answer::Escape()});
  return Out;
}

// More keys than the bound allows answers in a row, and more than it allows
// prompts that give up on it.
constexpr size_t kManyKeys = kMaxConsecutiveFailedCalls * (kMaxConsecutiveFailedCalls + 1);

const PersonsKeysCase kPersonsKeys[] = {
    {"EscapesOnTheSingleRecord", true, Repeat(Answer::Escape(), kManyKeys), 0},
    {"EscapesBackToTheList", false, Repeat(Answer::Escape(), kManyKeys), 0},
    {"F1sOnTheSingleRecord", true, Repeat(Answer::HotKey(SCAN_F1), kManyKeys), kManyKeys},
    {"F7LeftAtTheCurrentPassword", true, F7LeftAtOnce(kManyKeys), 0},
    {"EscapesAtTheList", false, {}, 0, kManyKeys},
};

class PersonsKeysTest : public SelectionTest, public ::testing::WithParamInterface<PersonsKeysCase> {};

TEST_P(PersonsKeysTest, NeverLockAndTheRightPasswordStillOpens) {
  const PersonsKeysCase &C = GetParam();
  if (C.SingleRecord) RemoveRecord(kAdminHandle);
  // On the list every key leads back to the choice of the power-on record.
  const size_t Escapes = C.SingleRecord ? 0 : C.Keys.size();
  for (size_t Escape = 0; Escape < C.ListEscapes; ++Escape) Dialog.SelectAnswers.Push(Select{EFI_ABORTED, 0});
  for (size_t Choice = 0; Choice <= Escapes; ++Choice) Dialog.SelectAnswers.Push(Select{EFI_SUCCESS, 1});
  Script(Join({C.Keys, {Typed(kPowerOnPassword)}}));

  EXPECT_EQ(AuthenticateThroughInterface(), std::optional<BOOLEAN>(FALSE));

  EXPECT_FALSE(LockedOut());
  EXPECT_EQ(Accepted(kCredentialPassword), 1u);
  EXPECT_EQ(Firmware.StartImageCalls().size(), C.Launches);
  EXPECT_EQ(Dialog.PasswordAnswers.Pending(), 0u) << "every key was answered";
}

INSTANTIATE_TEST_SUITE_P(Keys, PersonsKeysTest, ::testing::ValuesIn(kPersonsKeys),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------------------
// The attempts belong to the whole authentication: rejected entries count
// across every prompt of one AuthenticatePowerOn call, whatever Escape, F1 or
// re-selection comes in between; the third ends in the lock-out.

struct CallWideCase {
  const char *Name;
  bool SingleRecord;
  std::vector<Select> Lists;  // the choices made, in order
  std::vector<Answer> Prompts;
  std::optional<BOOLEAN> Result;  // nullopt: the lock-out
  // Counts accepted and rejected entries alike, so three can mean three rejections or two
  // rejections followed by the right password.
  size_t Checked;                 // entries the store verified
};
void PrintTo(const CallWideCase &C, std::ostream *Out) { *Out << C.Name; }

// Builds rounds of two wrong entries and an Escape, a pattern that would go on for ever if Escape
// gave back the attempts. The letters move on by two per round: guess-a and guess-b, then guess-c
// and guess-d, so no entry repeats within the list.
std::vector<Answer> WrongWrongEscape(size_t Rounds) {
  std::vector<Answer> Out;
  for (size_t Round = 0; Round < Rounds; ++Round) {
    Out.push_back(Typed(u"guess-" + std::u16string(1, static_cast<char16_t>(u'a' + 2 * Round))));
    Out.push_back(Typed(u"guess-" + std::u16string(1, static_cast<char16_t>(u'b' + 2 * Round))));
    Out.push_back(Answer::Escape());
  }
  return Out;
}

const CallWideCase kCallWideCases[] = {
    {"TwoWrongEscapeOneWrong", false, {Select{EFI_SUCCESS, 1}, Select{EFI_SUCCESS, 1}},
     {Typed(u"wrong-1"), Typed(u"wrong-2"), Answer::Escape(), Typed(u"wrong-3"), Typed(kPowerOnPassword)}, std::nullopt, 3},
    {"AnotherRecordInBetween", false, {Select{EFI_SUCCESS, 1}, Select{EFI_SUCCESS, 0}, Select{EFI_SUCCESS, 1}},
     {Typed(u"wrong-1"), Answer::Escape(), Typed(u"wrong-2"), Answer::Escape(), Typed(u"wrong-3"), Typed(kPowerOnPassword)},
     std::nullopt, 3},
    {"OneRecordWithoutAList", true, {},
     {Typed(u"wrong-1"), Answer::Escape(), Answer::HotKey(SCAN_F1), Typed(u"wrong-2"), Answer::Escape(), Typed(u"wrong-3"),
      Typed(kPowerOnPassword)},
     std::nullopt, 3},
    {"AWrongCurrentPasswordAtF7Counts", true, {},
     {Typed(u"wrong-1"), Answer::HotKey(SCAN_F7), Typed(u"not-the-current"), Answer::Escape(), Typed(u"wrong-2"),
      Typed(kPowerOnPassword)},
     std::nullopt, 3},
    {"ManyEscapesNeverRefillTheAttempts", false, std::vector<Select>(50, Select{EFI_SUCCESS, 1}),
     Join({WrongWrongEscape(50), {Typed(kPowerOnPassword)}}), std::nullopt, 3},
    {"TwoWrongEscapeRight", false, {Select{EFI_SUCCESS, 1}, Select{EFI_SUCCESS, 1}},
     {Typed(u"wrong-1"), Typed(u"wrong-2"), Answer::Escape(), Typed(kPowerOnPassword)}, FALSE, 3},
};

class CallWideAttemptsTest : public SelectionTest, public ::testing::WithParamInterface<CallWideCase> {};

TEST_P(CallWideAttemptsTest, TheThirdRejectedEntryOfTheCallLocks) {
  const CallWideCase &C = GetParam();
  if (C.SingleRecord) RemoveRecord(kAdminHandle);
  for (const Select &Choice : C.Lists) Dialog.SelectAnswers.Push(Choice);
  Script(C.Prompts);

  EXPECT_EQ(AuthenticateThroughInterface(), C.Result);

  EXPECT_EQ(Verifications().size(), C.Checked);
  EXPECT_EQ(LockedOut(), !C.Result.has_value());
  EXPECT_EQ(Accepted(kCredentialPassword), C.Result.has_value() ? 1u : 0u);
  if (!C.Result.has_value()) ForgiveHaltedBlocks();
}

INSTANTIATE_TEST_SUITE_P(Calls, CallWideAttemptsTest, ::testing::ValuesIn(kCallWideCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// The pending password typed at the power-on prompt is checked against the
// power-on record only, and never accepted.
TEST_F(SelectionTest, APendingPasswordOpensNothing) {
  RemoveRecord(kAdminHandle);
  AddUser(kPendingHandle, u"PendingPowerOnPW", u"", kPendingPassword);
  // The same text three times counts as three rejections; repeating an entry is not forgiven.
  Script({Typed(kPendingPassword), Typed(kPendingPassword), Typed(kPendingPassword)});

  EXPECT_EQ(AuthenticateThroughInterface(), std::nullopt);

  EXPECT_TRUE(LockedOut());
  EXPECT_EQ(Accepted(kCredentialPassword), 0u);
  for (const host::StoreCall &Check : Verifications()) EXPECT_EQ(Check.Handle, kPowerOnHandle);
  ForgiveHaltedBlocks();
}

// Each call of AuthenticatePowerOn starts with three attempts of its own.
TEST_F(SelectionTest, ANewCallStartsWithItsOwnAttempts) {
  RemoveRecord(kAdminHandle);
  Script({Typed(u"wrong-1"), Typed(u"wrong-2"), Typed(kPowerOnPassword)});
  EXPECT_EQ(AuthenticateThroughInterface(), std::optional<BOOLEAN>(FALSE));
  // Four entries are rejected in total but only two in each call. If the count were carried over,
  // wrong-3 would be the third and lock the system.
  Script({Typed(u"wrong-3"), Typed(u"wrong-4"), Typed(kPowerOnPassword)});
  EXPECT_EQ(AuthenticateThroughInterface(), std::optional<BOOLEAN>(FALSE));
  EXPECT_FALSE(LockedOut());
}

// ---------------------------------------------------------------------------
// The labels, on their own.

TEST_F(SelectionTest, BuildUserLabelsRefusesBadArgumentsAndReleasesOnFailure) {
  PasswordRecord Records[3] = {host::MakeRecord(1, u"AdminPW"), host::MakeRecord(2, u"op1", u"LAB"),
                               host::MakeRecord(3, u"op2", u"LAB")};
  CHAR16 *Labels[3] = {};
  // Starts as TRUE so that the FALSE expected after the successful build shows that the function
  // wrote it.
  BOOLEAN AdminOnly = TRUE;
  CHAR16 Admin[] = u"A";
  CHAR16 PowerOn[] = u"P";
  EXPECT_EQ(BuildUserLabels(Labels, Records, 0, Admin, PowerOn, &AdminOnly), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BuildUserLabels(nullptr, Records, 3, Admin, PowerOn, &AdminOnly), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BuildUserLabels(Labels, nullptr, 3, Admin, PowerOn, &AdminOnly), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BuildUserLabels(Labels, Records, 3, nullptr, PowerOn, &AdminOnly), EFI_INVALID_PARAMETER);

  // The third label finds no pool: the two built are released again.
  MarkPool();
  // Each label takes one allocation, so the third failure strikes when two labels exist. They must
  // be freed and their slots set to null, or a caller that cleans up the array would free them a
  // second time.
  Firmware.FailNthAllocation(3);
  EXPECT_EQ(BuildUserLabels(Labels, Records, 3, Admin, PowerOn, &AdminOnly), EFI_OUT_OF_RESOURCES);
  EXPECT_THAT(Labels, ElementsAre(nullptr, nullptr, nullptr));
  EXPECT_THAT(Leaks(), IsEmpty());

  ASSERT_EQ(BuildUserLabels(Labels, Records, 3, Admin, PowerOn, &AdminOnly), EFI_SUCCESS);
  EXPECT_FALSE(AdminOnly);
  EXPECT_EQ(Text(Labels[0]), u"A");
  EXPECT_EQ(Text(Labels[1]), u"LAB\\op1");
  // The caller owns the labels after success. Each block has the same fixed size however short its
  // text, here down to a single letter, and the reference lets PoolFreeAndClear null the slot in
  // the array itself.
  for (CHAR16 *&Label : Labels) {
    EXPECT_EQ(Firmware.BlockAt(Label)->Size, kUserLabelChars * sizeof(CHAR16));
    PoolFreeAndClear(&Label);
  }
}

TEST_F(SelectionTest, RunUserSelectionRefusesMissingInputsBeforeAnything) {
  PasswordRecord Records[1] = {host::MakeRecord(kPowerOnHandle, u"PowerOnPW")};
  CHAR16 Label[] = u"P";
  CHAR16 *Labels[1] = {Label};
  CHAR16 Title[] = u"T";
  // All arguments are valid on their own, and each call below spoils just one of them, so every
  // refusal can be traced to a single check.
  DialogService *Service = &Dialog.Table();
  EXPECT_EQ(RunUserSelection(nullptr, Title, Labels, Records, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(RunUserSelection(Service, nullptr, Labels, Records, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(RunUserSelection(Service, Title, nullptr, Records, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(RunUserSelection(Service, Title, Labels, nullptr, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(RunUserSelection(Service, Title, Labels, Records, 0), EFI_INVALID_PARAMETER);
  EXPECT_THAT(Dialog.Calls(), IsEmpty());
  // The refusal comes before the start notification, so no listener is left with a start that has
  // no end.
  EXPECT_THAT(Notify.Calls(), IsEmpty());
}

// ---------------------------------------------------------------------------
// Pool that runs out at any allocation of a whole selection.

class SelectionAllocationTest : public SelectionTest, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

// A clean run of the flow below makes fewer allocations than this (checked).
constexpr int kAllocationsChecked = 80;

// Defaults are set instead of queued answers because the number of retries depends on which
// allocation fails. Index 2 is the user, after the administrator at 0 and the power-on record at
// 1, as a user without a qualifier is listed beside both.
void ArrangeUserFlow(SelectionTest &T, host::DialogServiceDouble &Dialog) {
  // The list keeps choosing the user; the prompt keeps receiving the user's
  // password, so every retried step can still end well.
  Dialog.SelectAnswers.SetDefault(Select{EFI_SUCCESS, 2});
  Dialog.PasswordAnswers.SetDefault(Typed(kUserPassword));
}

TEST_F(SelectionTest, ACleanRunStaysWithinTheAllocationsChecked) {
  AddUser(kUserHandle, u"op1", u"", kUserPassword);
  ArrangeUserFlow(*this, Dialog);
  // Only the difference counts, since the set-up has already made allocations of its own.
  const uint64_t Before = Firmware.AllocationCount();
  EXPECT_EQ(RunSelectUser(), std::optional<EFI_STATUS>(EFI_SUCCESS));
  EXPECT_LT(Firmware.AllocationCount() - Before, static_cast<uint64_t>(kAllocationsChecked));
}

// With a password stored, whatever allocation fails, once or from then on,
// the call ends with an accepted password or in the lock-out, never in TRUE.
TEST_P(SelectionAllocationTest, EndsWithAnAcceptedPasswordOrInTheLockOut) {
  const auto [Allocation, Forever] = GetParam();
  AddUser(kUserHandle, u"op1", u"", kUserPassword);
  ArrangeUserFlow(*this, Dialog);
  if (Forever) {
    // The predicate sees a running index that includes earlier allocations, so the current count
    // is added to make the number relative to this call. FailNthAllocation already counts from
    // here.
    const uint64_t From = Firmware.AllocationCount() + static_cast<uint64_t>(Allocation);
    // From is captured by value because the predicate is used after this block has ended.
    Firmware.FailAllocationsWhere([From](size_t, uint64_t Index) { return Index >= From; });
  } else {
    Firmware.FailNthAllocation(static_cast<uint64_t>(Allocation));
  }

  const std::optional<BOOLEAN> Result = AuthenticateThroughInterface();
  // Lifts the lasting failure before the results are examined, so that it does not reach beyond
  // the call under test.
  Firmware.FailAllocationsWhere({});

  if (Result.has_value()) {
    // A failure that hits a step which can be retried or done without may still end well, and then
    // it has to be through exactly one accepted password.
    EXPECT_EQ(*Result, FALSE) << "TRUE would boot without an accepted entry";
    EXPECT_EQ(Accepted(kCredentialPassword), 1u);
  } else {
    EXPECT_EQ(LockOut.Calls(), std::vector<UINTN>{0});
    EXPECT_EQ(Accepted(kCredentialPassword), 0u);
    ForgiveHaltedBlocks();
  }
}

INSTANTIATE_TEST_SUITE_P(FailingAllocation, SelectionAllocationTest,
                         ::testing::Combine(::testing::Range(1, kAllocationsChecked), ::testing::Bool()));

}  // namespace

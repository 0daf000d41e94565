// Password records: the exact-match rules of the two BIOS records, the
// listing with its two-call sizing, the power-on trim and the credential
// kinds with the cached store.
#include <cstring>

#include "auth/PasswordRecords.h"
#include "platform/host/doubles/PasswordStoreDouble.h"
#include "support/Globals.h"
#include "tests/auth/AuthFixture.h"

using host::MakeRecord;
using host::PasswordStoreDouble;
using host::StoreCall;
using host::StoreOp;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Each test drives the record functions against a store double published through the fixture's
// firmware, then compares status, outputs, the double's call log and the pool blocks left behind.
// The base is set up before the double is installed and torn down after its errors are read, so
// the double works entirely within the base's span.
class RecordsTest : public AuthTest {
 protected:
  void SetUp() override {
    AuthTest::SetUp();
    Store.Install(Firmware);
  }
  void TearDown() override {
    // The double collects its own complaints, so a test whose expectations all hold still fails
    // here if the code under test misused the store on the way.
    EXPECT_THAT(Store.Errors(), IsEmpty());
    AuthTest::TearDown();
  }

  // A record list in pool, as ListPasswordRecords hands it out.
  PasswordRecord *PoolList(const std::vector<PasswordRecord> &Records) {
    VOID *Block = nullptr;
    // EXPECT rather than ASSERT, because a fatal GoogleTest assertion can only be used in a
    // function returning void. The list has to come from the pool since DropPowerOnRecord may
    // release it and hand back another block.
    EXPECT_EQ(gBS->AllocatePool(EfiBootServicesData, Records.size() * sizeof(PasswordRecord), &Block), EFI_SUCCESS);
    std::memcpy(Block, Records.data(), Records.size() * sizeof(PasswordRecord));
    return static_cast<PasswordRecord *>(Block);
  }
  // Reducing a list to its handles lets one comparison check membership, order and count together:
  // a list of Admin and Alice reads as {1, 3}.
  static std::vector<UINT64> Handles(const PasswordRecord *Records, UINTN Count) {
    std::vector<UINT64> Out;
    for (UINTN Index = 0; Index < Count; ++Index) Out.push_back(static_cast<UINT64>(Records[Index].Handle));  // by value: the field is packed
    return Out;
  }
  void Free(PasswordRecord *Records) { gBS->FreePool(Records); }

  PasswordStoreDouble Store;
};

// ---- IsAdminRecord / IsPowerOnRecord ----

TEST_F(RecordsTest, OnlyTheExactNameWithAnEmptyQualifierIsABiosRecord) {
  // Both flags are stated for each row, so a row also proves that the other predicate rejects the
  // record. Names one character longer and one shorter than the real one catch a comparison that
  // stops at a prefix or at the shorter length.
  struct Case {
    std::u16string Name, Qualifier;
    bool Admin, PowerOn;
  };
  const Case Cases[] = {
      {u"AdminPW", u"", true, false},
      {u"PowerOnPW", u"", false, true},
      {u"AdminPW", u"CORP", false, false},      // a user record of that name
      {u"PowerOnPW", u" ", false, false},
      {u"adminpw", u"", false, false},          // case differs
      {u"ADMINPW", u"", false, false},
      {u"PowerOnPw", u"", false, false},
      {u"AdminPW2", u"", false, false},         // longer
      {u"AdminP", u"", false, false},           // shorter
      {u"PendingPowerOnPW", u"", false, false},
      {u"", u"", false, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(host::Narrow(C.Name) + "/" + host::Narrow(C.Qualifier));
    PasswordRecord Record = MakeRecord(1, C.Name, C.Qualifier);
    EXPECT_EQ(IsAdminRecord(&Record, 0, 1), C.Admin);
    EXPECT_EQ(IsPowerOnRecord(&Record, 0, 1), C.PowerOn);
  }
}

TEST_F(RecordsTest, AnIndexAtOrPastTheCountIsNeverARecord) {
  // Both entries would match: only the bound can say no.
  PasswordRecord Admins[2] = {MakeRecord(1, u"AdminPW"), MakeRecord(2, u"AdminPW")};
  PasswordRecord PowerOns[2] = {MakeRecord(1, u"PowerOnPW"), MakeRecord(2, u"PowerOnPW")};
  // The same entry is accepted with a count of 2 and refused with a count of 1, so the refusal can
  // only come from the bound.
  EXPECT_TRUE(IsAdminRecord(Admins, 1, 2));
  EXPECT_FALSE(IsAdminRecord(Admins, 1, 1));
  // Index 2 lies beyond the two-element array as well, so the bound has to be tested before the
  // entry is read.
  EXPECT_FALSE(IsAdminRecord(Admins, 2, 1));
  EXPECT_FALSE(IsPowerOnRecord(PowerOns, 1, 1));
  // With a null list and a count of 0, the answer has to be reached without touching the list.
  EXPECT_FALSE(IsAdminRecord(nullptr, 0, 0));
}

// ---- FindAllRecords ----

TEST_F(RecordsTest, FindAllRecordsAsksForEveryNameWithTheChosenQualifier) {
  Store.AddRecord(1, u"AdminPW");
  // A size of 0 with a null buffer is the sizing call. The one stored record has an empty
  // qualifier, so it matches both the wildcard and the empty filter, and the required size is one
  // record in both passes.
  for (BOOLEAN Any : {TRUE, FALSE}) {
    UINTN Size = 0, Count = 0;
    EXPECT_EQ(FindAllRecords(Any, &Size, nullptr, &Count), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(Size, sizeof(PasswordRecord));
    // The log keeps the calls of earlier passes, so the last entry is the one this pass has just
    // caused.
    StoreCall Last = Store.CallsOf(StoreOp::FindRecords).back();
    EXPECT_EQ(Last.Name, u"*");
    EXPECT_EQ(Last.Qualifier, Any ? u"*" : u"");
  }

  // The queued answer replaces the store's own result for the next query. A failure other than
  // "too small" has to come back unchanged.
  Store.FindRecordsAnswers.Push({EFI_DEVICE_ERROR, std::nullopt, std::nullopt});
  UINTN Size = 0, Count = 0;
  EXPECT_EQ(FindAllRecords(TRUE, &Size, nullptr, &Count), EFI_DEVICE_ERROR);

  Store.Uninstall();
  // The earlier calls reached the store, yet this one reports it missing as soon as it is
  // uninstalled. FindAllRecords therefore looks the protocol up again instead of relying on a kept
  // pointer, unlike GetCredentialKinds, whose store stays cached.
  EXPECT_EQ(FindAllRecords(TRUE, &Size, nullptr, &Count), EFI_NOT_FOUND);
}

// ---- ListPasswordRecords ----

TEST_F(RecordsTest, ListsTheBiosRecordsOrEveryRecordWithoutThePowerOnRecord) {
  Store.AddRecord(1, u"AdminPW");
  Store.AddRecord(2, u"PowerOnPW");
  Store.AddRecord(3, u"alice", u"CORP");
  Store.AddRecord(4, u"bob", u"CORP");

  struct Case {
    BOOLEAN AnyQualifier;
    std::vector<UINT64> Expected;
  };
  // FALSE selects only empty qualifiers, which gives records 1 and 2; with no user record among
  // them the power-on record stays. TRUE selects all four, and because users are present record 2
  // is trimmed, leaving 1, 3 and 4.
  for (const Case &C : {Case{FALSE, {1, 2}}, Case{TRUE, {1, 3, 4}}}) {
    SCOPED_TRACE(C.AnyQualifier);
    // Marking inside the loop gives each pass its own baseline. In the TRUE pass the trim builds a
    // second list, so finding a single block afterwards shows that the untrimmed one was released.
    MarkPool();
    PasswordRecord *Records = nullptr;
    UINTN Count = 0;
    ASSERT_EQ(ListPasswordRecords(C.AnyQualifier, &Records, &Count), EFI_SUCCESS);
    EXPECT_EQ(Handles(Records, Count), C.Expected);
    // One block, owned by the caller.
    ASSERT_EQ(Leaks().size(), 1u);
    EXPECT_EQ(Leaks().front().Address, reinterpret_cast<uint8_t *>(Records));
    Free(Records);
  }
}

TEST_F(RecordsTest, AListHoldingOnlyThePowerOnRecordKeepsIt) {
  Store.AddRecord(2, u"PowerOnPW");
  PasswordRecord *Records = nullptr;
  UINTN Count = 0;
  ASSERT_EQ(ListPasswordRecords(TRUE, &Records, &Count), EFI_SUCCESS);
  // The trim needs some other record to leave behind. Dropping the sole entry would make a store
  // that holds a password look empty to the caller.
  EXPECT_EQ(Handles(Records, Count), std::vector<UINT64>{2});
  Free(Records);
}

TEST_F(RecordsTest, ASizingAnswerOtherThanTooSmallIsReturnedWithTheOutputsUntouched) {
  struct Case {
    EFI_STATUS Answer;
    UINTN Counted;
    EFI_STATUS Expected;
  };
  // A success to a query of size 0 has no list to give; one that counts
  // records anyway comes from a broken store, never "no records".
  for (const Case &C : {Case{EFI_SUCCESS, 0, EFI_SUCCESS}, Case{EFI_NOT_FOUND, 0, EFI_NOT_FOUND},
                        Case{EFI_DEVICE_ERROR, 0, EFI_DEVICE_ERROR}, Case{EFI_SUCCESS, 3, EFI_DEVICE_ERROR}}) {
    SCOPED_TRACE(testing::Message() << C.Answer << " counting " << C.Counted);
    // The three values are the status, the record count and the size the store reports. In the
    // last row a success that counts 3 records contradicts the query's size of 0, so it has to
    // become EFI_DEVICE_ERROR.
    Store.FindRecordsAnswers.Push({C.Answer, C.Counted, 0});
    size_t CallsBefore = Store.CountOf(StoreOp::FindRecords);
    PasswordRecord *Records = nullptr;
    // 77 is a value none of these answers could produce, so an output that was written, even with
    // 0, can be told from one left alone.
    UINTN Count = 77;
    EXPECT_EQ(ListPasswordRecords(TRUE, &Records, &Count), C.Expected);
    EXPECT_EQ(Records, nullptr);
    EXPECT_EQ(Count, 77u);
    // Exactly one more query: without "too small" there is nothing to allocate for, and the fill
    // call must not follow.
    EXPECT_EQ(Store.CountOf(StoreOp::FindRecords), CallsBefore + 1);
    EXPECT_THAT(Leaks(), IsEmpty());
  }
  // An empty store answers the sizing call with EFI_NOT_FOUND itself.
  PasswordRecord *Records = nullptr;
  UINTN Count = 77;
  // The queued answers are used up and this test adds no records, so here the double itself
  // answers instead of a script.
  EXPECT_EQ(ListPasswordRecords(FALSE, &Records, &Count), EFI_NOT_FOUND);
  EXPECT_EQ(Records, nullptr);
}

TEST_F(RecordsTest, ListPasswordRecordsRefusesBadArguments) {
  PasswordRecord Existing{};
  // The list pointer has to be null on entry. Overwriting one that already refers to a list would
  // lose the caller's way to free that block.
  PasswordRecord *Records = &Existing;
  UINTN Count = 0;
  EXPECT_EQ(ListPasswordRecords(TRUE, &Records, &Count), EFI_INVALID_PARAMETER);
  Records = nullptr;
  EXPECT_EQ(ListPasswordRecords(TRUE, &Records, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ListPasswordRecords(TRUE, nullptr, &Count), EFI_INVALID_PARAMETER);
  // The arguments are checked before the store is asked, so a refused call leaves no trace in its
  // log.
  EXPECT_EQ(Store.CountOf(StoreOp::FindRecords), 0u);
}

TEST_F(RecordsTest, AFailedListingFreesItsBuffer) {
  Store.AddRecord(1, u"AdminPW");
  Store.AddRecord(2, u"PowerOnPW");
  Store.AddRecord(3, u"alice", u"CORP");
  // One mark serves all the cases, since each of them has to leave the pool as it found it.
  MarkPool();

  struct Case {
    const char *Name;
    std::function<void()> Break;
    EFI_STATUS Expected;
  };
  // The first two rows let the sizing call succeed for three records, so the list's buffer is
  // already allocated when the fill goes wrong. A warning status does not count as an error for
  // EFI_ERROR, so only a comparison with EFI_SUCCESS catches the second row. The last two rows
  // count allocations from this point: the first is the full list, the second the trimmed copy
  // that the user record makes necessary.
  const Case Cases[] = {
      {"the fill call fails",
       [&] {
         Store.FindRecordsAnswers.Push({EFI_BUFFER_TOO_SMALL, 0, 3 * sizeof(PasswordRecord)});
         Store.FindRecordsAnswers.Push({EFI_DEVICE_ERROR, std::nullopt, std::nullopt});
       },
       EFI_DEVICE_ERROR},
      // The answer may not be accurate: with users enabled the power-on trim
      // must not turn it into a success.
      {"the fill call warns",
       [&] {
         Store.FindRecordsAnswers.Push({EFI_BUFFER_TOO_SMALL, 0, 3 * sizeof(PasswordRecord)});
         Store.FindRecordsAnswers.Push({EFI_WARN_STALE_DATA, 3, std::nullopt});
       },
       EFI_DEVICE_ERROR},
      {"no pool for the list", [&] { Firmware.FailNthAllocation(1); }, EFI_OUT_OF_RESOURCES},
      {"no pool for the trimmed list", [&] { Firmware.FailNthAllocation(2); }, EFI_OUT_OF_RESOURCES},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    C.Break();
    PasswordRecord *Records = nullptr;
    UINTN Count = 77;
    EXPECT_EQ(ListPasswordRecords(TRUE, &Records, &Count), C.Expected);
    // The fault is disarmed before the checks, so that one the call did not reach cannot strike an
    // allocation of the next case.
    Firmware.FailNthAllocation(0);
    EXPECT_EQ(Records, nullptr);
    EXPECT_EQ(Count, 77u);
    EXPECT_THAT(Leaks(), IsEmpty());
  }
}

// ---- DropPowerOnRecord ----

TEST_F(RecordsTest, DropPowerOnRecordKeepsEveryOtherRecordInOrder) {
  // The handles identify the records in the expected lists. LookAlike shares the power-on record's
  // name but carries a qualifier, which makes it a user record that has to be kept.
  const PasswordRecord Admin = MakeRecord(1, u"AdminPW"), PowerOn = MakeRecord(2, u"PowerOnPW"),
                       Alice = MakeRecord(3, u"alice", u"CORP"), Bob = MakeRecord(4, u"bob", u"CORP"),
                       LookAlike = MakeRecord(5, u"PowerOnPW", u"CORP");
  struct Case {
    const char *Name;
    std::vector<PasswordRecord> List;
    std::vector<UINT64> Expected;
    // True when a new block is expected. In these rows that takes a power-on record together with
    // at least one record that is neither BIOS record: {Admin, PowerOn} keeps its block, while
    // {PowerOn, Admin, PowerOn, Alice} shrinks to {1, 3}.
    bool Replaced;
  };
  const Case Cases[] = {
      {"only the power-on record", {PowerOn}, {2}, false},
      {"power-on in the middle", {Admin, PowerOn, Alice}, {1, 3}, true},
      {"several power-on records", {PowerOn, Alice, PowerOn, Bob, PowerOn}, {3, 4}, true},
      {"power-on first and last", {PowerOn, Admin, PowerOn, Alice}, {1, 3}, true},
      {"administrator and power-on only", {Admin, PowerOn}, {1, 2}, false},
      {"power-on around the administrator", {PowerOn, Admin, PowerOn}, {2, 1, 2}, false},
      {"nothing but power-on records", {PowerOn, PowerOn}, {2, 2}, false},
      {"no power-on record", {Admin, Alice, LookAlike}, {1, 3, 5}, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    PasswordRecord *Records = PoolList(C.List);
    PasswordRecord *Before = Records;
    UINTN Count = C.List.size();
    ASSERT_EQ(DropPowerOnRecord(&Records, &Count), EFI_SUCCESS);
    EXPECT_EQ(Handles(Records, Count), C.Expected);
    EXPECT_EQ(Records != Before, C.Replaced);
    if (C.Replaced) {
      // The new block is sized for the kept records alone: {3, 4} out of a list of five takes two
      // records' worth, not five.
      EXPECT_EQ(Firmware.BlockAt(Records)->Size, C.Expected.size() * sizeof(PasswordRecord));
      // Handles alone would not show a damaged copy, so the first kept record is compared byte for
      // byte. If the list starts with handle 2, the first kept one is the second entry; no
      // replaced row starts with two power-on records.
      EXPECT_EQ(std::memcmp(&Records[0], C.List[0].Handle == 2 ? &C.List[1] : &C.List[0], sizeof(PasswordRecord)), 0);
    }
    Free(Records);
    // The test freed only the block it got back, so an empty result also shows that a replaced
    // list was released by the call itself.
    EXPECT_THAT(Leaks(), IsEmpty());
  }
}

TEST_F(RecordsTest, DropPowerOnRecordWithoutPoolLeavesTheListAsItWas) {
  PasswordRecord *Records = PoolList({MakeRecord(1, u"AdminPW"), MakeRecord(2, u"PowerOnPW"), MakeRecord(3, u"alice", u"X")});
  PasswordRecord *Before = Records;
  UINTN Count = 3;
  // Armed after PoolList has made its own allocation, so the one that fails is the trimmed copy.
  // The original must not be freed before that copy exists, otherwise the caller would be left
  // without a list.
  Firmware.FailNthAllocation(1);
  EXPECT_EQ(DropPowerOnRecord(&Records, &Count), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Records, Before);
  EXPECT_EQ(Count, 3u);
  EXPECT_EQ(Handles(Records, Count), (std::vector<UINT64>{1, 2, 3}));
  Free(Records);
}

TEST_F(RecordsTest, DropPowerOnRecordRefusesAMissingList) {
  PasswordRecord *Records = nullptr;
  UINTN Count = 1;
  EXPECT_EQ(DropPowerOnRecord(&Records, &Count), EFI_INVALID_PARAMETER);
  EXPECT_EQ(DropPowerOnRecord(nullptr, &Count), EFI_INVALID_PARAMETER);
  // This record lives on the stack, so the call has to refuse the missing count before it tries to
  // replace or free the list.
  PasswordRecord One = MakeRecord(2, u"PowerOnPW");
  Records = &One;
  EXPECT_EQ(DropPowerOnRecord(&Records, nullptr), EFI_INVALID_PARAMETER);
}

// ---- GetCredentialKinds ----

TEST_F(RecordsTest, FingerprintIsReportedOnlyWhenEnrolled) {
  Store.SetCredentialKinds(7, {kCredentialPassword});
  Store.SetCredentialKinds(8, {kCredentialPassword, kCredentialFingerprint});
  struct Case {
    UINT64 Handle;
    BOOLEAN Expected;
  };
  // Handle 7 has only a password, so the flag keeps its starting 0x5A. The function sets the flag
  // when it finds a fingerprint and does not clear it otherwise, which means a caller has to
  // initialise it.
  for (const Case &C : {Case{7, 0x5A}, Case{8, TRUE}}) {
    SCOPED_TRACE(C.Handle);
    BOOLEAN HasFingerprint = 0x5A;  // untouched unless a fingerprint is listed
    EXPECT_EQ(GetCredentialKinds(C.Handle, &HasFingerprint, nullptr, nullptr), EFI_SUCCESS);
    EXPECT_EQ(HasFingerprint, C.Expected);
    // The kinds buffer and the identifier went back to the pool.
    EXPECT_THAT(Leaks(), IsEmpty());
  }

  // The store was asked with the record's own identifier, sized 16 bytes.
  StoreCall Id = Store.CallsOf(StoreOp::GetRecordId).back();
  EXPECT_EQ(Id.Handle, 8u);
  EXPECT_EQ(Id.SizeIn, 16u);
  EXPECT_EQ(Id.CountIn, 1u);
  std::vector<StoreCall> Lists = Store.CallsOf(StoreOp::ListCredentialKinds);
  // Two handles with two calls each make four: a sizing call, then the fetch. Entries 2 and 3
  // therefore belong to handle 8, first with no buffer and size 0, then with a real one.
  ASSERT_EQ(Lists.size(), 4u);
  EXPECT_TRUE(Lists[2].BufferNull);
  EXPECT_EQ(Lists[2].SizeIn, 0u);
  EXPECT_FALSE(Lists[3].BufferNull);
}

TEST_F(RecordsTest, TheKindsAreHandedToTheCallerWhenAskedFor) {
  Store.SetCredentialKinds(8, {kCredentialFingerprint, kCredentialPassword, 9});
  UINTN Count = 0;
  UINT32 *Kinds = nullptr;
  BOOLEAN HasFingerprint = FALSE;
  ASSERT_EQ(GetCredentialKinds(8, &HasFingerprint, &Count, &Kinds), EFI_SUCCESS);
  ASSERT_EQ(Count, 3u);
  // The list is passed on as the store gave it, in the same order and with the kind 9 that the
  // fingerprint search has no use for.
  EXPECT_THAT(std::vector<UINT32>(Kinds, Kinds + Count), ElementsAre(1u, 0u, 9u));
  EXPECT_TRUE(HasFingerprint);
  // The kinds are the only block left, so the identifier's buffer has been released even though
  // the other one went to the caller.
  ASSERT_EQ(Leaks().size(), 1u);
  EXPECT_EQ(Leaks().front().Address, reinterpret_cast<uint8_t *>(Kinds));
  gBS->FreePool(Kinds);
}

TEST_F(RecordsTest, GetCredentialKindsNeedsAnOutput) {
  UINTN Count = 0;
  UINT32 *Kinds = nullptr;
  EXPECT_EQ(GetCredentialKinds(8, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // The count and the list are useful only as a pair, so one without the other is refused when no
  // fingerprint flag is asked for either.
  EXPECT_EQ(GetCredentialKinds(8, nullptr, &Count, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetCredentialKinds(8, nullptr, nullptr, &Kinds), EFI_INVALID_PARAMETER);
  EXPECT_THAT(Store.Calls(), IsEmpty());
}

TEST_F(RecordsTest, GetCredentialKindsPassesTheStoresFailuresOn) {
  struct Case {
    const char *Name;
    std::function<void()> Break;
    EFI_STATUS Expected;
    bool OutputsWritten;
  };
  // The rows follow the order of the steps: allocate the identifier, fetch it, ask for the size,
  // allocate the kinds, fetch them. This is why the kinds buffer is allocation 2. In the last row
  // the second queued failure would surface only if a fetch followed, and the expected
  // EFI_BAD_BUFFER_SIZE rules that out.
  const Case Cases[] = {
      {"no identifier buffer", [&] { Firmware.FailNthAllocation(1); }, EFI_OUT_OF_RESOURCES, false},
      {"identifier refused", [&] { Store.GetRecordIdAnswers.Push(EFI_NOT_FOUND); }, EFI_NOT_FOUND, false},
      // A sizing call that succeeds lists no kinds.
      {"sizing answered with success", [&] { Store.ListCredentialKindsAnswers.Push(EFI_SUCCESS); }, EFI_NOT_FOUND, false},
      {"sizing answered with a warning", [&] { Store.ListCredentialKindsAnswers.Push(EFI_WARN_STALE_DATA); }, EFI_DEVICE_ERROR, false},
      {"sizing refused", [&] { Store.ListCredentialKindsAnswers.Push(EFI_DEVICE_ERROR); }, EFI_DEVICE_ERROR, false},
      {"no kinds buffer", [&] { Firmware.FailNthAllocation(2); }, EFI_OUT_OF_RESOURCES, false},
      // "Too small" with no size has nothing to fetch.
      {"too small for nothing",
       [&] { Store.ListCredentialKindsAnswers.Push(EFI_BUFFER_TOO_SMALL).Push(EFI_DEVICE_ERROR); },
       EFI_BAD_BUFFER_SIZE,
       false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Store.SetCredentialKinds(8, {kCredentialFingerprint});
    MarkPool();
    C.Break();
    UINTN Count = 77;
    UINT32 *Kinds = nullptr;
    BOOLEAN HasFingerprint = FALSE;
    EXPECT_EQ(GetCredentialKinds(8, &HasFingerprint, &Count, &Kinds), C.Expected);
    Firmware.FailNthAllocation(0);
    // The record does have a fingerprint enrolled, so a TRUE here would mean the flag was set
    // before the listing had succeeded.
    EXPECT_FALSE(HasFingerprint);
    EXPECT_EQ(Kinds != nullptr, C.OutputsWritten);
    EXPECT_EQ(Count != 77u, C.OutputsWritten);
    if (Kinds != nullptr) gBS->FreePool(Kinds);
    EXPECT_THAT(Leaks(), IsEmpty());
  }
}

TEST_F(RecordsTest, TheStoreIsLocatedOnceFoundAndRetriedWhileAbsent) {
  Store.Uninstall();
  const uint64_t Start = Firmware.LocateCount(PasswordStoreGuid);
  BOOLEAN HasFingerprint = FALSE;
  EXPECT_EQ(GetCredentialKinds(8, &HasFingerprint, nullptr, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(GetCredentialKinds(8, &HasFingerprint, nullptr, nullptr), EFI_NOT_FOUND);
  // A failed lookup is not remembered: two calls cost two lookups, so a store that is installed
  // later can still be found.
  EXPECT_EQ(Firmware.LocateCount(PasswordStoreGuid), Start + 2);

  Store.Install(Firmware);
  EXPECT_EQ(GetCredentialKinds(8, &HasFingerprint, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(GetCredentialKinds(8, &HasFingerprint, nullptr, nullptr), EFI_SUCCESS);
  // Only the first of the two successful calls looked the store up; the second used the pointer
  // kept from it.
  EXPECT_EQ(Firmware.LocateCount(PasswordStoreGuid), Start + 3);

  // Kept even when the protocol goes away afterwards.
  Store.Uninstall();
  EXPECT_EQ(GetCredentialKinds(8, &HasFingerprint, nullptr, nullptr), EFI_SUCCESS);
  PasswordStore *Cached = nullptr;
  EXPECT_EQ(GetCachedPasswordStore(&Cached), EFI_SUCCESS);
  // The accessor hands out the same interface pointer that GetCredentialKinds kept, and it does so
  // without another lookup although the protocol is no longer installed.
  EXPECT_EQ(Cached, &Store.Table());
  EXPECT_EQ(Firmware.LocateCount(PasswordStoreGuid), Start + 3);
}

}  // namespace

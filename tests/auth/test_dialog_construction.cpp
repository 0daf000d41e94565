// Dialog construction: line and item arrays from string ids, and whole
// message dialogs shown in one call with everything released afterwards.
#include <deque>
#include <type_traits>

#include "auth/base/DialogConstruction.h"
#include "platform/host/doubles/DialogServiceDouble.h"
#include "strings/DriverStrings.h"
#include "support/Globals.h"
#include "tests/auth/AuthFixture.h"

using host::DialogCall;
using host::DialogOp;
using host::DialogServiceDouble;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr UINT16 kNoText = 48;  // past the driver's last string id
// An id in a 64-bit slot with the upper bits set: only the low 16 bits count.
constexpr UINT64 Slot(UINT16 Id) { return 0xA5A5A5A5'00000000ULL | Id; }

// The fixture puts a dialog double into the simulated firmware. Tests queue the dialog's answers
// in it, call the driver, and then read back the recorded calls. The language is set to en-US
// because the expected texts are English, and a test that needs another language sets it again.
// MarkPool comes last, so setup is finished when the mark is taken that later pool checks compare
// with.
class DialogTest : public AuthTest {
 protected:
  void SetUp() override {
    AuthTest::SetUp();
    Firmware.SetPlatformLang("en-US");
    Dialog.Install(Firmware);
    MarkPool();
  }
  void TearDown() override {
    // Errors the double noted during the test body fail the test here, even when the body's own
    // expectations passed.
    EXPECT_THAT(Dialog.Errors(), IsEmpty());
    AuthTest::TearDown();
  }

  // A zeroed pointer array of Capacity + 1 slots, as the screens make them;
  // it lives as long as the test.
  template <class T> std::vector<T *> &Array(UINTN Capacity) {
    // The branch must be resolved at compile time: the two returns have different vector types,
    // and a plain if would have to compile both for each T. A capacity of 3 gives 4 slots, and the
    // fourth stays null as the terminator when the array is full.
    if constexpr (std::is_same_v<T, DialogLine>)
      return LineArrays_.emplace_back(Capacity + 1, nullptr);
    else
      return ItemArrays_.emplace_back(Capacity + 1, nullptr);
  }
  // Each of the first Count slots is dereferenced without a null check, so callers must first
  // establish that those slots are filled.
  static std::vector<std::u16string> Texts(DialogLine **Lines, UINTN Count) {
    std::vector<std::u16string> Out;
    for (UINTN Index = 0; Index < Count; ++Index) Out.push_back(Text(Lines[Index]->Text));
    return Out;
  }
  // EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value. The
  // empty case therefore needs its own return, since calling front() on an empty container is
  // undefined.
  DialogCall OnlyDialog() const {
    EXPECT_EQ(Dialog.Calls().size(), 1u);
    return Dialog.Calls().empty() ? DialogCall{} : Dialog.Calls().front();
  }

  DialogServiceDouble Dialog;

 private:
  // A deque keeps references to its elements valid when more are appended at the end. Array hands
  // out such references, and a vector would leave them dangling once it grew.
  std::deque<std::vector<DialogLine *>> LineArrays_;
  std::deque<std::vector<DialogItem *>> ItemArrays_;
};

// ---- GetDialogService ----

TEST_F(DialogTest, TheDialogServiceIsKeptOnceFoundAndLookedForAgainWhileAbsent) {
  Dialog.Uninstall();
  // Lookups are counted relative to this point, so those made during setup do not matter.
  const uint64_t Start = Firmware.LocateCount(DialogServiceGuid);
  DialogService *Service = nullptr;
  EXPECT_EQ(GetDialogService(&Service), EFI_NOT_FOUND);
  EXPECT_EQ(GetDialogService(&Service), EFI_NOT_FOUND);
  EXPECT_EQ(Service, nullptr);
  // Two failed calls cost two lookups, so absence is not remembered and a service that appears
  // later can still be found.
  EXPECT_EQ(Firmware.LocateCount(DialogServiceGuid), Start + 2);

  Dialog.Install(Firmware);
  ASSERT_EQ(GetDialogService(&Service), EFI_SUCCESS);
  EXPECT_EQ(Service, &Dialog.Table());
  // With the service gone again and Service reset to null, the next success can come only from the
  // pointer kept by the driver. The final count agrees: two failed lookups and one successful one
  // make Start + 3, and the last call adds none.
  Dialog.Uninstall();
  Service = nullptr;
  ASSERT_EQ(GetDialogService(&Service), EFI_SUCCESS);
  EXPECT_EQ(Service, &Dialog.Table());
  EXPECT_EQ(Firmware.LocateCount(DialogServiceGuid), Start + 3);
}

// ---- DialogAddLine / DialogAddItem / DialogFreeLines ----

TEST_F(DialogTest, LinesFillTheArrayInOrderAndLeaveItTerminated) {
  auto &Lines = Array<DialogLine>(3);
  UINTN Count = 0;
  for (UINT16 Id : {STR_INCORRECT_EXISTING_PASSWORD, STR_OK, STR_ENTER_PASSWORD}) {
    ASSERT_EQ(DialogAddLine(Lines.data(), &Count, Id, 3), EFI_SUCCESS);
    // Count has already moved on, so this looks at the slot after the new line. After the third
    // add that is Lines[3], the extra slot beyond the capacity.
    EXPECT_EQ(Lines[Count], nullptr);
  }
  // This has to be fatal, because Texts and the loop below dereference that many slots.
  ASSERT_EQ(Count, 3u);
  EXPECT_THAT(Texts(Lines.data(), Count), ElementsAre(u"Incorrect existing password", u"OK", u"Enter Password"));
  for (UINTN Index = 0; Index < Count; ++Index) {
    // Packed fields are read by value: a reference to a misaligned field is
    // undefined behaviour.
    EXPECT_EQ(static_cast<UINT8>(Lines[Index]->Reserved8), 0);
    EXPECT_EQ(static_cast<UINT32>(Lines[Index]->Reserved32), 0u);
    EXPECT_EQ(Firmware.BlockAt(Lines[Index])->Size, sizeof(DialogLine));
  }

  // Full: nothing changes.
  DialogLine *Before[4] = {Lines[0], Lines[1], Lines[2], Lines[3]};
  EXPECT_EQ(DialogAddLine(Lines.data(), &Count, STR_OK, 3), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Count, 3u);
  EXPECT_TRUE(std::equal(Before, Before + 4, Lines.begin()));

  DialogFreeLines(Lines.data(), Count);
  EXPECT_THAT(Lines, ::testing::Each(nullptr));
  EXPECT_THAT(Leaks(), IsEmpty());
}

TEST_F(DialogTest, AddingARecordThatCannotBeMadeLeavesTheSlotEmpty) {
  struct Case {
    const char *Name;
    UINT16 Id;
    uint64_t FailAllocation;  // 0: none
    EFI_STATUS Expected;
  };
  // The allocation number selects the step that fails: the record is allocated first and its text
  // second. A text that cannot be allocated is reported like one that does not exist, and the
  // record already made has to be released again.
  const Case Cases[] = {
      {"an id without text", kNoText, 0, EFI_NOT_FOUND},
      {"no pool for the record", STR_OK, 1, EFI_OUT_OF_RESOURCES},
      {"no pool for the text", STR_OK, 2, EFI_NOT_FOUND},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    auto &Lines = Array<DialogLine>(2);
    auto &Items = Array<DialogItem>(2);
    UINTN LineCount = 1, ItemCount = 1;  // slot 1 is the next one
    Firmware.FailNthAllocation(C.FailAllocation);
    EXPECT_EQ(DialogAddLine(Lines.data(), &LineCount, C.Id, 2), C.Expected);
    // The failure is armed again because DialogAddLine has already run under the first one; the
    // item has to meet it at the same step.
    Firmware.FailNthAllocation(C.FailAllocation);
    EXPECT_EQ(DialogAddItem(Items.data(), &ItemCount, C.Id, 5, 2), C.Expected);
    Firmware.FailNthAllocation(0);
    EXPECT_EQ(LineCount, 1u);
    EXPECT_EQ(ItemCount, 1u);
    EXPECT_EQ(Lines[1], nullptr);
    EXPECT_EQ(Items[1], nullptr);
    EXPECT_THAT(Leaks(), IsEmpty());
  }
}

TEST_F(DialogTest, AddingRefusesBadArguments) {
  auto &Lines = Array<DialogLine>(1);
  auto &Items = Array<DialogItem>(1);
  UINTN Count = 0;
  EXPECT_EQ(DialogAddLine(nullptr, &Count, STR_OK, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(DialogAddLine(Lines.data(), nullptr, STR_OK, 1), EFI_INVALID_PARAMETER);
  // A capacity of zero is a bad argument, unlike an array that has filled up, which gives
  // EFI_OUT_OF_RESOURCES.
  EXPECT_EQ(DialogAddLine(Lines.data(), &Count, STR_OK, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(DialogAddItem(nullptr, &Count, STR_OK, 0, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(DialogAddItem(Items.data(), nullptr, STR_OK, 0, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(DialogAddItem(Items.data(), &Count, STR_OK, 0, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Count, 0u);
  EXPECT_THAT(Leaks(), IsEmpty());
}

TEST_F(DialogTest, TextsComeInThePlatformLanguageElseInEnglish) {
  Firmware.SetPlatformLang("de-DE");
  auto &Items = Array<DialogItem>(2);
  UINTN Count = 0;
  ASSERT_EQ(DialogAddItem(Items.data(), &Count, STR_ENTER_PASSWORD, 7, 2), EFI_SUCCESS);
  // English only: the German package skips it.
  ASSERT_EQ(DialogAddItem(Items.data(), &Count, STR_COMMAND_AUTHENTICATION, 9, 2), EFI_SUCCESS);
  EXPECT_EQ(Text(Items[0]->Text), u"Kennwort eingeben");
  EXPECT_EQ(Items[0]->Value, 7u);
  EXPECT_EQ(Text(Items[1]->Text), u"Command Authentication");
  EXPECT_EQ(Items[1]->Value, 9u);
  // The items are released by hand, text before record, because the text pointer is read from the
  // record. The third slot is the null terminator and is skipped.
  for (DialogItem *&Item : Items) {
    if (Item == nullptr) continue;
    gBS->FreePool(Item->Text);
    gBS->FreePool(Item);
  }
}

TEST_F(DialogTest, DialogFreeLinesReleasesOnlyTheCountedSlotsThatHoldALine) {
  auto &Lines = Array<DialogLine>(4);
  UINTN Count = 0;
  for (UINT16 Id : {STR_OK, STR_PASSWORD, STR_FINGERPRINT}) ASSERT_EQ(DialogAddLine(Lines.data(), &Count, Id, 4), EFI_SUCCESS);
  // A gap in the middle, as a screen that skipped a line leaves it.
  DialogLine *Middle = Lines[1];
  // A count of 2 now covers one line and one gap, so the call must step over the null slot and
  // stop before slot 2.
  Lines[1] = nullptr;
  DialogFreeLines(Lines.data(), 2);
  EXPECT_EQ(Lines[0], nullptr);
  ASSERT_NE(Lines[2], nullptr);  // past the count: left alone
  EXPECT_EQ(Text(Lines[2]->Text), u"Fingerprint");
  // Putting the line back lets the next call release it. That call meets slots 0 and 3 as null and
  // frees slots 1 and 2.
  Lines[1] = Middle;
  DialogFreeLines(Lines.data(), 4);
  DialogFreeLines(nullptr, 4);
  EXPECT_THAT(Leaks(), IsEmpty());
}

// ---- ShowDialogFromIds ----

TEST_F(DialogTest, AButtonDialogShowsTheTitleLinesAndTheOneButton) {
  Dialog.SelectAnswers.Push({EFI_SUCCESS, 0});
  UINTN Selected = 99;
  ASSERT_EQ(ShowDialogFromIds(STR_CHANGE_POWER_ON_PASSWORD, STR_OK, 2, 1, {TRUE, FALSE}, &Selected,
                              Slot(STR_NEW_PASSWORDS_DO_NOT_MATCH), Slot(STR_PRESS_ESCAPE_TO_CANCEL)),
            EFI_SUCCESS);
  EXPECT_EQ(Selected, 0u);

  DialogCall Call = OnlyDialog();
  EXPECT_EQ(Call.Op, DialogOp::SelectItem);
  EXPECT_EQ(Call.Title, u"Change Power-on Password");
  EXPECT_EQ(Call.Image, nullptr);
  EXPECT_THAT(Call.LineTexts(), ElementsAre(u"New Passwords do not match", u"Press Escape to cancel"));
  ASSERT_EQ(Call.Items.size(), 1u);
  EXPECT_EQ(Call.Items[0].Text, u"OK");
  EXPECT_EQ(Call.Items[0].Value, 0u);
  EXPECT_EQ(Call.Arg5, 0u);
  EXPECT_EQ(Call.Arg6, TRUE);
  EXPECT_EQ(Call.Arg7, FALSE);
  EXPECT_EQ(Call.Arg8, 0);
  EXPECT_EQ(Call.Arg10, TRUE);   // Flag10
  EXPECT_EQ(Call.Arg11, FALSE);  // Flag11
  EXPECT_EQ(Call.Arg12, TRUE);
  EXPECT_THAT(Leaks(), IsEmpty());
}

TEST_F(DialogTest, WithoutAButtonTheItemIdsFollowTheLineIds) {
  Dialog.SelectAnswers.Push({EFI_SUCCESS, 2});
  UINTN Selected = 99;
  ASSERT_EQ(ShowDialogFromIds(STR_SELECT_A_USER, 0, 1, 3, {FALSE, TRUE}, &Selected, Slot(STR_ENTER_PASSWORD_OR),
                              Slot(STR_PASSWORD), Slot(STR_FINGERPRINT), Slot(STR_BIOS_ADMINISTRATOR)),
            EFI_SUCCESS);
  EXPECT_EQ(Selected, 2u);
  DialogCall Call = OnlyDialog();
  EXPECT_THAT(Call.LineTexts(), ElementsAre(u"Please enter password or"));
  ASSERT_EQ(Call.Items.size(), 3u);
  EXPECT_EQ(Call.Items[0].Text, u"Password");
  EXPECT_EQ(Call.Items[1].Text, u"Fingerprint");
  EXPECT_EQ(Call.Items[2].Text, u"BIOS Administrator");
  for (UINT64 Index = 0; Index < 3; ++Index) EXPECT_EQ(Call.Items[Index].Value, Index);
  EXPECT_EQ(Call.Arg10, FALSE);
  EXPECT_EQ(Call.Arg11, TRUE);
  EXPECT_THAT(Leaks(), IsEmpty());
}

TEST_F(DialogTest, ALineWithoutTextEndsTheLinesButNotTheDialog) {
  Dialog.SelectAnswers.Push({EFI_SUCCESS, 1});
  UINTN Selected = 0;
  // The ids after the missing line are still taken: the items come out right.
  ASSERT_EQ(ShowDialogFromIds(kNoText, 0, 3, 2, {FALSE, FALSE}, &Selected, Slot(STR_OK), Slot(kNoText), Slot(STR_PASSWORD),
                              Slot(STR_FINGERPRINT), Slot(STR_PASSWORD)),
            EFI_SUCCESS);
  DialogCall Call = OnlyDialog();
  EXPECT_FALSE(Call.Title.has_value());  // a title without text is shown as null
  EXPECT_THAT(Call.LineTexts(), ElementsAre(u"OK"));
  ASSERT_EQ(Call.Items.size(), 2u);
  EXPECT_EQ(Call.Items[0].Text, u"Fingerprint");
  EXPECT_EQ(Call.Items[1].Text, u"Password");
  EXPECT_THAT(Leaks(), IsEmpty());
}

TEST_F(DialogTest, AnItemWithoutTextSuppressesTheDialog) {
  struct Case {
    const char *Name;
    UINT16 ButtonId;
    UINTN ItemCount;
  };
  for (const Case &C : {Case{"button", kNoText, 1}, Case{"second item", 0, 2}, Case{"button without room", STR_OK, 0}}) {
    SCOPED_TRACE(C.Name);
    UINTN Selected = 0;
    EFI_STATUS Status = ShowDialogFromIds(STR_OK, C.ButtonId, 1, C.ItemCount, {FALSE, FALSE}, &Selected, Slot(STR_OK),
                                          Slot(STR_PASSWORD), Slot(kNoText));
    EXPECT_TRUE(EFI_ERROR(Status));
    EXPECT_EQ(Status, C.ItemCount == 0 ? EFI_INVALID_PARAMETER : EFI_NOT_FOUND);
    EXPECT_THAT(Dialog.Calls(), IsEmpty());
    EXPECT_THAT(Leaks(), IsEmpty());
  }
}

TEST_F(DialogTest, TheDialogsAnswerIsTheResult) {
  Dialog.SelectAnswers.Push({EFI_ABORTED, 5});
  UINTN Selected = 99;
  EXPECT_EQ(ShowDialogFromIds(STR_OK, STR_OK, 1, 1, {FALSE, FALSE}, &Selected, Slot(STR_OK)), EFI_ABORTED);
  EXPECT_EQ(Selected, 99u);
  EXPECT_THAT(Leaks(), IsEmpty());
}

TEST_F(DialogTest, ShowDialogFromIdsChecksItsArgumentsBeforeLookingForTheService) {
  const uint64_t Locates = Firmware.LocateCount(DialogServiceGuid);
  UINTN Selected = 0;
  EXPECT_EQ(ShowDialogFromIds(STR_OK, STR_OK, 0, 1, {FALSE, FALSE}, &Selected), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShowDialogFromIds(STR_OK, STR_OK, 1, 1, {FALSE, FALSE}, nullptr, Slot(STR_OK)), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Firmware.LocateCount(DialogServiceGuid), Locates);
  EXPECT_EQ(Firmware.PoolMark(), Mark);

  Dialog.Uninstall();
  EXPECT_EQ(ShowDialogFromIds(STR_OK, STR_OK, 1, 1, {FALSE, FALSE}, &Selected, Slot(STR_OK)), EFI_NOT_FOUND);
  EXPECT_EQ(Firmware.PoolMark(), Mark);  // nothing allocated without a service
}

TEST_F(DialogTest, NoBlockIsLeftWhicheverAllocationFails) {
  size_t Shown = 0;
  Dialog.OnCall = [&](const DialogCall &) { EXPECT_THAT(Leaks(), ::testing::Not(IsEmpty())); };
  for (uint64_t N = 1;; ++N) {
    SCOPED_TRACE(N);
    Dialog.SelectAnswers.Push({EFI_SUCCESS, 1});
    const uint64_t Before = Firmware.AllocationCount();
    Firmware.FailNthAllocation(N);
    UINTN Selected = 0;
    EFI_STATUS Status = ShowDialogFromIds(STR_CHANGE_POWER_ON_PASSWORD, 0, 2, 2, {FALSE, FALSE}, &Selected,
                                          Slot(STR_ENTER_NEW_POWER_ON_PASSWORD), Slot(STR_PRESS_ESCAPE_TO_CANCEL),
                                          Slot(STR_OK), Slot(STR_PASSWORD));
    const bool Reached = Firmware.AllocationCount() - Before >= N;
    Firmware.FailNthAllocation(0);
    EXPECT_THAT(Leaks(), IsEmpty());
    if (Status == EFI_SUCCESS) ++Shown;
    Dialog.SelectAnswers.Clear();
    if (!Reached) {
      EXPECT_EQ(Status, EFI_SUCCESS);
      EXPECT_THAT(Dialog.Calls().back().LineTexts(),
                  ElementsAre(u"Enter new Power-on Password", u"Press Escape to cancel"));
      break;
    }
    ASSERT_LT(N, 200u);
  }
  // Failures in the title or the lines still show a shortened dialog.
  EXPECT_GT(Shown, 1u);
}

// ---- ShowMessageDialog ----

TEST_F(DialogTest, AMessageDialogShowsItsLinesWithTheButton) {
  Dialog.SelectAnswers.Push({EFI_SUCCESS, 0});
  EXPECT_EQ(ShowMessageDialog(STR_CHANGE_POWER_ON_PASSWORD, {FALSE, FALSE}, STR_OK, 1, Slot(STR_PASSWORD_POLICY_NOT_MET)),
            EFI_SUCCESS);
  DialogCall Call = OnlyDialog();
  EXPECT_EQ(Call.Title, u"Change Power-on Password");
  EXPECT_THAT(Call.LineTexts(), ElementsAre(u"Doesn't meet the Password Policy requirements"));
  ASSERT_EQ(Call.Items.size(), 1u);
  EXPECT_EQ(Call.Items[0].Text, u"OK");
  EXPECT_FALSE(Call.SelectedNull);
  EXPECT_EQ(Call.Arg10, FALSE);
  EXPECT_EQ(Call.Arg11, FALSE);
  EXPECT_THAT(Leaks(), IsEmpty());

  Dialog.SelectAnswers.Push({EFI_DEVICE_ERROR, 0});
  EXPECT_EQ(ShowMessageDialog(STR_CHANGE_POWER_ON_PASSWORD, {TRUE, TRUE}, STR_OK, 2, Slot(STR_OK), Slot(STR_OK)),
            EFI_DEVICE_ERROR);
  EXPECT_EQ(Dialog.Calls().back().Arg10, TRUE);
  EXPECT_EQ(Dialog.Calls().back().Arg11, TRUE);
}

TEST_F(DialogTest, AMessageDialogNeedsLinesAndAButton) {
  const uint64_t Locates = Firmware.LocateCount(DialogServiceGuid);
  EXPECT_EQ(ShowMessageDialog(STR_CHANGE_POWER_ON_PASSWORD, {FALSE, FALSE}, STR_OK, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShowMessageDialog(STR_CHANGE_POWER_ON_PASSWORD, {FALSE, FALSE}, 0, 1, Slot(STR_OK)), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Firmware.LocateCount(DialogServiceGuid), Locates);
  EXPECT_THAT(Dialog.Calls(), IsEmpty());
}

}  // namespace

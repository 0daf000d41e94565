#include <cstring>

#include "platform/host/doubles/DialogServiceDouble.h"
#include "platform/host/doubles/PasswordStoreDouble.h"
#include "tests/host/FirmwareFixture.h"

namespace host {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

class DoublesTest : public FirmwareTest {
 protected:
  void SetUp() override {
    Store.Install(F);
    Dialog.Install(F);
  }
  void TearDown() override {
    EXPECT_THAT(Store.Errors(), IsEmpty());
    EXPECT_THAT(Dialog.Errors(), IsEmpty());
    FirmwareTest::TearDown();
  }
  PasswordStore *StoreTable() { return static_cast<PasswordStore *>(F.FindProtocol(PasswordStoreGuid)); }
  DialogService *DialogTable() { return static_cast<DialogService *>(F.FindProtocol(DialogServiceGuid)); }

  PasswordStoreDouble Store;
  DialogServiceDouble Dialog;
};

std::u16string NameOf(const PasswordRecord &R) { return std::u16string(R.Name); }

TEST_F(DoublesTest, FindRecordsMatchesAndSizes) {
  Store.AddRecord(1, u"AdminPW");
  Store.AddRecord(2, u"PowerOnPW");
  Store.AddRecord(3, u"alice", u"LAB");
  Store.AddRecord(4, u"bob", u"LAB");
  struct Case {
    const char16_t *Name, *Qualifier;
    UINTN Size;
    EFI_STATUS Status;
    UINTN SizeAfter, Count;
    std::vector<std::u16string> Names;
  } Cases[] = {
      {u"AdminPW", u"", 188, EFI_SUCCESS, 188, 1, {u"AdminPW"}},
      {u"AdminPW", u"LAB", 188, EFI_NOT_FOUND, 188, 0, {}},
      {u"*", u"LAB", 4 * 188, EFI_SUCCESS, 2 * 188, 2, {u"alice", u"bob"}},
      {u"*", u"*", 4 * 188, EFI_SUCCESS, 4 * 188, 4, {u"AdminPW", u"PowerOnPW", u"alice", u"bob"}},
      {u"*", u"LAB", 188, EFI_BUFFER_TOO_SMALL, 2 * 188, 0, {}},
      {u"bob", u"*", 0, EFI_BUFFER_TOO_SMALL, 188, 0, {}},
      {u"admin", u"", 188, EFI_NOT_FOUND, 188, 0, {}},  // exact, case included
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(Narrow(C.Name) + "/" + Narrow(C.Qualifier) + " size " + std::to_string(C.Size));
    PasswordRecord Buffer[4] = {};
    UINTN Size = C.Size, Count = 99;
    EXPECT_EQ(StoreTable()->FindRecords(const_cast<CHAR16 *>(C.Name), const_cast<CHAR16 *>(C.Qualifier), &Size, Buffer, &Count),
              C.Status);
    EXPECT_EQ(Size, C.SizeAfter);
    EXPECT_EQ(Count, C.Count);
    std::vector<std::u16string> Names;
    for (UINTN I = 0; C.Status == EFI_SUCCESS && I < Count; ++I) Names.push_back(NameOf(Buffer[I]));
    EXPECT_EQ(Names, C.Names);
  }
  auto Calls = Store.CallsOf(StoreOp::FindRecords);
  ASSERT_THAT(Calls, SizeIs(7));
  EXPECT_EQ(Calls[2].Name, u"*");
  EXPECT_EQ(Calls[2].Qualifier, u"LAB");
  EXPECT_EQ(Calls[2].SizeIn, 4 * 188u);
}

TEST_F(DoublesTest, ScriptedAnswersComeFirstThenRealBehaviour) {
  Store.AddRecord(1, u"AdminPW");
  Store.FindRecordsAnswers.Push({EFI_DEVICE_ERROR, std::nullopt, std::nullopt}).Push({EFI_SUCCESS, UINTN(0), std::nullopt});
  PasswordRecord Buffer{};
  UINTN Size = 188, Count = 7;
  CHAR16 Name[] = u"AdminPW", Empty[] = u"";
  EXPECT_EQ(StoreTable()->FindRecords(Name, Empty, &Size, &Buffer, &Count), EFI_DEVICE_ERROR);
  EXPECT_EQ(StoreTable()->FindRecords(Name, Empty, &Size, &Buffer, &Count), EFI_SUCCESS);
  EXPECT_EQ(Count, 0u);
  EXPECT_EQ(StoreTable()->FindRecords(Name, Empty, &Size, &Buffer, &Count), EFI_SUCCESS);
  EXPECT_EQ(Count, 1u);
  EXPECT_EQ(Buffer.Handle, 1u);
}

TEST_F(DoublesTest, VerifyComparesTheTypedBytesAndKeepsACopy) {
  Store.SetPassword(5, u"pass");
  CHAR16 Typed[] = u"pass";
  EXPECT_EQ(StoreTable()->VerifyAdminCredential(5, kAccountClassBios, kCredentialPassword, Typed, 8), TRUE);
  EXPECT_EQ(StoreTable()->VerifyAdminCredential(5, kAccountClassBios, kCredentialPassword, Typed, 10), FALSE)
      << "the terminator is not part of the credential";
  EXPECT_EQ(StoreTable()->VerifyCredential(6, kAccountClassBios, kCredentialPassword, Typed, 8), FALSE) << "no password";
  Store.VerifyAnswers.Push(TRUE);
  EXPECT_EQ(StoreTable()->VerifyCredential(6, kAccountClassBios, kCredentialPassword, Typed, 8), TRUE);
  std::memset(Typed, 0, sizeof(Typed));  // the driver wipes; the record stays
  auto Calls = Store.CallsOf(StoreOp::VerifyAdminCredential);
  ASSERT_THAT(Calls, SizeIs(2));
  EXPECT_EQ(Calls[0].DataText(), u"pass");
  EXPECT_EQ(Calls[0].Verdict, TRUE);
  EXPECT_EQ(Calls[1].DataSize, 10u);
}

TEST_F(DoublesTest, CurrentLogonAndCredentialKindsSizing) {
  UINTN Size = 188;
  PasswordRecord Buffer{};
  EXPECT_EQ(StoreTable()->GetCurrentLogon(&Size, &Buffer), EFI_NOT_FOUND);
  Store.SetCurrentLogon(MakeRecord(9, u"AdminPW", u"", kAccessLevelAdministrator));
  EXPECT_EQ(StoreTable()->GetCurrentLogon(&Size, &Buffer), EFI_SUCCESS);
  EXPECT_EQ(Buffer.AccessLevel, kAccessLevelAdministrator);

  Store.SetCredentialKinds(9, {kCredentialPassword, kCredentialFingerprint});
  uint8_t Id[16] = {};
  UINTN IdSize = 16, IdCount = 1;
  ASSERT_EQ(StoreTable()->GetRecordId(9, &IdSize, Id, &IdCount), EFI_SUCCESS);
  UINTN KindsSize = 0, Count = 0;
  EXPECT_EQ(StoreTable()->ListCredentialKinds(9, Id, &KindsSize, nullptr, &Count), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(KindsSize, 8u);
  UINT32 Kinds[2] = {};
  EXPECT_EQ(StoreTable()->ListCredentialKinds(9, Id, &KindsSize, Kinds, &Count), EFI_SUCCESS);
  EXPECT_EQ(Count, 2u);
  EXPECT_EQ(Kinds[1], kCredentialFingerprint);
  uint8_t Wrong[16] = {};
  EXPECT_EQ(StoreTable()->ListCredentialKinds(9, Wrong, &KindsSize, Kinds, &Count), EFI_NOT_FOUND);
}

TEST_F(DoublesTest, PasswordReadRecordsTheDialogAndHandsOutAPoolBlock) {
  // The dialog as a driver builds it: lines, two hot keys, one layout selector.
  CHAR16 Title[] = u"BIOS Administrator Password", LineText[] = u"Enter Password";
  DialogLine Line{0, 0, LineText};
  DialogLine *Lines[] = {&Line, nullptr};
  LIST_ENTRY Head;
  HotKeyEntry F1{{}, SCAN_F1}, F7{{}, SCAN_F7};
  Head.ForwardLink = &F1.Link, F1.Link.BackLink = &Head;
  F1.Link.ForwardLink = &F7.Link, F7.Link.BackLink = &F1.Link;
  F7.Link.ForwardLink = &Head, Head.BackLink = &F7.Link;
  EFI_GUID UsId = {1, 2, 3, {4}}, DeId = {5, 6, 7, {8}};
  CHAR16 Us[] = u"US", De[] = u"German", Label[] = u"Keyboard Layout";
  LayoutChoice ChoiceUs{Us, &UsId}, ChoiceDe{De, &DeId};
  LayoutChoice *Choices[] = {&ChoiceUs, &ChoiceDe, nullptr};
  static EFI_GUID Chosen;
  LayoutSelector Selector{Label, Choices, 0, [](EFI_GUID *Id) -> EFI_STATUS {
                            Chosen = *Id;
                            return EFI_SUCCESS;
                          }};
  LayoutSelector *Layouts[] = {&Selector, nullptr};

  auto Answer = DialogServiceDouble::PasswordAnswer::HotKey(SCAN_F1, u"secret-typed");
  Answer.ChooseLayout = std::make_pair(size_t(0), size_t(1));
  Dialog.PasswordAnswers.Push(Answer);
  EFI_INPUT_KEY Key = {};
  UINT16 Length = 0;
  CHAR16 *Text = nullptr;
  ASSERT_EQ(DialogTable()->ReadPasswordWithKeysAndLayouts(Title, nullptr, Lines, &Head, &Key, TRUE, 6, Layouts, &Length, &Text),
            EFI_SUCCESS);
  EXPECT_EQ(Key.ScanCode, SCAN_F1);
  EXPECT_EQ(Key.UnicodeChar, 0);
  EXPECT_EQ(Length, 6) << "cut to MaxLength";
  ASSERT_NE(Text, nullptr);
  EXPECT_EQ(std::u16string(Text), u"secret");
  EXPECT_TRUE(GuidEquals(Chosen, DeId));

  // The record survives the driver releasing everything it lent.
  std::memset(LineText, 0, sizeof(LineText));
  auto Reads = Dialog.PasswordReads();
  ASSERT_THAT(Reads, SizeIs(1));
  const DialogCall &C = Reads[0];
  EXPECT_EQ(C.Title, u"BIOS Administrator Password");
  EXPECT_THAT(C.LineTexts(), ElementsAre(u"Enter Password"));
  EXPECT_THAT(C.HotKeys, ElementsAre(SCAN_F1, SCAN_F7));
  ASSERT_THAT(C.Layouts, SizeIs(1));
  EXPECT_EQ(C.Layouts[0].Label, u"Keyboard Layout");
  ASSERT_THAT(C.Layouts[0].Choices, SizeIs(2));
  EXPECT_EQ(C.Layouts[0].Choices[1].Name, u"German");
  EXPECT_EQ(C.MaxLength, 6);
  EXPECT_EQ(C.LayoutCallbackStatus, EFI_SUCCESS);

  // The typed text is a firmware pool block the driver must wipe and free.
  EXPECT_EQ(C.TextBlock, Text);
  auto Block = F.BlockAt(Text);
  ASSERT_TRUE(Block.has_value());
  EXPECT_EQ(Block->Size, 14u);
  std::memset(Text, 0, 14);
  EXPECT_EQ(BS->FreePool(Text), EFI_SUCCESS);
  EXPECT_TRUE(F.WasZeroedBeforeFree(C.TextBlock, C.TextBlockBytes));
}

TEST_F(DoublesTest, UnscriptedReadsFailAndAllocationFailureIsPassedOn) {
  UINT16 Length = 0;
  CHAR16 *Text = nullptr;
  EXPECT_EQ(DialogTable()->ReadPassword(nullptr, nullptr, nullptr, TRUE, 20, &Length, &Text), EFI_DEVICE_ERROR);
  Dialog.PasswordAnswers.Push(DialogServiceDouble::PasswordAnswer::Escape());
  EXPECT_EQ(DialogTable()->ReadPassword(nullptr, nullptr, nullptr, TRUE, 20, &Length, &Text), EFI_ABORTED);
  EXPECT_EQ(Text, nullptr);
  Dialog.PasswordAnswers.Push(DialogServiceDouble::PasswordAnswer::Typed(u"abc"));
  F.FailNthAllocation(1);
  EXPECT_EQ(DialogTable()->ReadPassword(nullptr, nullptr, nullptr, TRUE, 20, &Length, &Text), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Text, nullptr);
  EXPECT_TRUE(Dialog.Calls()[0].LinesNull);
}

TEST_F(DoublesTest, SelectItemCopiesItemsAndAnswersThePosition) {
  CHAR16 A[] = u"BIOS Administrator", B[] = u"alice";
  DialogItem First{A, 0}, Second{B, 1};
  DialogItem *Items[] = {&First, &Second, nullptr};
  Dialog.SelectAnswers.Push({EFI_SUCCESS, 1});
  UINTN Selected = 0;
  EXPECT_EQ(DialogTable()->SelectItem(nullptr, nullptr, nullptr, Items, 0, TRUE, FALSE, 0, &Selected, FALSE, FALSE, FALSE),
            EFI_SUCCESS);
  EXPECT_EQ(Selected, 1u);
  auto Calls = Dialog.CallsOf(DialogOp::SelectItem);
  ASSERT_THAT(Calls, SizeIs(1));
  ASSERT_THAT(Calls[0].Items, SizeIs(2));
  EXPECT_EQ(Calls[0].Items[1].Text, u"alice");
  EXPECT_EQ(Calls[0].Items[1].Value, 1u);
  EXPECT_EQ(Calls[0].Arg6, TRUE);
}

TEST_F(DoublesTest, NeverCalledSlotsAreReported) {
  reinterpret_cast<EFI_STATUS (*)()>(StoreTable()->Slot7)();
  reinterpret_cast<EFI_STATUS (*)()>(DialogTable()->Slot2)();
  EXPECT_THAT(Store.Errors(), ElementsAre(testing::HasSubstr("slot 7")));
  EXPECT_THAT(Dialog.Errors(), ElementsAre(testing::HasSubstr("slot 2")));
  EXPECT_THAT(F.Errors(), SizeIs(2));
  Store.ClearErrors();
  Dialog.ClearErrors();
  F.ClearErrors();
}

TEST(DoubleLifetimeTest, InstallsOnANewHandleAndLeavesWithItsOwner) {
  HostFirmware F;
  {
    PasswordStoreDouble Store;
    EFI_HANDLE Handle = Store.Install(F);
    EXPECT_NE(Handle, nullptr);
    EXPECT_NE(Handle, F.ConsoleOutHandle());
    EXPECT_EQ(F.FindProtocol(PasswordStoreGuid), &Store.Table());
  }
  EXPECT_EQ(F.FindProtocol(PasswordStoreGuid), nullptr);
  EXPECT_THAT(F.Errors(), IsEmpty());
}

TEST(DoubleLifetimeDeathTest, SecondLiveDoubleIsRefused) {
  EXPECT_DEATH(
      {
        DialogServiceDouble First;
        DialogServiceDouble Second;
      },
      "second live instance");
}

}  // namespace
}  // namespace host

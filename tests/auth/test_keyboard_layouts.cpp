// The keyboard layout selector: built from the layout listings, released in
// full, and its callback switching the layout.
#include <cstring>

#include "auth/KeyboardLayouts.h"
#include "platform/host/doubles/KeyboardServiceDouble.h"
#include "platform/host/doubles/LayoutListServiceDouble.h"
#include "tests/auth/AuthFixture.h"

using host::KeyboardServiceDouble;
using host::LayoutListServiceDouble;
using host::KeyboardOp;
using host::LayoutListing;
using Sizing = LayoutListServiceDouble::SizingAnswer;
using ::testing::IsEmpty;

namespace {

constexpr EFI_GUID kEnglish = {0x11111111, 0x0001, 0x0001, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr EFI_GUID kGerman = {0x22222222, 0x0002, 0x0002, {2, 2, 2, 2, 2, 2, 2, 2}};
constexpr EFI_GUID kFrench = {0x33333333, 0x0003, 0x0003, {3, 3, 3, 3, 3, 3, 3, 3}};
constexpr EFI_GUID kElsewhere = {0x44444444, 0x0004, 0x0004, {4, 4, 4, 4, 4, 4, 4, 4}};

// Name lengths avoid 16 bytes, the size of a choice and of an Id copy, so
// fault rules on that size only hit the selector's own blocks.
const std::vector<LayoutListServiceDouble::Layout> kAll = {
    {kEnglish, u"English (US)"}, {kGerman, u"German QWERTZ"}, {kFrench, u"French AZERTY"}};
const std::vector<LayoutListServiceDouble::Layout> kUser = {{kGerman, u"German (user)"}};

class LayoutSelectorTest : public AuthTest {
 protected:
  void SetUp() override {
    AuthTest::SetUp();
    Firmware.SetPlatformLang("en-US");
    Layouts.All.Layouts = kAll;
    Layouts.User.Layouts = kUser;
    Layouts.Install(Firmware);
    Keyboard.Install(Firmware);
    MarkPool();
  }

  // The selector's choices up to the terminator.
  static std::vector<LayoutChoice *> ChoicesOf(const LayoutSelector *Selector) {
    std::vector<LayoutChoice *> Out;
    for (LayoutChoice **Each = Selector->Choices; Each != nullptr && *Each != nullptr; ++Each) Out.push_back(*Each);
    return Out;
  }
  // The callback, read by value: the packed selector keeps it misaligned, and
  // a reference to it would be undefined behaviour.
  static decltype(LayoutSelector::OnChosen) ChosenCallback(const LayoutSelector *Selector) { return Selector->OnChosen; }
  // Releases through the layout array, as the prompts do.
  static void Release(LayoutSelector *Selector) {
    LayoutSelector *Array[2] = {Selector, nullptr};
    FreeLayoutSelectors(Array);
  }

  void TearDown() override {
    EXPECT_THAT(Layouts.Errors(), IsEmpty());
    EXPECT_THAT(Keyboard.Errors(), IsEmpty());
    AuthTest::TearDown();
  }

  LayoutListServiceDouble Layouts;
  KeyboardServiceDouble Keyboard{kEnglish};
};

TEST_F(LayoutSelectorTest, WithoutTheListingServiceThereIsNoSelector) {
  Layouts.Uninstall();
  EXPECT_EQ(BuildLayoutSelector(&kEnglish, TRUE), nullptr);
  EXPECT_THAT(Leaks(), IsEmpty());
}

TEST_F(LayoutSelectorTest, OffersTheListedLayoutsInTheServicesOrder) {
  struct Case {
    BOOLEAN AllLayouts;
    LayoutListing Expected;
    std::vector<LayoutListServiceDouble::Layout> Offered;
  };
  for (const Case &C : {Case{TRUE, LayoutListing::All, kAll}, Case{FALSE, LayoutListing::User, kUser}}) {
    SCOPED_TRACE(C.AllLayouts ? "all layouts" : "user layouts");
    size_t CallsBefore = Layouts.Calls().size();
    LayoutSelector *Selector = BuildLayoutSelector(nullptr, C.AllLayouts);
    ASSERT_NE(Selector, nullptr);

    // Two calls, both of the listing asked for: the sizing and the fill.
    ASSERT_EQ(Layouts.Calls().size(), CallsBefore + 2);
    for (size_t Index = CallsBefore; Index < Layouts.Calls().size(); ++Index)
      EXPECT_EQ(Layouts.Calls()[Index].Which, C.Expected);

    EXPECT_EQ(Text(Selector->Label), u"Keyboard Layout");
    EXPECT_EQ(ChosenCallback(Selector), &OnLayoutChosen);
    std::vector<LayoutChoice *> Choices = ChoicesOf(Selector);
    ASSERT_EQ(Choices.size(), C.Offered.size());
    for (size_t Index = 0; Index < Choices.size(); ++Index) {
      EXPECT_EQ(Text(Choices[Index]->Name), C.Offered[Index].Name);
      ASSERT_NE(Choices[Index]->Id, nullptr);
      EXPECT_TRUE(GuidEquals(*Choices[Index]->Id, C.Offered[Index].Id));
      // The Id is a block of its own; the name is the block the service handed out.
      ASSERT_TRUE(Firmware.BlockAt(Choices[Index]->Id).has_value());
      EXPECT_EQ(Firmware.BlockAt(Choices[Index]->Id)->Size, sizeof(EFI_GUID));
    }
    EXPECT_EQ(Choices.front()->Name, Layouts.NamesHandedOut()[Layouts.NamesHandedOut().size() - C.Offered.size()]);

    Release(Selector);
    EXPECT_THAT(Leaks(), IsEmpty());
  }
}

TEST_F(LayoutSelectorTest, PreselectsTheActiveLayout) {
  struct Case {
    const char *Name;
    std::vector<LayoutListServiceDouble::Layout> Offered;
    const EFI_GUID *Current;
    UINT16 Selected;
  };
  const Case Cases[] = {
      {"no active layout known", kAll, nullptr, 0},
      {"active layout not listed", kAll, &kElsewhere, 0},
      {"active layout third", kAll, &kFrench, 2},
      {"active layout first", kAll, &kEnglish, 0},
      {"a later match overrides an earlier one",
       {{kEnglish, u"English"}, {kGerman, u"German A"}, {kFrench, u"French"}, {kGerman, u"German B"}},
       &kGerman,
       3},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Layouts.All.Layouts = C.Offered;
    LayoutSelector *Selector = BuildLayoutSelector(C.Current, TRUE);
    ASSERT_NE(Selector, nullptr);
    EXPECT_EQ(Selector->Selected, C.Selected);
    EXPECT_EQ(ChoicesOf(Selector).size(), C.Offered.size());
    Release(Selector);
  }
  EXPECT_THAT(Leaks(), IsEmpty());
}

TEST_F(LayoutSelectorTest, AFailedListingGivesAnAllZeroSelector) {
  struct Case {
    const char *Name;
    bool FailSizing;
    EFI_STATUS Status;
  };
  for (const Case &C : {Case{"sizing refused", true, EFI_DEVICE_ERROR}, Case{"fill refused", false, EFI_DEVICE_ERROR}}) {
    SCOPED_TRACE(C.Name);
    LayoutListServiceDouble::Layout Keep = kAll.front();
    if (C.FailSizing)
      Layouts.All.Sizing.Push(Sizing{C.Status, 0});
    else
      Layouts.All.Fill.Push(C.Status);

    LayoutSelector *Selector = BuildLayoutSelector(&Keep.Id, TRUE);
    ASSERT_NE(Selector, nullptr);
    LayoutSelector Zero{};
    EXPECT_EQ(std::memcmp(Selector, &Zero, sizeof(Zero)), 0);
    // Only the selector itself is left for the prompt to release.
    ASSERT_EQ(Leaks().size(), 1u);
    EXPECT_EQ(Leaks().front().Address, reinterpret_cast<uint8_t *>(Selector));
    Release(Selector);
    EXPECT_THAT(Leaks(), IsEmpty());
  }
}

// Two layouts with pool names, filled with a warning that they may not be
// accurate.
EFI_STATUS EFIAPI ListWithAWarning(LayoutEntry *Buffer, UINTN *Count) {
  if (Buffer == nullptr) {
    *Count = 2;
    return EFI_BUFFER_TOO_SMALL;
  }
  for (UINTN Index = 0; Index < 2; ++Index) {
    Buffer[Index] = LayoutEntry{};
    Buffer[Index].Id.Data1 = static_cast<UINT32>(Index + 1);
    Buffer[Index].Name = static_cast<CHAR16 *>(host::DoubleAllocatePool(4));
    Buffer[Index].Name[0] = u'L';
    Buffer[Index].Name[1] = 0;
  }
  *Count = 2;
  return EFI_WARN_STALE_DATA;
}

// A warning fails the listing like an error; the names it handed over are
// released all the same.
TEST_F(LayoutSelectorTest, AListingFilledWithAWarningGivesAnAllZeroSelector) {
  Layouts.Table().ListLayouts = ListWithAWarning;
  LayoutSelector *Selector = BuildLayoutSelector(nullptr, TRUE);
  ASSERT_NE(Selector, nullptr);
  LayoutSelector Zero{};
  EXPECT_EQ(std::memcmp(Selector, &Zero, sizeof(Zero)), 0);
  ASSERT_EQ(Leaks().size(), 1u);
  EXPECT_EQ(Leaks().front().Address, reinterpret_cast<uint8_t *>(Selector));
  Release(Selector);
  EXPECT_THAT(Leaks(), IsEmpty());
}

// Nothing to list, whether the sizing call answers success or "too small"
// for a count of 0: a label, an empty choice array and the callback.
TEST_F(LayoutSelectorTest, AnEmptyListingGivesALabelAnEmptyArrayAndTheCallback) {
  for (EFI_STATUS Answer : {EFI_SUCCESS, EFI_BUFFER_TOO_SMALL}) {
    SCOPED_TRACE(Answer);
    const size_t CallsBefore = Layouts.Calls().size();
    Layouts.User.Sizing.Push(Sizing{Answer, 0});
    LayoutSelector *Selector = BuildLayoutSelector(&kGerman, FALSE);
    ASSERT_NE(Selector, nullptr);
    EXPECT_EQ(Text(Selector->Label), u"Keyboard Layout");
    ASSERT_NE(Selector->Choices, nullptr);
    EXPECT_EQ(Selector->Choices[0], nullptr);
    EXPECT_EQ(Selector->Selected, 0);
    EXPECT_EQ(ChosenCallback(Selector), &OnLayoutChosen);
    EXPECT_EQ(Layouts.Calls().size() - CallsBefore, 1u) << "nothing to fill";
    Release(Selector);
    EXPECT_THAT(Leaks(), IsEmpty());
  }
}

TEST_F(LayoutSelectorTest, AChoiceThatCannotBeAllocatedEndsTheArrayThere) {
  // 16-byte blocks come in pairs per choice: the choice, then its Id copy.
  // The third is the second choice.
  int Sixteen = 0;
  Firmware.FailAllocationsWhere([&](size_t Size, uint64_t) { return Size == sizeof(LayoutChoice) && ++Sixteen == 3; });
  LayoutSelector *Selector = BuildLayoutSelector(&kFrench, TRUE);
  Firmware.FailAllocationsWhere({});
  ASSERT_NE(Selector, nullptr);

  ASSERT_NE(Selector->Choices[0], nullptr);
  EXPECT_EQ(Text(Selector->Choices[0]->Name), u"English (US)");
  EXPECT_EQ(Selector->Choices[1], nullptr);
  EXPECT_EQ(Text(Selector->Label), u"Keyboard Layout");
  EXPECT_EQ(Selector->Selected, 0);  // the active layout's choice never came to be
  // The names that found no choice went back with the listing.
  Release(Selector);
  EXPECT_THAT(Leaks(), IsEmpty());
}

TEST_F(LayoutSelectorTest, AFailedIdCopyLeavesTheChoiceWithoutId) {
  int Sixteen = 0;
  Firmware.FailAllocationsWhere([&](size_t Size, uint64_t) { return Size == sizeof(EFI_GUID) && ++Sixteen == 6; });
  LayoutSelector *Selector = BuildLayoutSelector(&kFrench, TRUE);
  Firmware.FailAllocationsWhere({});
  ASSERT_NE(Selector, nullptr);
  std::vector<LayoutChoice *> Choices = ChoicesOf(Selector);
  ASSERT_EQ(Choices.size(), 3u);
  EXPECT_EQ(Choices[2]->Id, nullptr);
  EXPECT_EQ(Text(Choices[2]->Name), u"French AZERTY");
  EXPECT_EQ(Selector->Selected, 0);  // nothing to compare the active layout with
  Release(Selector);
  EXPECT_THAT(Leaks(), IsEmpty());
}

TEST_F(LayoutSelectorTest, NoBlockIsLeftWhicheverAllocationFails) {
  for (uint64_t N = 1;; ++N) {
    SCOPED_TRACE(N);
    uint64_t Before = Firmware.AllocationCount();
    Firmware.FailNthAllocation(N);
    LayoutSelector *Selector = BuildLayoutSelector(&kGerman, TRUE);
    bool Reached = Firmware.AllocationCount() - Before >= N;
    Firmware.FailNthAllocation(0);
    if (!Reached) {
      // The whole build ran without a failure: the full selector.
      ASSERT_NE(Selector, nullptr);
      EXPECT_EQ(ChoicesOf(Selector).size(), kAll.size());
      EXPECT_EQ(Selector->Selected, 1);
    }
    Release(Selector);
    EXPECT_THAT(Leaks(), IsEmpty());
    if (!Reached) break;
    ASSERT_LT(N, 100u) << "the build never ran without an injected failure";
  }
}

TEST_F(LayoutSelectorTest, FreeLayoutSelectorsReleasesBothSlotsAndNullsThem) {
  LayoutSelector *Array[3] = {BuildLayoutSelector(&kEnglish, TRUE), BuildLayoutSelector(nullptr, FALSE), nullptr};
  ASSERT_NE(Array[0], nullptr);
  ASSERT_NE(Array[1], nullptr);
  FreeLayoutSelectors(Array);
  EXPECT_EQ(Array[0], nullptr);
  EXPECT_EQ(Array[1], nullptr);
  EXPECT_THAT(Leaks(), IsEmpty());

  FreeLayoutSelectors(nullptr);
  FreeLayoutSelectors(Array);  // empty slots are left alone
  EXPECT_THAT(Firmware.Errors(), IsEmpty());
}

TEST_F(LayoutSelectorTest, PickingAChoiceSetsThatLayout) {
  LayoutSelector *Selector = BuildLayoutSelector(&kEnglish, TRUE);
  ASSERT_NE(Selector, nullptr);
  LayoutChoice *German = ChoicesOf(Selector)[1];

  // As the dialog service calls it, inside its own call.
  EXPECT_EQ(Selector->OnChosen(German->Id), EFI_SUCCESS);
  auto Sets = Keyboard.CallsOf(KeyboardOp::SetLayout);
  ASSERT_EQ(Sets.size(), 1u);
  EXPECT_EQ(Sets[0].Pointer, German->Id);
  EXPECT_TRUE(GuidEquals(Keyboard.ActiveLayout(), kGerman));

  Keyboard.SetLayoutAnswers.Push(EFI_DEVICE_ERROR);
  EXPECT_EQ(Selector->OnChosen(German->Id), EFI_DEVICE_ERROR);
  Release(Selector);
}

TEST_F(LayoutSelectorTest, OnLayoutChosenRefusesWithoutIdOrKeyboard) {
  EXPECT_EQ(OnLayoutChosen(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_THAT(Keyboard.Calls(), IsEmpty());

  Keyboard.Uninstall();
  EFI_GUID Layout = kGerman;
  EXPECT_EQ(OnLayoutChosen(&Layout), EFI_NOT_FOUND);
}

}  // namespace

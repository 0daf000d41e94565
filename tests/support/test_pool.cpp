/*
 * Exercises the pool helpers and their owning guards against the simulated firmware, which records
 * each block's type, size and contents when freed. The tests force allocation failures, inspect
 * freed blocks and finish with a leak check where blocks were handed out. Releasing goes through
 * the address of the caller's pointer, so the helper can null it and a second release finds an
 * empty slot.
 */
#include "SupportFixture.h"
#include "support/Pool.h"

namespace {

using PoolTest = SupportTest;

TEST_F(PoolTest, AllocationsAreBootServicesDataAndReportFailureAsNull) {
  VOID *Block = PoolAllocate(24);
  ASSERT_NE(Block, nullptr);
  EXPECT_EQ(Firmware.BlockAt(Block)->Type, EfiBootServicesData);
  PoolFreeAndClear(&Block);
  EXPECT_EQ(Block, nullptr);

  // The count starts at the next allocation and the failure is used up by it, so it is armed again
  // for the second helper.
  Firmware.FailNthAllocation(1);
  EXPECT_EQ(PoolAllocateZeroed(8), nullptr);
  Firmware.FailNthAllocation(1);
  UINT8 Source[4] = {1, 2, 3, 4};
  EXPECT_EQ(PoolAllocateCopy(4, Source), nullptr);
  EXPECT_TRUE(Leaks().empty());
}

TEST_F(PoolTest, ZeroedAndCopiedBlocksHaveTheirContents) {
  auto *Zeroed = static_cast<UINT8 *>(PoolAllocateZeroed(33));
  ASSERT_NE(Zeroed, nullptr);
  for (int Index = 0; Index < 33; ++Index) EXPECT_EQ(Zeroed[Index], 0);
  UINT8 Source[5] = {5, 4, 3, 2, 1};
  auto *Copy = static_cast<UINT8 *>(PoolAllocateCopy(5, Source));
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(std::vector<UINT8>(Copy, Copy + 5), std::vector<UINT8>(Source, Source + 5));
  PoolFreeAndClear(&Zeroed);
  PoolFreeAndClear(&Copy);
  EXPECT_TRUE(Leaks().empty());
}

TEST_F(PoolTest, ReleasingAnEmptySlotDoesNothing) {
  VOID *Empty = nullptr;
  PoolFreeAndClear(&Empty);
  // Both the slot's address and the pointer inside it may be null.
  PoolFreeAndClear(static_cast<VOID **>(nullptr));
  PoolWipeAndFree(&Empty, 16);
  EXPECT_EQ(Empty, nullptr);
}

TEST_F(PoolTest, WipeAndFreeZeroesTheGivenSizeOnly) {
  const std::u16string Secret = u"hunter22";
  for (UINTN Size : {0u, 16u}) {
    // Eight characters and a terminator make 18 bytes. Wiping 16 covers the text, and the last two
    // are zero already.
    auto *Text = static_cast<CHAR16 *>(PoolAllocateCopy(Secret.size() * 2 + 2, Secret.c_str()));
    ASSERT_NE(Text, nullptr);
    const VOID *Address = Text;
    PoolWipeAndFree(&Text, Size);
    EXPECT_EQ(Text, nullptr);
    // The address is only a key into the firmware's records here; the block itself has been freed.
    EXPECT_EQ(Firmware.WasZeroedBeforeFree(Address, Secret.size() * 2), Size != 0);
    EXPECT_FALSE(Firmware.BlockAt(Address)->AllZeroAtFree && Size == 0);
  }
  // The unwiped copy (size 0) is still findable, the wiped one is not: one hit.
  EXPECT_EQ(Firmware.FindPattern(Secret.data(), Secret.size() * 2).size(), 1u);
}

TEST_F(PoolTest, AllocateIntoRefusesAnOccupiedSlotOrZeroSize) {
  VOID *Slot = nullptr;
  EXPECT_EQ(PoolAllocateInto(&Slot, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Slot, nullptr);
  ASSERT_EQ(PoolAllocateInto(&Slot, 12), EFI_SUCCESS);
  VOID *First = Slot;
  // A filled slot is refused and left unchanged, because overwriting it would lose the only
  // pointer to the first block.
  EXPECT_EQ(PoolAllocateInto(&Slot, 12), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Slot, First);
  PoolFreeAndClear(&Slot);
  Firmware.FailNthAllocation(1);
  EXPECT_EQ(PoolAllocateInto(&Slot, 12), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Slot, nullptr);
  EXPECT_TRUE(Leaks().empty());
}

TEST_F(PoolTest, GuardsReleaseOnScopeExitUnlessHandedOn) {
  const VOID *Kept;
  {
    PoolPtr<UINT8> Dropped(static_cast<UINT8 *>(PoolAllocate(8)));
    PoolPtr<UINT8> Handed(static_cast<UINT8 *>(PoolAllocate(8)));
    // Release hands ownership to the caller, so the guard's destructor leaves this block alone and
    // it becomes the single expected leak.
    Kept = Handed.Release();
    SecretPtr<CHAR16> Secret;
    *Secret.Slot() = static_cast<CHAR16 *>(PoolAllocateCopy(6, u"abc"));
    // The guard has to be told how many bytes to wipe: three CHAR16 are 6 bytes, and this copy has
    // no terminator.
    Secret.SetSize(6);
  }
  ASSERT_EQ(Leaks().size(), 1u);
  EXPECT_EQ(Leaks()[0].Address, Kept);
  EXPECT_FALSE(Firmware.SecretSurvives(u"abc"));
  VOID *Block = const_cast<VOID *>(Kept);
  PoolFreeAndClear(&Block);
}

}  // namespace

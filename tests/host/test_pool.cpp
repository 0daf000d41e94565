/*
 * Checks the pool behind AllocatePool and FreePool, which keeps a record of each block and of its
 * bytes after it is freed. Tests allocate through the boot services and then ask the fixture about
 * leaks, misuse, wiping and leftover secrets. Freed addresses are still used as keys for these
 * questions, which works because freed memory is not handed out again. Complaints gather in the
 * fixture's error list, so tests that provoke them clear it between steps.
 */
#include <cstring>

#include "tests/host/FirmwareFixture.h"

namespace host {
namespace {

using testing::HasSubstr;
using testing::SizeIs;

class PoolTest : public FirmwareTest {
 protected:
  void *Allocate(UINTN Size) {
    void *Block = nullptr;
    EXPECT_EQ(BS->AllocatePool(EfiBootServicesData, Size, &Block), EFI_SUCCESS);
    return Block;
  }
  void Free(void *Block) { EXPECT_EQ(BS->FreePool(Block), EFI_SUCCESS); }
};

TEST_F(PoolTest, TracksEveryBlockAndNeverReusesFreedMemory) {
  // Taken before the first allocation: the three blocks get the serials Mark + 1 to Mark + 3.
  const uint64_t Mark = F.PoolMark();
  PoolWatch Watch(F);
  void *A = Allocate(16);
  // A request for zero bytes still gives a block that is tracked and has to be freed.
  void *B = Allocate(0);
  void *C = Allocate(40);
  std::memcpy(A, "0123456789abcdef", 16);
  Free(A);

  auto Live = F.LiveBlocksSince(Mark);
  ASSERT_THAT(Live, SizeIs(2));
  EXPECT_EQ(Live[0].Address, B);
  EXPECT_EQ(Live[0].Serial, Mark + 2);
  EXPECT_EQ(Live[1].Size, 40u);
  EXPECT_EQ(Live[1].Type, EfiBootServicesData);
  EXPECT_THAT(Watch.Leaks(), SizeIs(2));

  auto Freed = F.BlockAt(A);
  ASSERT_TRUE(Freed.has_value());
  EXPECT_TRUE(Freed->Freed);
  EXPECT_FALSE(Freed->AllZeroAtFree);
  // Reads the kept record, not the freed memory itself.
  auto Bytes = F.BlockBytes(A);
  EXPECT_EQ(std::string(Bytes.begin(), Bytes.end()), "0123456789abcdef");

  // A new block of the freed size lands elsewhere.
  void *D = Allocate(16);
  EXPECT_NE(D, A);
  Free(B);
  Free(C);
  Free(D);
  EXPECT_THAT(Watch.Leaks(), SizeIs(0));
  EXPECT_EQ(F.FreeCount(), 4u);
}

TEST_F(PoolTest, FreshBlocksAreNotZero) {
  // Pool contents are undefined; a driver that reads before writing must see
  // garbage here, not lucky zeros.
  auto *Block = static_cast<uint8_t *>(Allocate(8));
  EXPECT_NE(Block[0], 0);
  Free(Block);
}

TEST_F(PoolTest, MisuseIsReportedAndRefused) {
  uint8_t Stack[8];
  void *Block = Allocate(32);
  Free(Block);
  // Has to be live and come after the first free, so that the interior pointer case points into a
  // valid block.
  void *Other = Allocate(32);
  struct Case {
    const char *What;
    void *Pointer;
    const char *Message;
  } Cases[] = {
      {"double free", Block, "freed twice"},
      {"unknown pointer", Stack, "no pool block"},
      {"interior pointer", static_cast<uint8_t *>(Other) + 8, "8 bytes into block"},
      {"null", nullptr, "FreePool(null)"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    F.ClearErrors();
    EXPECT_EQ(BS->FreePool(C.Pointer), EFI_INVALID_PARAMETER);
    ASSERT_THAT(F.Errors(), SizeIs(1));
    EXPECT_THAT(F.Errors()[0], HasSubstr(C.Message));
  }
  F.ClearErrors();
  // The refused free at 8 bytes in left the block alone, so freeing it properly still works.
  Free(Other);
}

TEST_F(PoolTest, OverrunsAndWritesAfterFreeAreReported) {
  // With poisoning on, a bad access ends the process; without it, a bad write is found later by
  // looking at the bytes. Each way needs its own checks.
  if (HostFirmware::PoolPoisoned()) {
    // Under the sanitizer the first touch is the report, reads included.
    auto *Overrun = static_cast<uint8_t *>(Allocate(10));
    // The death test runs the access in a child process, so this process goes on with the block
    // intact.
    EXPECT_DEATH({ volatile uint8_t Byte = Overrun[10]; (void)Byte; }, "use-after-poison");
    EXPECT_DEATH({ Overrun[25] = 1; }, "use-after-poison");
    auto *Stale = static_cast<uint8_t *>(Allocate(10));
    std::memcpy(Stale, "secret-ish", 10);
    Free(Stale);
    EXPECT_DEATH({ volatile uint8_t Byte = Stale[3]; (void)Byte; }, "use-after-poison");
    // The audit still sees what the freed block held, and its own looks at
    // guard bands and freed blocks report nothing.
    EXPECT_EQ(F.FindPattern("secret", 6).size(), 1u);
    const std::vector<uint8_t> Held = F.BlockBytes(Stale);
    EXPECT_EQ(std::string(Held.begin(), Held.end()), "secret-ish");
    Free(Overrun);
    EXPECT_THAT(F.Errors(), testing::IsEmpty());
    return;
  }
  auto *Overrun = static_cast<uint8_t *>(Allocate(10));
  // The first byte past the 10 requested. The write itself goes through here and shows up when the
  // errors are read.
  Overrun[10] = 1;
  EXPECT_THAT(F.Errors(), testing::ElementsAre(HasSubstr("written past its end")));
  Free(Overrun);  // reported once more at FreePool, then kept in the errors
  EXPECT_THAT(F.Errors(), testing::ElementsAre(HasSubstr("before FreePool")));
  F.ClearErrors();

  auto *Stale = static_cast<uint8_t *>(Allocate(10));
  Free(Stale);
  EXPECT_THAT(F.Errors(), testing::IsEmpty());
  Stale[3] = 0;
  EXPECT_THAT(F.Errors(), testing::ElementsAre(HasSubstr("written after FreePool")));
  // The record of what was there at FreePool is unchanged by the late write.
  EXPECT_EQ(F.BlockBytes(Stale)[3], 0xAF);
  // Puts the recorded byte back so that the freed block matches its record again.
  Stale[3] = 0xAF;
}

TEST_F(PoolTest, FaultInjectionByCountAndByRule) {
  void *Block = nullptr;
  // Counts from here on: First is allocation 1, and the next request is the one refused.
  F.FailNthAllocation(2);
  void *First = Allocate(4);
  EXPECT_EQ(BS->AllocatePool(EfiBootServicesData, 4, &Block), EFI_OUT_OF_RESOURCES);
  void *Third = Allocate(4);  // one-shot
  Free(First);
  Free(Third);

  const uint64_t Before = F.AllocationCount();
  // Refused requests take an index too. Size 100 fails as Before + 1, Small is Before + 2, the
  // 5-byte request fails as Before + 3, and Big is Before + 4.
  F.FailAllocationsWhere([&](size_t Size, uint64_t Index) { return Size == 100 || Index == Before + 3; });
  EXPECT_EQ(BS->AllocatePool(EfiBootServicesData, 100, &Block), EFI_OUT_OF_RESOURCES);
  void *Small = Allocate(99);
  EXPECT_EQ(BS->AllocatePool(EfiBootServicesData, 5, &Block), EFI_OUT_OF_RESOURCES);
  // Lifts the rule; otherwise the 100 bytes for Big would be refused by size.
  F.FailAllocationsWhere(nullptr);
  void *Big = Allocate(100);
  EXPECT_EQ(F.AllocationCount(), Before + 4);
  Free(Small);
  Free(Big);

  // Pool that firmware allocates on the driver's behalf obeys the same rules.
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  F.FailNthAllocation(1);
  // The handle buffer comes from the pool, so its allocation is the one that fails.
  EXPECT_EQ(BS->LocateHandleBuffer(ByProtocol, &EFI_HII_DATABASE_PROTOCOL_GUID, nullptr, &Count, &Handles), EFI_OUT_OF_RESOURCES);
}

TEST_F(PoolTest, InvalidRequestsAreRefused) {
  void *Block = nullptr;
  EXPECT_EQ(BS->AllocatePool(EfiBootServicesData, 8, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BS->AllocatePool(EfiMaxMemoryType, 8, &Block), EFI_INVALID_PARAMETER);
  // Adding four bytes or more to this size wraps around to a small number, so it must be refused
  // before any such sum is used.
  EXPECT_EQ(BS->AllocatePool(EfiBootServicesData, ~UINTN(0) - 3, &Block), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Block, nullptr);
}

TEST_F(PoolTest, WipeDetection) {
  auto *Wiped = static_cast<uint8_t *>(Allocate(12));
  auto *Partly = static_cast<uint8_t *>(Allocate(12));
  auto *Kept = static_cast<uint8_t *>(Allocate(12));
  std::memset(Wiped, 0, 12);
  // Bytes 6 to 11 keep the non-zero fill of a fresh block, so a check of 6 bytes passes and one of
  // 7 fails.
  std::memset(Partly, 0, 6);
  std::memset(Kept, 'x', 12);
  EXPECT_FALSE(F.WasZeroedBeforeFree(Wiped, 12)) << "a live block has not been freed";
  Free(Wiped);
  Free(Partly);
  Free(Kept);
  EXPECT_TRUE(F.WasZeroedBeforeFree(Wiped, 12));
  EXPECT_TRUE(F.BlockAt(Wiped)->AllZeroAtFree);
  EXPECT_TRUE(F.WasZeroedBeforeFree(Partly, 6));
  EXPECT_FALSE(F.WasZeroedBeforeFree(Partly, 7));
  EXPECT_FALSE(F.BlockAt(Partly)->AllZeroAtFree);
  EXPECT_FALSE(F.WasZeroedBeforeFree(Kept, 1));
  EXPECT_FALSE(F.WasZeroedBeforeFree(Wiped, 13)) << "more bytes than the block has";
}

TEST_F(PoolTest, SecretsAreFoundInLiveAndFreedBlocks) {
  const std::u16string Secret = u"S3cr\u00e9t";
  auto *Wide = static_cast<CHAR16 *>(Allocate(64));
  // Three characters in is byte offset 6, so the search has to look past the start of a block.
  std::memcpy(Wide + 3, Secret.data(), Secret.size() * 2);  // not at the block start
  EXPECT_TRUE(F.SecretSurvives(Secret));
  EXPECT_FALSE(F.SecretSurvives(Secret, Wide)) << "the excluded block is the only holder";
  Free(Wide);
  EXPECT_TRUE(F.SecretSurvives(Secret)) << "freed without a wipe";
  EXPECT_THAT(F.FindPattern(Secret.data(), Secret.size() * 2), SizeIs(1));

  // ASCII form: the low bytes of each character.
  auto *Narrowed = static_cast<char *>(Allocate(16));
  // The character U+00E9 narrows to the single byte E9.
  const char Low[] = {'S', '3', 'c', 'r', '\xe9', 't'};
  std::memcpy(Narrowed + 5, Low, sizeof(Low));
  Free(Narrowed);
  // Only the narrow copy matches: in the wide block a zero byte follows each of these characters.
  std::vector<PoolBlock> Found = F.FindPattern(Low, sizeof(Low));
  ASSERT_THAT(Found, SizeIs(1));
  // The result names the start of the block, not the place 5 bytes in where the match lies.
  EXPECT_EQ(Found[0].Address, reinterpret_cast<uint8_t *>(Narrowed));

  EXPECT_FALSE(F.SecretSurvives(u"S3cret!"));
  // An empty secret counts as not found; a plain search would match it everywhere.
  EXPECT_FALSE(F.SecretSurvives(u""));
}

TEST_F(PoolTest, WipedSecretDoesNotSurvive) {
  const std::u16string Secret = u"hunter2";
  auto *Text = static_cast<CHAR16 *>(Allocate((Secret.size() + 1) * 2));
  std::memcpy(Text, Secret.c_str(), (Secret.size() + 1) * 2);
  // The wipe has to come before Free, because the record is taken at that point. It covers 16
  // bytes: seven characters and the terminator, two bytes each.
  std::memset(Text, 0, (Secret.size() + 1) * 2);
  Free(Text);
  EXPECT_FALSE(F.SecretSurvives(Secret));
  EXPECT_TRUE(F.WasZeroedBeforeFree(Text, (Secret.size() + 1) * 2));
}

}  // namespace
}  // namespace host

#include "tests/support/SupportFixture.h"
#include "auth/base/List.h"
#include "support/Pool.h"

namespace {

using ListTest = SupportTest;

LIST_ENTRY *NewEntry() { return static_cast<LIST_ENTRY *>(PoolAllocateZeroed(sizeof(LIST_ENTRY) + 8)); }

TEST_F(ListTest, RemovingTheOnlyEntryLeavesAnEmptyHead) {
  LIST_ENTRY Head;
  InitializeListHead(&Head);
  LIST_ENTRY *Entry = NewEntry();
  InsertTailList(&Head, Entry);
  EXPECT_FALSE(IsListEmpty(&Head));
  ListRemoveAndFree(Entry);
  EXPECT_EQ(Head.ForwardLink, &Head);
  EXPECT_EQ(Head.BackLink, &Head);
  EXPECT_TRUE(Leaks().empty());
  ListRemoveAndFree(nullptr);
}

TEST_F(ListTest, RemovingAMiddleEntryRelinksItsNeighbours) {
  LIST_ENTRY Head;
  InitializeListHead(&Head);
  LIST_ENTRY *Entries[3] = {NewEntry(), NewEntry(), NewEntry()};
  for (auto *Entry : Entries) InsertTailList(&Head, Entry);
  ListRemoveAndFree(Entries[1]);
  EXPECT_EQ(Head.ForwardLink, Entries[0]);
  EXPECT_EQ(Entries[0]->ForwardLink, Entries[2]);
  EXPECT_EQ(Entries[2]->BackLink, Entries[0]);
  EXPECT_EQ(Head.BackLink, Entries[2]);
  ListRemoveAndFree(Entries[0]);
  ListRemoveAndFree(Entries[2]);
  EXPECT_TRUE(IsListEmpty(&Head));
  EXPECT_TRUE(Leaks().empty());
}

}  // namespace

#include "auth/base/List.h"

#include "support/Pool.h"

VOID InitializeListHead(LIST_ENTRY *Head) {
  Head->ForwardLink = Head;
  Head->BackLink = Head;
}

VOID InsertTailList(LIST_ENTRY *Head, LIST_ENTRY *Entry) {
  Entry->ForwardLink = Head;
  Entry->BackLink = Head->BackLink;
  Head->BackLink->ForwardLink = Entry;
  Head->BackLink = Entry;
}

BOOLEAN IsListEmpty(const LIST_ENTRY *Head) { return Head->ForwardLink == Head; }

VOID ListRemoveAndFree(LIST_ENTRY *Entry) {
  if (Entry == nullptr) return;
  Entry->ForwardLink->BackLink = Entry->BackLink;
  Entry->BackLink->ForwardLink = Entry->ForwardLink;
  VOID *Block = Entry;
  PoolFreeAndClear(&Block);
}

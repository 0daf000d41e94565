// Circular doubly linked lists through a head entry owned by the list's owner.
#pragma once

#include "uefi/UefiBase.h"

VOID InitializeListHead(LIST_ENTRY *Head);
// Links Entry in front of Head, i.e. at the end of the list.
VOID InsertTailList(LIST_ENTRY *Head, LIST_ENTRY *Entry);
BOOLEAN IsListEmpty(const LIST_ENTRY *Head);
// Unlinks Entry from its neighbours and frees its pool block (the entry sits
// at the start of the block). A null Entry does nothing.
VOID ListRemoveAndFree(LIST_ENTRY *Entry);

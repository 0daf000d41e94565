#include "auth/base/DialogConstruction.h"

#include "auth/base/PromptCaches.h"
#include "support/HiiStrings.h"
#include "support/Pool.h"

namespace {

// Fills the empty slot Records[*Count] with a zeroed record of Size bytes and
// the text of StringId. Leaves the slot as it was on failure.
template <class T> [[nodiscard]] EFI_STATUS AddRecord(T **Records, UINTN *Count, UINT16 StringId, UINTN Capacity, T **Added) {
  if (Records == nullptr || Count == nullptr || Capacity == 0) return EFI_INVALID_PARAMETER;
  if (*Count >= Capacity) return EFI_OUT_OF_RESOURCES;

  T **Slot = &Records[*Count];
  EFI_STATUS Status = PoolAllocateInto(Slot, sizeof(T));
  // A slot that was not empty stays with its owner.
  if (Status == EFI_INVALID_PARAMETER) return Status;
  if (EFI_ERROR(Status)) {
    PoolFreeAndClear(Slot);
    return Status;
  }

  CHAR16 *Text = GetDriverStringOrEnglish(StringId);
  if (Text == nullptr) {
    PoolFreeAndClear(Slot);
    return EFI_NOT_FOUND;
  }
  (*Slot)->Text = Text;
  *Added = *Slot;
  ++*Count;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS GetDialogService(DialogService **Service) {
  if (Service == nullptr) return EFI_INVALID_PARAMETER;
  DialogService *Dialog = gPromptCaches.Dialog.Get();
  if (Dialog == nullptr) return EFI_NOT_FOUND;
  *Service = Dialog;
  return EFI_SUCCESS;
}

EFI_STATUS DialogAddLine(DialogLine **Lines, UINTN *Count, UINT16 StringId, UINTN Capacity) {
  DialogLine *Line = nullptr;
  return AddRecord(Lines, Count, StringId, Capacity, &Line);
}

EFI_STATUS DialogAddItem(DialogItem **Items, UINTN *Count, UINT16 StringId, UINT64 Value, UINTN Capacity) {
  DialogItem *Item = nullptr;
  EFI_STATUS Status = AddRecord(Items, Count, StringId, Capacity, &Item);
  if (!EFI_ERROR(Status)) Item->Value = Value;
  return Status;
}

VOID DialogFreeLines(DialogLine **Lines, UINTN Count) {
  if (Lines == nullptr) return;
  for (UINTN Index = 0; Index < Count; ++Index) {
    if (Lines[Index] == nullptr) continue;
    // The text sits unaligned in the packed line: release it through a copy.
    CHAR16 *Text = Lines[Index]->Text;
    PoolFreeAndClear(&Text);
    Lines[Index]->Text = nullptr;
    PoolFreeAndClear(&Lines[Index]);
  }
}

VOID DialogFreeTexts(CHAR16 **Texts, UINTN Count) {
  if (Texts == nullptr) return;
  for (UINTN Index = 0; Index < Count; ++Index) PoolFreeAndClear(&Texts[Index]);
}

VOID DialogFreeItems(DialogItem **Items, UINTN Count) {
  if (Items == nullptr) return;
  for (UINTN Index = 0; Index < Count; ++Index) {
    if (Items[Index] == nullptr) continue;
    PoolFreeAndClear(&Items[Index]->Text);
    PoolFreeAndClear(&Items[Index]);
  }
}

EFI_STATUS ShowDialogFromIdList(UINT16 TitleId, UINT16 ButtonId, UINTN LineCount, UINTN ItemCount,
                                DialogServiceFlags Flags, UINTN *Selected, __builtin_va_list Ids) {
  if (LineCount == 0 || Selected == nullptr) return EFI_INVALID_PARAMETER;
  // Each id fills a 64-bit argument slot; only its low 16 bits count.
#define NEXT_STRING_ID() static_cast<UINT16>(__builtin_va_arg(Ids, UINT64))

  DialogService *Dialog = nullptr;
  EFI_STATUS Status = GetDialogService(&Dialog);
  if (EFI_ERROR(Status)) return Status;

  DialogArray<DialogLine> Lines;
  Status = Lines.Allocate(LineCount);
  if (EFI_ERROR(Status)) return Status;
  DialogArray<DialogItem> Items;
  Status = Items.Allocate(ItemCount);
  if (EFI_ERROR(Status)) return Status;

  PoolPtr<CHAR16> Title(GetDriverStringOrEnglish(TitleId));

  // Every line id is taken from the list, even after a line that could not be
  // added: the item ids follow them.
  UINTN Added = 0;
  BOOLEAN LinesEnded = FALSE;
  for (UINTN Index = 0; Index < LineCount; ++Index) {
    UINT16 Id = NEXT_STRING_ID();
    if (!LinesEnded && EFI_ERROR(DialogAddLine(Lines.Get(), &Added, Id, LineCount))) LinesEnded = TRUE;
  }

  UINTN ItemsAdded = 0;
  if (ButtonId != 0) {
    Status = DialogAddItem(Items.Get(), &ItemsAdded, ButtonId, 0, ItemCount);
    if (EFI_ERROR(Status)) return Status;
  } else {
    for (UINTN Index = 0; Index < ItemCount; ++Index) {
      Status = DialogAddItem(Items.Get(), &ItemsAdded, NEXT_STRING_ID(), Index, ItemCount);
      if (EFI_ERROR(Status)) return Status;
    }
  }

#undef NEXT_STRING_ID

  return SelectFromList(Dialog, Title.Get(), nullptr, Lines.Get(), Items.Get(), Selected, Flags, ListShape::Buttons);
}

EFI_STATUS ShowDialogFromIds(UINT16 TitleId, UINT16 ButtonId, UINTN LineCount, UINTN ItemCount, DialogServiceFlags Flags,
                             UINTN *Selected, ...) {
  __builtin_va_list Ids;
  __builtin_va_start(Ids, Selected);
  EFI_STATUS Status = ShowDialogFromIdList(TitleId, ButtonId, LineCount, ItemCount, Flags, Selected, Ids);
  __builtin_va_end(Ids);
  return Status;
}

EFI_STATUS ShowMessageDialog(UINT16 TitleId, DialogServiceFlags Flags, UINT16 ButtonId, UINTN LineCount, ...) {
  // Without a button the dialog would read an item id nobody passed.
  if (LineCount == 0 || ButtonId == 0) return EFI_INVALID_PARAMETER;

  UINTN Dismissed = 0;
  __builtin_va_list Ids;
  __builtin_va_start(Ids, LineCount);
  EFI_STATUS Status = ShowDialogFromIdList(TitleId, ButtonId, LineCount, 1, Flags, &Dismissed, Ids);
  __builtin_va_end(Ids);
  return Status;
}

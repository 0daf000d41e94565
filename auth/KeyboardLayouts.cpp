#include "auth/KeyboardLayouts.h"

#include "strings/DriverStrings.h"
#include "support/HiiStrings.h"
#include "support/Locate.h"
#include "support/Memory.h"
#include "support/Pool.h"
#include "support/SizeQuery.h"

namespace {

// The listing's entries with the names not yet taken over; released with
// those names.
struct EntryBuffer {
  LayoutEntry *Entries = nullptr;
  UINTN Count = 0;
  ~EntryBuffer() {
    for (UINTN Index = 0; Entries != nullptr && Index < Count; ++Index) PoolFreeAndClear(&Entries[Index].Name);
    PoolFreeAndClear(&Entries);
  }
};

// Two-call listing into Buffer (the size query's rules, support/SizeQuery.h,
// with the count in entries). Returns the final status; on success Buffer
// holds Buffer.Count entries (possibly none, with no block). Never more
// entries are taken than were allocated, whatever the fill call counts.
[[nodiscard]] EFI_STATUS ListEntries(ListLayoutsFunction List, EntryBuffer &Buffer) {
  if (List == nullptr) return EFI_UNSUPPORTED;
  UINTN SizedCount = 0;
  SizedBlock Listed;
  EFI_STATUS Status = QueryIntoPool({sizeof(LayoutEntry), sizeof(LayoutEntry), 0}, &Listed, [&](UINTN *Count, VOID *Entries) {
    const UINTN Given = *Count;
    EFI_STATUS Answer = List(static_cast<LayoutEntry *>(Entries), Count);
    if (Entries == nullptr) SizedCount = *Count;
    // A filled listing hands its names over, so a count above the entries
    // given is taken as the entries given: refusing it would lose the names.
    if (Entries != nullptr && !EFI_ERROR(Answer) && *Count > Given) *Count = Given;
    // A fill that warns is no listing, but its names are ours to release.
    if (Entries != nullptr && Answer != EFI_SUCCESS && !EFI_ERROR(Answer)) {
      auto *Filled = static_cast<LayoutEntry *>(Entries);
      for (UINTN Index = 0; Index < *Count; ++Index) PoolFreeAndClear(&Filled[Index].Name);
    }
    return Answer;
  });
  // A sizing call that succeeds hands over nothing: an empty listing,
  // whatever count came with it; "too small" for nothing is an empty
  // listing too (for more than memory holds it is no listing).
  if (Listed.SizingStatus == EFI_SUCCESS) return EFI_SUCCESS;
  if (Listed.SizingStatus == EFI_BUFFER_TOO_SMALL && SizedCount == 0) return EFI_SUCCESS;
  // A failed fill hands over no names.
  if (EFI_ERROR(Status)) return Status;
  Buffer.Entries = static_cast<LayoutEntry *>(Listed.Block);
  Buffer.Count = Listed.Elements;
  return Status;
}

VOID FreeSelector(LayoutSelector *Selector) {
  if (Selector == nullptr) return;
  CHAR16 *Label = Selector->Label;
  PoolFreeAndClear(&Label);
  LayoutChoice **Choices = Selector->Choices;
  for (UINTN Index = 0; Choices != nullptr && Choices[Index] != nullptr; ++Index) {
    PoolFreeAndClear(&Choices[Index]->Name);
    PoolFreeAndClear(&Choices[Index]->Id);
    PoolFreeAndClear(&Choices[Index]);
  }
  PoolFreeAndClear(&Choices);
  PoolFreeAndClear(&Selector);
}

}  // namespace

LayoutSelector *BuildLayoutSelector(const EFI_GUID *Current, BOOLEAN AllLayouts) {
  LayoutListService *Layouts = nullptr;
  if (EFI_ERROR(LocateInterface(LayoutListServiceGuid, &Layouts))) return nullptr;

  auto *Selector = static_cast<LayoutSelector *>(PoolAllocateZeroed(sizeof(LayoutSelector)));
  if (Selector == nullptr) return nullptr;

  EntryBuffer Listed;
  // Anything but a plain success leaves the selector all zero.
  if (ListEntries(AllLayouts ? Layouts->ListLayouts : Layouts->ListUserLayouts, Listed) != EFI_SUCCESS) return Selector;

  auto **Choices = static_cast<LayoutChoice **>(PoolAllocateZeroed((Listed.Count + 1) * sizeof(LayoutChoice *)));
  if (Choices == nullptr) return Selector;

  UINT16 Selected = 0;
  for (UINTN Index = 0; Index < Listed.Count; ++Index) {
    LayoutEntry &Entry = Listed.Entries[Index];
    auto *Choice = static_cast<LayoutChoice *>(PoolAllocateZeroed(sizeof(LayoutChoice)));
    // The null slot ends the array for the dialog and for the release alike;
    // the names not taken over go with the entry buffer.
    if (Choice == nullptr) break;
    Choices[Index] = Choice;
    Choice->Name = Entry.Name;
    Entry.Name = nullptr;
    Choice->Id = static_cast<EFI_GUID *>(PoolAllocateCopy(sizeof(EFI_GUID), &Entry.Id));
    if (Current != nullptr && Choice->Id != nullptr && GuidEquals(*Choice->Id, *Current)) {
      Selected = static_cast<UINT16>(Index);
    }
  }

  Selector->Label = GetDriverString(STR_KEYBOARD_LAYOUT);
  Selector->Choices = Choices;
  Selector->Selected = Selected;
  Selector->OnChosen = OnLayoutChosen;
  return Selector;
}

VOID FreeLayoutSelectors(LayoutSelector **Array) {
  if (Array == nullptr) return;
  for (UINTN Slot = 0; Slot < 2; ++Slot) {
    LayoutSelector *Selector = Array[Slot];
    Array[Slot] = nullptr;
    FreeSelector(Selector);
  }
}

EFI_STATUS EFIAPI OnLayoutChosen(EFI_GUID *Id) {
  if (Id == nullptr) return EFI_INVALID_PARAMETER;
  KeyboardService *Keyboard = nullptr;
  EFI_STATUS Status = LocateInterface(KeyboardServiceGuid, &Keyboard);
  if (EFI_ERROR(Status)) return Status;
  return Keyboard->SetLayout(Id);
}

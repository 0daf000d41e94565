#include "platform/host/doubles/LayoutListServiceDouble.h"

#include <cstring>

#include "platform/host/OutsideCalls.h"

namespace host {

struct LayoutListServiceDouble::Forward {
  static EFI_STATUS EFIAPI ListUserLayouts(LayoutEntry *Buffer, UINTN *Count) {
    return Live().Answer(LayoutListing::User, Buffer, Count);
  }
  static EFI_STATUS EFIAPI ListLayouts(LayoutEntry *Buffer, UINTN *Count) {
    return Live().Answer(LayoutListing::All, Buffer, Count);
  }
  static EFI_STATUS EFIAPI Unused() {
    Live().Error("an operation other than slots 7 and 8 was called");
    return EFI_UNSUPPORTED;
  }
};

LayoutListServiceDouble::LayoutListServiceDouble() {
  void *Unused = reinterpret_cast<void *>(&Forward::Unused);
  Table_.Slot1 = Table_.Slot2 = Table_.Slot3 = Table_.Slot4 = Table_.Slot5 = Table_.Slot6 = Unused;
  Table_.ListUserLayouts = Forward::ListUserLayouts;
  Table_.ListLayouts = Forward::ListLayouts;
  HOST_OUTSIDE_CALL(Table_, LayoutListService, ListUserLayouts);
  HOST_OUTSIDE_CALL(Table_, LayoutListService, ListLayouts);
}

EFI_STATUS LayoutListServiceDouble::Answer(LayoutListing Which, LayoutEntry *Buffer, UINTN *Count) {
  if (Count == nullptr) {
    Error("listing called with a null count");
    return EFI_INVALID_PARAMETER;
  }
  Listing &L = Which == LayoutListing::User ? User : All;
  LayoutListCall Call{Which, Buffer == nullptr, *Count, *Count};
  // Reads *Count when called, so a new count must be stored before Done runs.
  auto Done = [&](EFI_STATUS Status) {
    Call.CountOut = *Count;
    Call.Status = Status;
    Calls_.push_back(Call);
    return Status;
  };

  if (Buffer == nullptr) {
    if (std::optional<SizingAnswer> Scripted = L.Sizing.Next()) {
      *Count = Scripted->Count;
      return Done(Scripted->Status);
    }
    *Count = L.Layouts.size();
    return Done(EFI_BUFFER_TOO_SMALL);
  }
  // A scripted status leaves both Buffer and *Count as they were.
  if (std::optional<EFI_STATUS> Scripted = L.Fill.Next()) return Done(*Scripted);
  if (*Count < L.Layouts.size()) {
    *Count = L.Layouts.size();
    return Done(EFI_BUFFER_TOO_SMALL);
  }

  // Names are all allocated before Buffer or Names_ is touched, so running out of pool midway
  // leaves no partial result.
  std::vector<CHAR16 *> Made;
  for (const Layout &Item : L.Layouts) {
    // Includes the terminator: a two-character name takes (2 + 1) * 2 = 6 bytes.
    size_t Bytes = (Item.Name.size() + 1) * sizeof(CHAR16);
    auto *Name = static_cast<CHAR16 *>(AllocatePool(Bytes));
    if (Name == nullptr) {
      // A failed fill hands nothing over.
      for (CHAR16 *Block : Made) HostFirmware::Current().BootServices()->FreePool(Block);
      return Done(EFI_OUT_OF_RESOURCES);
    }
    std::memcpy(Name, Item.Name.c_str(), Bytes);
    Made.push_back(Name);
  }
  for (size_t Index = 0; Index < Made.size(); ++Index) {
    Buffer[Index].Id = L.Layouts[Index].Id;
    Buffer[Index].Name = Made[Index];
    Names_.push_back(Made[Index]);
  }
  *Count = L.Layouts.size();
  return Done(EFI_SUCCESS);
}

}  // namespace host

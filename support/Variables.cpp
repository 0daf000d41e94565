#include "support/Variables.h"

#include "support/Globals.h"
#include "support/Pool.h"

// Two zero bytes stand behind the data of every copy, so that text read from
// a variable is terminated even when the variable holds no terminator.
static constexpr UINTN kTrailingZeros = 2;

EFI_STATUS ReadVariableCopy(const CHAR16 *Name, const EFI_GUID *Guid, VOID **Slot, UINTN *DataSize) {
  *Slot = nullptr;
  if (DataSize != nullptr) *DataSize = 0;
  UINTN Size = 0;
  EFI_STATUS Status = gRT->GetVariable(Name, Guid, nullptr, &Size, nullptr);
  // A sizing call that succeeds has read nothing: a variable without data
  // does not exist (writing one deletes it), and callers rely on a block
  // behind every success.
  if (Status == EFI_SUCCESS) return EFI_NOT_FOUND;
  if (Status != EFI_BUFFER_TOO_SMALL) return Status;
  *Slot = PoolAllocateZeroed(Size + kTrailingZeros);
  if (*Slot == nullptr) return EFI_OUT_OF_RESOURCES;
  UINTN ReadSize = Size;
  Status = gRT->GetVariable(Name, Guid, nullptr, &ReadSize, *Slot);
  if (EFI_ERROR(Status)) {
    PoolFreeAndClear(Slot);
    return Status;
  }
  // A variable that shrank between the calls still ends in zeros; one that
  // grew was refused above with EFI_BUFFER_TOO_SMALL.
  if (DataSize != nullptr) *DataSize = ReadSize;
  return EFI_SUCCESS;
}

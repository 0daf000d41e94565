#include "support/Variables.h"

#include "support/Globals.h"
#include "support/Pool.h"
#include "support/SizeQuery.h"

// Two zero bytes stand behind the data of every copy, so that text read from
// a variable is terminated even when the variable holds no terminator.
static constexpr SizeQueryShape kVariableShape = {1, 1, 2};

EFI_STATUS ReadVariableCopy(const CHAR16 *Name, const EFI_GUID *Guid, VOID **Slot, UINTN *DataSize) {
  *Slot = nullptr;
  if (DataSize != nullptr) *DataSize = 0;
  SizedBlock Copy;
  EFI_STATUS Status = QueryIntoPool(kVariableShape, &Copy, [&](UINTN *Size, VOID *Buffer) {
    return gRT->GetVariable(Name, Guid, nullptr, Size, Buffer);
  });
  if (EFI_ERROR(Status)) return Status;
  // A variable that shrank between the calls still ends in zeros; one that
  // grew was refused with EFI_BUFFER_TOO_SMALL.
  *Slot = Copy.Block;
  if (DataSize != nullptr) *DataSize = Copy.Bytes;
  return EFI_SUCCESS;
}

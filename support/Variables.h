// Reading firmware variables into pool.
#pragma once

#include "uefi/UefiBase.h"

// Reads variable Name under Guid into a new pool block stored in *Slot (null
// on failure). The block holds the data followed by two zero bytes, so a
// UTF-16 text read with it is always terminated. *DataSize (optional) gets the
// number of data bytes read, 0 on failure. The sizes the variable service
// reports follow the size query's rules (support/SizeQuery.h). Returns
// EFI_SUCCESS (always with a block; a warning from the read too), the error
// of the sizing call (EFI_NOT_FOUND, ...), EFI_NOT_FOUND when the sizing call
// succeeds (nothing was read), EFI_DEVICE_ERROR when it warns or when the read
// claims more than the block, EFI_BAD_BUFFER_SIZE for a size of 0 or one that
// overflows, EFI_OUT_OF_RESOURCES, or the error of the read. Every failure
// means "no variable" to the callers.
[[nodiscard]] EFI_STATUS ReadVariableCopy(const CHAR16 *Name, const EFI_GUID *Guid, VOID **Slot, UINTN *DataSize = nullptr);

template <class T>
[[nodiscard]] inline EFI_STATUS ReadVariableCopy(const CHAR16 *Name, const EFI_GUID *Guid, T **Slot, UINTN *DataSize = nullptr) {
  return ReadVariableCopy(Name, Guid, reinterpret_cast<VOID **>(Slot), DataSize);
}

// Reading firmware variables into pool.
#pragma once

#include "uefi/UefiBase.h"

// Reads variable Name under Guid into a new pool block stored in *Slot (null
// on failure). The block holds the data followed by two zero bytes, so a
// UTF-16 text read with it is always terminated. *DataSize (optional) gets the
// number of data bytes read, 0 on failure. Returns EFI_SUCCESS (always with a
// block), the status of the sizing call when it is an error other than
// EFI_BUFFER_TOO_SMALL (EFI_NOT_FOUND, ...), EFI_NOT_FOUND when the sizing
// call claims success (nothing was read), EFI_OUT_OF_RESOURCES, or the status
// of the failing read.
[[nodiscard]] EFI_STATUS ReadVariableCopy(const CHAR16 *Name, const EFI_GUID *Guid, VOID **Slot, UINTN *DataSize = nullptr);

template <class T>
[[nodiscard]] inline EFI_STATUS ReadVariableCopy(const CHAR16 *Name, const EFI_GUID *Guid, T **Slot, UINTN *DataSize = nullptr) {
  return ReadVariableCopy(Name, Guid, reinterpret_cast<VOID **>(Slot), DataSize);
}

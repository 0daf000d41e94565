// Typed protocol lookup.
#pragma once

#include "support/Globals.h"

// Locates the first interface of Guid into *Interface. A located but null
// interface counts as absent: EFI_NOT_FOUND, and *Interface stays null.
template <class T> [[nodiscard]] inline EFI_STATUS LocateInterface(const EFI_GUID &Guid, T **Interface) {
  VOID *Found = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&Guid, nullptr, &Found);
  *Interface = nullptr;
  if (EFI_ERROR(Status)) return Status;
  if (Found == nullptr) return EFI_NOT_FOUND;
  *Interface = static_cast<T *>(Found);
  return EFI_SUCCESS;
}

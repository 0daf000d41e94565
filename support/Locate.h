// Typed protocol lookup.
#pragma once

#include "support/Globals.h"

// Locates the first interface of Guid into *Interface. A located but null
// interface counts as absent: EFI_NOT_FOUND, and *Interface stays null.
// Written once, out of line: every typed lookup below is a call of it.
[[nodiscard]] EFI_STATUS LocateAnyInterface(const EFI_GUID &Guid, VOID **Interface);

// As LocateAnyInterface, for a caller to whom the absence decides something:
// EFI_NOT_FOUND only when LocateProtocol answered it (nothing is installed
// under Guid); a located but null interface is installed and broken:
// EFI_DEVICE_ERROR. Any other failure is LocateProtocol's status.
[[nodiscard]] EFI_STATUS LocateInstalledInterface(const EFI_GUID &Guid, VOID **Interface);

template <class T> [[nodiscard]] inline EFI_STATUS LocateInterface(const EFI_GUID &Guid, T **Interface) {
  VOID *Found = nullptr;
  EFI_STATUS Status = LocateAnyInterface(Guid, &Found);
  *Interface = static_cast<T *>(Found);
  return Status;
}

// "Locate once, keep it, retry while absent": an outside interface that is
// used again and again, located by GUID on the first use that finds it and
// kept for the driver's life.
#pragma once

#include "support/Locate.h"

// A plain aggregate holding one pointer: a driver-wide CachedInterface is
// constant-initialised empty (no constructor runs) and emptied again by
// zeroing the caches it lives in at image entry.
template <class T, const EFI_GUID &Guid> struct CachedInterface {
  T *Interface;  // null until a lookup found it

  // The interface, located now if none is kept yet; null while the platform
  // has none (a located but null interface counts as absent), and the next
  // call looks again. Once found it is never looked up again.
  T *Get() {
    if (Interface == nullptr) (VOID) LocateInterface(Guid, &Interface);
    return Interface;
  }

  // As Get, with the lookup's status: EFI_SUCCESS once the interface is
  // held, else the failure of LocateInterface (the status LocateProtocol
  // returned, or EFI_NOT_FOUND for a located but null interface).
  [[nodiscard]] EFI_STATUS Locate() {
    if (Interface != nullptr) return EFI_SUCCESS;
    return LocateInterface(Guid, &Interface);
  }
};
static_assert(__is_trivial(CachedInterface<VOID, EFI_PCD_PROTOCOL_GUID>) &&
                  sizeof(CachedInterface<VOID, EFI_PCD_PROTOCOL_GUID>) == sizeof(VOID *),
              "a cache is one pointer that zeroing empties");

// Protocol lookup for the prompt driver's own calls.
#pragma once

#include "support/Locate.h"

// LocateInterface for an interface of type T, made through its untyped form:
// every lookup of the driver then runs the one copy of the lookup instead of
// one per interface type. Same results as LocateInterface.
template <class T> [[nodiscard]] inline EFI_STATUS LocateService(const EFI_GUID &Guid, T **Interface) {
  return LocateInterface(Guid, reinterpret_cast<VOID **>(Interface));
}

/*
 * Wraps LocateProtocol, so gBS must be set first; a failed lookup overwrites the caller's pointer
 * with null.
 */
#include "support/Locate.h"

EFI_STATUS LocateAnyInterface(const EFI_GUID &Guid, VOID **Interface) {
  VOID *Found = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&Guid, nullptr, &Found);
  *Interface = nullptr;
  if (EFI_ERROR(Status)) return Status;
  if (Found == nullptr) return EFI_NOT_FOUND;
  *Interface = Found;
  return EFI_SUCCESS;
}

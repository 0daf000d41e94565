#include "support/Locate.h"

namespace {

EFI_STATUS Lookup(const EFI_GUID &Guid, VOID **Interface, EFI_STATUS NullInterface) {
  VOID *Found = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&Guid, nullptr, &Found);
  *Interface = nullptr;
  if (EFI_ERROR(Status)) return Status;
  if (Found == nullptr) return NullInterface;
  *Interface = Found;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS LocateAnyInterface(const EFI_GUID &Guid, VOID **Interface) { return Lookup(Guid, Interface, EFI_NOT_FOUND); }

EFI_STATUS LocateInstalledInterface(const EFI_GUID &Guid, VOID **Interface) { return Lookup(Guid, Interface, EFI_DEVICE_ERROR); }

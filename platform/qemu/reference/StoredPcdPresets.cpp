#include "platform/qemu/reference/StoredPcdPresets.h"

#include "platform/qemu/reference/PcdInterposer.h"
#include "platform/qemu/reference/ReferencePlatform.h"
#include "support/Pool.h"
#include "support/Variables.h"

EFI_STATUS ApplyStoredPcdPresets(UINTN *Applied) {
  *Applied = 0;
  PoolPtr<StoredPcdPreset> Entries;
  UINTN Size = 0;
  EFI_STATUS Status = ReadVariableCopy(kStoredPcdVariableName, &kReferencePlatformGuid, Entries.Slot(), &Size);
  if (EFI_ERROR(Status)) return EFI_NOT_FOUND;
  if (Size % sizeof(StoredPcdPreset) != 0 || Size / sizeof(StoredPcdPreset) > kStoredPcdMaxEntries) {
    return EFI_COMPROMISED_DATA;
  }
  for (UINTN I = 0; I < Size / sizeof(StoredPcdPreset); ++I) {
    if (!EFI_ERROR(PcdShadowPreset(Entries.Get()[I].Token, Entries.Get()[I].Value, nullptr))) ++*Applied;
  }
  return EFI_SUCCESS;
}

/*
 * Wraps the boot services pool, so gBS must be set before a block is allocated or freed.
 * Allocations all pass through PoolAllocate and releases through PoolFreeAndClear, which nulls the
 * slot so that a repeated release does nothing.
 */
#include "support/Pool.h"

#include "support/Globals.h"
#include "support/Memory.h"

VOID *PoolAllocate(UINTN Size) {
  VOID *Block = nullptr;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, Size, &Block))) return nullptr;
  return Block;
}

VOID *PoolAllocateZeroed(UINTN Size) {
  VOID *Block = PoolAllocate(Size);
  if (Block != nullptr && Size != 0) ZeroBuffer(Block, Size);
  return Block;
}

VOID *PoolAllocateCopy(UINTN Size, const VOID *Source) {
  VOID *Block = PoolAllocate(Size);
  if (Block != nullptr && Size != 0 && Block != Source) CopyBuffer(Block, Source, Size);
  return Block;
}

VOID PoolFreeAndClear(VOID **Slot) {
  if (Slot == nullptr || *Slot == nullptr) return;
  gBS->FreePool(*Slot);
  *Slot = nullptr;
}

VOID PoolWipeAndFree(VOID **Slot, UINTN Size) {
  if (*Slot == nullptr) return;
  // The wipe must come before the release, after which the block is no longer ours to write.
  if (Size != 0) ZeroSecret(*Slot, Size);
  PoolFreeAndClear(Slot);
}

EFI_STATUS PoolAllocateInto(VOID **Slot, UINTN Size) {
  // Overwriting a filled slot could lose the last pointer to its block.
  if (*Slot != nullptr || Size == 0) return EFI_INVALID_PARAMETER;
  *Slot = PoolAllocateZeroed(Size);
  return *Slot == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

// Where SmbiosMiscDxe finds the firmware identity block
// (contracts/IdentityBlock.h holds its address and layout).
#pragma once

#include "contracts/IdentityBlock.h"

// The start of the identity block: the only way the driver reaches it.
// Firmware: physical kIdentityBlockAddress (mapped one to one while boot
// services run).
const UINT8 *IdentityBlockBase();

inline const IdentityFields *IdentityBlockFields() {
  return reinterpret_cast<const IdentityFields *>(IdentityBlockBase() + kIdentityFieldsOffset);
}

#if !defined(UEFI_FIRMWARE_BUILD)
// Host builds only: makes IdentityBlockBase answer Block, which must hold at
// least kIdentityBlockBytesRead bytes; null brings back a built-in all-zero
// block. Host processes have nothing mapped at the physical address.
VOID SetHostIdentityBlock(const UINT8 *Block);
#endif

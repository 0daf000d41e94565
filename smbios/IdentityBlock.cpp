/*
 * Picks the block's start address at build time: firmware uses the fixed physical one, other
 * builds the block last set, which is not copied and must outlive reads.
 */
#include "smbios/IdentityBlock.h"

#if defined(UEFI_FIRMWARE_BUILD)

const UINT8 *IdentityBlockBase() { return reinterpret_cast<const UINT8 *>(static_cast<UINTN>(kIdentityBlockAddress)); }

#else

namespace {
alignas(8) const UINT8 kBlankIdentityBlock[kIdentityBlockBytesRead] = {};
const UINT8 *gHostIdentityBlock = nullptr;
}  // namespace

const UINT8 *IdentityBlockBase() { return gHostIdentityBlock != nullptr ? gHostIdentityBlock : kBlankIdentityBlock; }

VOID SetHostIdentityBlock(const UINT8 *Block) { gHostIdentityBlock = Block; }

#endif

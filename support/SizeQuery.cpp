#include "support/SizeQuery.h"

#include "support/Memory.h"
#include "support/Pool.h"

namespace {

// Bytes of the block for Units reported units, or 0 when that overflows.
UINTN BlockBytes(UINTN Units, const SizeQueryShape &Shape) {
  const UINTN Element = Shape.ElementBytes == 0 ? 1 : Shape.ElementBytes;
  UINTN Bytes;
  if (__builtin_mul_overflow(Units, Shape.UnitBytes, &Bytes)) return 0;
  const UINTN Elements = Bytes / Element + (Bytes % Element != 0 ? 1 : 0);
  UINTN Total;
  if (__builtin_add_overflow(Elements, Shape.ExtraElements, &Total) || __builtin_mul_overflow(Total, Element, &Total)) return 0;
  return Total;
}

}  // namespace

EFI_STATUS QueryIntoPool(SIZE_QUERY_CALL Call, VOID *Context, const SizeQueryShape &Shape, SizedBlock *Result) {
  *Result = SizedBlock{};
  UINTN Units = 0;
  EFI_STATUS Status = Call(Context, &Units, nullptr);
  Result->SizingStatus = Status;
  if (Status != EFI_BUFFER_TOO_SMALL) {
    if (EFI_ERROR(Status)) return Status;
    return Status == EFI_SUCCESS ? EFI_NOT_FOUND : EFI_DEVICE_ERROR;
  }
  if (Units == 0) return EFI_BAD_BUFFER_SIZE;
  const UINTN Bytes = BlockBytes(Units, Shape);
  if (Bytes == 0) return EFI_BAD_BUFFER_SIZE;

  PoolPtr<UINT8> Block(static_cast<UINT8 *>(PoolAllocate(Bytes)));
  if (!Block) return EFI_OUT_OF_RESOURCES;
  // A call may leave bytes of what it reports unwritten: start from zeros
  // unless it writes all of them. What lies behind the reported size is
  // zeroed below either way.
  if (!Shape.FilledWhole) ZeroBuffer(Block.Get(), Bytes);
  UINTN Filled = Units;
  Status = Call(Context, &Filled, Block.Get());
  if (EFI_ERROR(Status)) return Status;
  if (Status != EFI_SUCCESS || Filled > Units) return EFI_DEVICE_ERROR;

  Result->Bytes = Filled * Shape.UnitBytes;
  ZeroBuffer(Block.Get() + Result->Bytes, Bytes - Result->Bytes);
  Result->Elements = Result->Bytes / (Shape.ElementBytes == 0 ? 1 : Shape.ElementBytes);
  Result->Block = Block.Release();
  return EFI_SUCCESS;
}

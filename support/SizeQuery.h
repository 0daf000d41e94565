// The two-call size query, written once: a first call with a size of 0 and
// no buffer must answer EFI_BUFFER_TOO_SMALL with the size it needs; a block
// of that size is allocated and the call is made again into it. Every size
// the outside component reports is checked before it is used.
//
// Edge rules, the same for every query (statuses of QueryIntoPool):
// - Sizing answer other than EFI_BUFFER_TOO_SMALL: an error status is
//   returned unchanged; EFI_SUCCESS has nothing to hand over and gives
//   EFI_NOT_FOUND; a warning is out of contract for a call that was given no
//   buffer and gives EFI_DEVICE_ERROR (never a "nothing there" a caller
//   might act on).
// - "Too small" with a size of 0: EFI_BAD_BUFFER_SIZE (nothing to read).
// - The block: the reported size in bytes (size x UnitBytes), rounded up to
//   whole elements of ElementBytes, then ExtraElements zeroed elements more
//   (room for a terminator). Any of it overflowing: EFI_BAD_BUFFER_SIZE.
//   The block is zeroed, so the bytes that complete a partial element are 0.
//   With FilledWhole only the bytes behind the size the filling call reports
//   are zeroed (after it): for a caller that reads no byte the component
//   claims to have written and did not.
// - Failed allocation: EFI_OUT_OF_RESOURCES.
// - Filling call: an error status (EFI_BUFFER_TOO_SMALL from a source that
//   grew in between included) frees the block and is returned; a warning
//   (the data may not be accurate) and a filled size above the size the
//   block was made for are out of contract: the block is freed and
//   EFI_DEVICE_ERROR returned. Only EFI_SUCCESS comes back with the block.
//   A call that hands over blocks of its own inside the data must release
//   them itself when it answers a warning.
// On every failure the result holds no block.
#pragma once

#include "uefi/UefiBase.h"

struct SizeQueryShape {
  UINTN UnitBytes = 1;      // bytes per unit the query reports (1: bytes; else it counts entries of this size)
  UINTN ElementBytes = 1;   // the block holds whole elements of this size
  UINTN ExtraElements = 0;  // zeroed elements behind the reported size
  bool FilledWhole = false; // the filling call writes every byte it reports: those are not zeroed first
};

struct SizedBlock {
  VOID *Block = nullptr;    // new pool block, the caller's to free; null on failure
  UINTN Bytes = 0;          // bytes the filling call reported
  UINTN Elements = 0;       // whole elements among them
  EFI_STATUS SizingStatus = EFI_SUCCESS;  // what the sizing call itself answered
};

// One call of the query: *Size on entry is the buffer's size in units.
typedef EFI_STATUS (*SIZE_QUERY_CALL)(VOID *Context, UINTN *Size, VOID *Buffer);

[[nodiscard]] EFI_STATUS QueryIntoPool(SIZE_QUERY_CALL Call, VOID *Context, const SizeQueryShape &Shape, SizedBlock *Result);

// As above with a callable EFI_STATUS(UINTN *Size, VOID *Buffer).
template <class F> [[nodiscard]] inline EFI_STATUS QueryIntoPool(const SizeQueryShape &Shape, SizedBlock *Result, F &&Call) {
  return QueryIntoPool([](VOID *Context, UINTN *Size, VOID *Buffer) { return (*static_cast<F *>(Context))(Size, Buffer); },
                       &Call, Shape, Result);
}

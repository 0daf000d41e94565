// Block routines: set, zero, copy and compare of byte ranges. On x86-64 they
// run on the processor's string instructions (whole 8-byte words first, then
// the remaining bytes), in firmware and in the host's plain builds alike;
// sanitizer builds keep the compiler's routines, which the sanitizers check.
#pragma once

#include "uefi/UefiBase.h"

// Writes Length bytes of Value at Buffer; returns Buffer.
VOID *SetBuffer(VOID *Buffer, UINTN Length, UINT8 Value);

// Writes Length zero bytes at Buffer; returns Buffer.
VOID *ZeroBuffer(VOID *Buffer, UINTN Length);

// Copies Length bytes; overlapping ranges are handled (a destination above an
// overlapping source is copied backwards). Returns Destination.
VOID *CopyBuffer(VOID *Destination, const VOID *Source, UINTN Length);

// Copies min(DestinationSize, SourceSize) bytes when all four are non-null and
// non-zero and the two buffers differ; otherwise does nothing.
VOID CopyBufferBounded(VOID *Destination, UINTN DestinationSize, const VOID *Source, UINTN SourceSize);

// 0 when the Length bytes at First and Second are equal (always for Length
// 0); otherwise the difference of the first unequal pair of bytes, compared
// as unsigned values.
INTN CompareBuffer(const VOID *First, const VOID *Second, UINTN Length);

// Zeroes Length bytes in a way the compiler may not drop, even right before
// the block is released: used for everything that held secret text.
VOID ZeroSecret(VOID *Buffer, UINTN Length);

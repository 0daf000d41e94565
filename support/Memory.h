// Byte copy and zero.
#pragma once

#include "uefi/UefiBase.h"

// Writes Length zero bytes at Buffer; returns Buffer.
VOID *ZeroBuffer(VOID *Buffer, UINTN Length);

// Copies Length bytes; overlapping ranges are handled (a destination above an
// overlapping source is copied backwards). Returns Destination.
VOID *CopyBuffer(VOID *Destination, const VOID *Source, UINTN Length);

// Copies min(DestinationSize, SourceSize) bytes when all four are non-null and
// non-zero and the two buffers differ; otherwise does nothing.
VOID CopyBufferBounded(VOID *Destination, UINTN DestinationSize, const VOID *Source, UINTN SourceSize);

// Zeroes Length bytes in a way the compiler may not drop, even right before
// the block is released: used for everything that held secret text.
VOID ZeroSecret(VOID *Buffer, UINTN Length);

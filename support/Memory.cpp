#include "support/Memory.h"

// Both are the compiler's own block routines: the C library's on the host,
// support/CompilerHelpers.cpp in firmware, where memmove already handles
// overlapping ranges. One copy loop in the image instead of two.
// An empty range may come with a null pointer, which the C library's
// routines must never see.
VOID *ZeroBuffer(VOID *Buffer, UINTN Length) { return Length == 0 ? Buffer : __builtin_memset(Buffer, 0, Length); }

VOID *CopyBuffer(VOID *Destination, const VOID *Source, UINTN Length) {
  return Length == 0 ? Destination : __builtin_memmove(Destination, Source, Length);
}

VOID CopyBufferBounded(VOID *Destination, UINTN DestinationSize, const VOID *Source, UINTN SourceSize) {
  if (Destination == nullptr || Source == nullptr || DestinationSize == 0 || SourceSize == 0 || Destination == Source) return;
  CopyBuffer(Destination, Source, DestinationSize < SourceSize ? DestinationSize : SourceSize);
}

VOID ZeroSecret(VOID *Buffer, UINTN Length) {
  volatile UINT8 *Bytes = static_cast<volatile UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Length; ++Index) Bytes[Index] = 0;
  // The block is released right after this; keep the stores observable.
  __asm__ __volatile__("" : : "r"(Buffer) : "memory");
}

#include "support/Memory.h"

VOID *ZeroBuffer(VOID *Buffer, UINTN Length) {
  UINT8 *Bytes = static_cast<UINT8 *>(Buffer);
  UINTN Words = Length / 8;
  for (UINTN Index = 0; Index < Words; ++Index) {
    UINT64 Zero = 0;
    __builtin_memcpy(Bytes + Index * 8, &Zero, 8);
  }
  for (UINTN Index = Words * 8; Index < Length; ++Index) Bytes[Index] = 0;
  return Buffer;
}

VOID *CopyBuffer(VOID *Destination, const VOID *Source, UINTN Length) {
  UINT8 *To = static_cast<UINT8 *>(Destination);
  const UINT8 *From = static_cast<const UINT8 *>(Source);
  if (Length == 0) return Destination;
  // A destination inside the source range would be overwritten before it is
  // read by a forward copy: copy backwards then.
  if (From < To && From + Length - 1 >= To) {
    for (UINTN Index = Length; Index > 0; --Index) To[Index - 1] = From[Index - 1];
    return Destination;
  }
  UINTN Words = Length / 8;
  for (UINTN Index = 0; Index < Words; ++Index) {
    UINT64 Word;
    __builtin_memcpy(&Word, From + Index * 8, 8);
    __builtin_memcpy(To + Index * 8, &Word, 8);
  }
  for (UINTN Index = Words * 8; Index < Length; ++Index) To[Index] = From[Index];
  return Destination;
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

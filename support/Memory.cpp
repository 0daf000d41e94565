#include "support/Memory.h"

// The string instructions move whole 8-byte words, then the bytes that
// remain (a copy that must run backwards goes byte by byte); each asm statement is volatile and clobbers memory, so none is
// dropped or moved across the accesses around it. Sanitizer builds use the
// compiler's routines instead: the sanitizers see through those and not
// through asm. An empty range may come with a null pointer, which the C
// library's routines must never see.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BLOCK_ROUTINES_BUILTIN 1
#endif
#endif
#else
#define BLOCK_ROUTINES_BUILTIN 1
#endif

#if !defined(BLOCK_ROUTINES_BUILTIN)

namespace {

constexpr UINTN kWordBytes = 8;

VOID StoreWords(UINT8 *Buffer, UINTN Length, UINT64 Pattern) {
  UINTN Words = Length / kWordBytes;
  UINTN Bytes = Length % kWordBytes;
  __asm__ __volatile__("rep stosq" : "+D"(Buffer), "+c"(Words) : "a"(Pattern) : "memory");
  __asm__ __volatile__("rep stosb" : "+D"(Buffer), "+c"(Bytes) : "a"(Pattern) : "memory");
}

VOID CopyForward(UINT8 *To, const UINT8 *From, UINTN Length) {
  UINTN Words = Length / kWordBytes;
  UINTN Bytes = Length % kWordBytes;
  __asm__ __volatile__("rep movsq" : "+D"(To), "+S"(From), "+c"(Words) : : "memory");
  __asm__ __volatile__("rep movsb" : "+D"(To), "+S"(From), "+c"(Bytes) : : "memory");
}

// From the last byte down, byte by byte: each store lands above the source
// bytes still to be read. Only a move up within one block runs this way,
// which no hot path does; bytes keep it small.
VOID CopyBackward(UINT8 *To, const UINT8 *From, UINTN Length) {
  UINT8 *Last = To + Length - 1;
  const UINT8 *FromLast = From + Length - 1;
  // The direction flag is clear on entry and exit of every UEFI call.
  __asm__ __volatile__("std\n\trep movsb\n\tcld" : "+D"(Last), "+S"(FromLast), "+c"(Length) : : "memory", "cc");
}

// Offset of the first 8-byte word that differs, or Words * 8 when none does.
UINTN FirstUnequalWord(const UINT8 *First, const UINT8 *Second, UINTN Words) {
  if (Words == 0) return 0;
  UINTN Left = Words;
  bool Differs;
  __asm__ __volatile__("repe cmpsq" : "+S"(First), "+D"(Second), "+c"(Left), "=@ccne"(Differs) : : "memory");
  return (Differs ? Words - Left - 1 : Words) * kWordBytes;
}

}  // namespace

VOID *SetBuffer(VOID *Buffer, UINTN Length, UINT8 Value) {
  StoreWords(static_cast<UINT8 *>(Buffer), Length, Value * 0x0101010101010101ull);
  return Buffer;
}

VOID *ZeroBuffer(VOID *Buffer, UINTN Length) {
  StoreWords(static_cast<UINT8 *>(Buffer), Length, 0);
  return Buffer;
}

VOID *CopyBuffer(VOID *Destination, const VOID *Source, UINTN Length) {
  UINT8 *To = static_cast<UINT8 *>(Destination);
  const UINT8 *From = static_cast<const UINT8 *>(Source);
  if (Length == 0 || To == From) return Destination;
  if (From < To && To - From < static_cast<INTN>(Length)) CopyBackward(To, From, Length);
  else CopyForward(To, From, Length);
  return Destination;
}

VOID ZeroSecret(VOID *Buffer, UINTN Length) { ZeroBuffer(Buffer, Length); }

#else

VOID *SetBuffer(VOID *Buffer, UINTN Length, UINT8 Value) { return Length == 0 ? Buffer : __builtin_memset(Buffer, Value, Length); }

VOID *ZeroBuffer(VOID *Buffer, UINTN Length) { return SetBuffer(Buffer, Length, 0); }

VOID *CopyBuffer(VOID *Destination, const VOID *Source, UINTN Length) {
  return Length == 0 ? Destination : __builtin_memmove(Destination, Source, Length);
}

namespace {

// The bytes are compared one by one from the start.
UINTN FirstUnequalWord(const UINT8 *, const UINT8 *, UINTN) { return 0; }

}  // namespace

VOID ZeroSecret(VOID *Buffer, UINTN Length) {
  ZeroBuffer(Buffer, Length);
  // The block is released right after this; keep the stores observable.
  __asm__ __volatile__("" : : "r"(Buffer) : "memory");
}

#endif

INTN CompareBuffer(const VOID *First, const VOID *Second, UINTN Length) {
  const UINT8 *A = static_cast<const UINT8 *>(First);
  const UINT8 *B = static_cast<const UINT8 *>(Second);
  // The words find the unequal one; its bytes (or the tail) give the sign.
  for (UINTN Index = FirstUnequalWord(A, B, Length / 8); Index < Length; ++Index)
    if (A[Index] != B[Index]) return static_cast<INTN>(A[Index]) - static_cast<INTN>(B[Index]);
  return 0;
}

VOID CopyBufferBounded(VOID *Destination, UINTN DestinationSize, const VOID *Source, UINTN SourceSize) {
  if (Destination == nullptr || Source == nullptr || DestinationSize == 0 || SourceSize == 0 || Destination == Source) return;
  CopyBuffer(Destination, Source, DestinationSize < SourceSize ? DestinationSize : SourceSize);
}

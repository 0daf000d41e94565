/*
 * Computes SHA-256 and builds HMAC and PBKDF2 on top of it, plus a comparison for digests. Hashing
 * runs Init, then Update as often as needed, then Final, with the context carrying the chaining
 * state, the partly filled block and the byte count. HMAC keeps two contexts that have already
 * absorbed the padded key, and PBKDF2 copies them for each round instead of processing the
 * password again. Working buffers that held key or message material are wiped before the functions
 * return.
 */
#include "platform/qemu/reference/Sha256.h"

#include "support/Memory.h"

namespace {

// Fixed by the standard: a change to any entry changes the digests, and stored password records
// would no longer verify.
constexpr UINT32 kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr UINT32 kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Bits must be 1 to 31, since 0 would shift a 32-bit value by 32, which is undefined. The callers
// here use 2 to 25.
inline UINT32 RotateRight(UINT32 Value, unsigned Bits) { return (Value >> Bits) | (Value << (32 - Bits)); }

VOID Compress(UINT32 State[8], const UINT8 Block[kSha256BlockBytes]) {
  UINT32 W[64];
  for (unsigned I = 0; I < 16; ++I) {
    // Words are big-endian whatever the machine: bytes 61 62 63 80 give 0x61626380. The casts come
    // before the shifts because a UINT8 would otherwise be promoted to a signed int.
    W[I] = (UINT32)Block[4 * I] << 24 | (UINT32)Block[4 * I + 1] << 16 | (UINT32)Block[4 * I + 2] << 8 |
           (UINT32)Block[4 * I + 3];
  }
  for (unsigned I = 16; I < 64; ++I) {
    UINT32 S0 = RotateRight(W[I - 15], 7) ^ RotateRight(W[I - 15], 18) ^ (W[I - 15] >> 3);
    UINT32 S1 = RotateRight(W[I - 2], 17) ^ RotateRight(W[I - 2], 19) ^ (W[I - 2] >> 10);
    W[I] = W[I - 16] + S0 + W[I - 7] + S1;
  }
  UINT32 A = State[0], B = State[1], C = State[2], D = State[3];
  UINT32 E = State[4], F = State[5], G = State[6], H = State[7];
  for (unsigned I = 0; I < 64; ++I) {
    UINT32 S1 = RotateRight(E, 6) ^ RotateRight(E, 11) ^ RotateRight(E, 25);
    UINT32 Choose = (E & F) ^ (~E & G);
    UINT32 T1 = H + S1 + Choose + kRoundConstants[I] + W[I];
    UINT32 S0 = RotateRight(A, 2) ^ RotateRight(A, 13) ^ RotateRight(A, 22);
    UINT32 Majority = (A & B) ^ (A & C) ^ (B & C);
    UINT32 T2 = S0 + Majority;
    // The order matters: each variable takes its neighbour's old value, so E must be set from D
    // before D is overwritten, and A comes last.
    H = G; G = F; F = E; E = D + T1;
    D = C; C = B; B = A; A = T1 + T2;
  }
  State[0] += A; State[1] += B; State[2] += C; State[3] += D;
  State[4] += E; State[5] += F; State[6] += G; State[7] += H;
  // The first 16 words are the message block itself, which may be key or password material.
  ZeroSecret(W, sizeof(W));
}

}  // namespace

VOID Sha256Init(Sha256Context *Context) {
  for (unsigned I = 0; I < 8; ++I) Context->State[I] = kInitialState[I];
  Context->TotalBytes = 0;
  Context->BlockUsed = 0;
}

// Between calls BlockUsed stays below 64, because a full block is compressed at once. With 10
// bytes buffered, an update of 100 takes 54 to fill the block, compresses it and leaves 46
// buffered.
VOID Sha256Update(Sha256Context *Context, const VOID *Data, UINTN Size) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  Context->TotalBytes += Size;
  while (Size > 0) {
    UINTN Take = kSha256BlockBytes - Context->BlockUsed;
    if (Take > Size) Take = Size;
    CopyBuffer(Context->Block + Context->BlockUsed, Bytes, Take);
    Context->BlockUsed += Take;
    Bytes += Take;
    Size -= Take;
    if (Context->BlockUsed == kSha256BlockBytes) {
      Compress(Context->State, Context->Block);
      Context->BlockUsed = 0;
    }
  }
}

// Pads, writes the digest big-endian and wipes the context, which needs Sha256Init or a fresh copy
// before it can be used again.
VOID Sha256Final(Sha256Context *Context, UINT8 Digest[kSha256DigestBytes]) {
  UINT64 BitLength = Context->TotalBytes * 8;
  Context->Block[Context->BlockUsed++] = 0x80;
  // The last 8 bytes are for the length. After 55 message bytes the marker makes 56 and one block
  // is enough; after 56 it makes 57, so this block is zero-filled and the length goes into
  // another.
  if (Context->BlockUsed > kSha256BlockBytes - 8) {
    ZeroBuffer(Context->Block + Context->BlockUsed, kSha256BlockBytes - Context->BlockUsed);
    Compress(Context->State, Context->Block);
    Context->BlockUsed = 0;
  }
  ZeroBuffer(Context->Block + Context->BlockUsed, kSha256BlockBytes - 8 - Context->BlockUsed);
  // Stores the bit count big-endian, lowest byte at offset 63: a 3-byte message puts 0x18 there.
  for (unsigned I = 0; I < 8; ++I) Context->Block[kSha256BlockBytes - 1 - I] = (UINT8)(BitLength >> (8 * I));
  Compress(Context->State, Context->Block);
  for (unsigned I = 0; I < 8; ++I) {
    Digest[4 * I] = (UINT8)(Context->State[I] >> 24);
    Digest[4 * I + 1] = (UINT8)(Context->State[I] >> 16);
    Digest[4 * I + 2] = (UINT8)(Context->State[I] >> 8);
    Digest[4 * I + 3] = (UINT8)Context->State[I];
  }
  ZeroSecret(Context, sizeof(*Context));
}

VOID Sha256(const VOID *Data, UINTN Size, UINT8 Digest[kSha256DigestBytes]) {
  Sha256Context Context;
  Sha256Init(&Context);
  Sha256Update(&Context, Data, Size);
  Sha256Final(&Context, Digest);
}

namespace {

// The two keyed states of HMAC, computed once per key so that PBKDF2's
// thousands of rounds cost two compressions each.
struct HmacKey {
  Sha256Context Inner;
  Sha256Context Outer;
};

// The key is brought to one 64-byte block: a longer one is replaced by its 32-byte digest, a
// shorter one is filled up with zeros. A password of 32 UTF-16 characters is exactly 64 bytes and
// is still used directly.
VOID HmacPrepare(HmacKey *Key, const VOID *KeyBytes, UINTN KeySize) {
  UINT8 Block[kSha256BlockBytes];
  ZeroBuffer(Block, sizeof(Block));
  if (KeySize > kSha256BlockBytes) {
    Sha256(KeyBytes, KeySize, Block);
  } else {
    CopyBuffer(Block, KeyBytes, KeySize);
  }
  UINT8 Pad[kSha256BlockBytes];
  for (UINTN I = 0; I < kSha256BlockBytes; ++I) Pad[I] = Block[I] ^ 0x36;
  Sha256Init(&Key->Inner);
  Sha256Update(&Key->Inner, Pad, sizeof(Pad));
  for (UINTN I = 0; I < kSha256BlockBytes; ++I) Pad[I] = Block[I] ^ 0x5c;
  Sha256Init(&Key->Outer);
  Sha256Update(&Key->Outer, Pad, sizeof(Pad));
  ZeroSecret(Block, sizeof(Block));
  ZeroSecret(Pad, sizeof(Pad));
}

// Mac = HMAC(Key, Part1 || Part2).
VOID HmacCompute(const HmacKey *Key, const VOID *Part1, UINTN Size1, const VOID *Part2, UINTN Size2,
                 UINT8 Mac[kSha256DigestBytes]) {
  // Works on a copy, so the prepared key survives Sha256Final's wipe and can serve the next call.
  Sha256Context Context = Key->Inner;
  Sha256Update(&Context, Part1, Size1);
  if (Size2 > 0) Sha256Update(&Context, Part2, Size2);
  UINT8 InnerDigest[kSha256DigestBytes];
  Sha256Final(&Context, InnerDigest);
  Context = Key->Outer;
  Sha256Update(&Context, InnerDigest, sizeof(InnerDigest));
  // Mac is written only after both parts have been absorbed, so it may be the same buffer as
  // Part1; PBKDF2 relies on this.
  Sha256Final(&Context, Mac);
  ZeroSecret(InnerDigest, sizeof(InnerDigest));
}

}  // namespace

VOID HmacSha256(const VOID *Key, UINTN KeySize, const VOID *Data, UINTN DataSize, UINT8 Mac[kSha256DigestBytes]) {
  HmacKey Prepared;
  HmacPrepare(&Prepared, Key, KeySize);
  HmacCompute(&Prepared, Data, DataSize, nullptr, 0, Mac);
  ZeroSecret(&Prepared, sizeof(Prepared));
}

// Output is made in 32-byte blocks, each costing the full iteration count: 48 bytes take block 1
// whole and the first 16 bytes of block 2.
VOID Pbkdf2HmacSha256(const VOID *Password, UINTN PasswordSize, const VOID *Salt, UINTN SaltSize, UINT32 Iterations,
                      UINT8 *Output, UINTN OutputSize) {
  // Zero gives the same result as 1.
  if (Iterations == 0) Iterations = 1;
  HmacKey Key;
  HmacPrepare(&Key, Password, PasswordSize);
  UINT32 BlockIndex = 1;
  while (OutputSize > 0) {
    // The block number starts at 1 and is appended to the salt big-endian, as PBKDF2 requires for
    // matching results elsewhere.
    UINT8 Counter[4] = {(UINT8)(BlockIndex >> 24), (UINT8)(BlockIndex >> 16), (UINT8)(BlockIndex >> 8),
                        (UINT8)BlockIndex};
    UINT8 U[kSha256DigestBytes];
    UINT8 T[kSha256DigestBytes];
    HmacCompute(&Key, Salt, SaltSize, Counter, sizeof(Counter), U);
    CopyBuffer(T, U, sizeof(T));
    // Starts at 1 because the salted call above was the first iteration: 4096 iterations make 4095
    // passes here.
    for (UINT32 Round = 1; Round < Iterations; ++Round) {
      HmacCompute(&Key, U, sizeof(U), nullptr, 0, U);
      for (UINTN I = 0; I < kSha256DigestBytes; ++I) T[I] ^= U[I];
    }
    UINTN Take = OutputSize < kSha256DigestBytes ? OutputSize : kSha256DigestBytes;
    CopyBuffer(Output, T, Take);
    Output += Take;
    OutputSize -= Take;
    ++BlockIndex;
    ZeroSecret(U, sizeof(U));
    ZeroSecret(T, sizeof(T));
  }
  ZeroSecret(&Key, sizeof(Key));
}

// Looks at all Size bytes even after a difference, so the running time does not tell where the
// first mismatch is. The volatile reads keep the compiler from cutting the loop short. A Size of 0
// compares equal.
BOOLEAN ConstantTimeEqual(const VOID *First, const VOID *Second, UINTN Size) {
  const volatile UINT8 *A = static_cast<const volatile UINT8 *>(First);
  const volatile UINT8 *B = static_cast<const volatile UINT8 *>(Second);
  UINT8 Difference = 0;
  for (UINTN I = 0; I < Size; ++I) Difference |= A[I] ^ B[I];
  return Difference == 0 ? TRUE : FALSE;
}

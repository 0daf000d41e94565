// SHA-256, HMAC-SHA-256 and PBKDF2-HMAC-SHA-256, written from the published
// algorithms. Pure computation: no allocation, no firmware services, so the
// password store's hashing runs the same in firmware and in host tests.
#pragma once

#include "uefi/UefiBase.h"

inline constexpr UINTN kSha256DigestBytes = 32;
inline constexpr UINTN kSha256BlockBytes = 64;

struct Sha256Context {
  UINT32 State[8];
  UINT64 TotalBytes;
  UINT8  Block[kSha256BlockBytes];
  UINTN  BlockUsed;
};

VOID Sha256Init(Sha256Context *Context);
VOID Sha256Update(Sha256Context *Context, const VOID *Data, UINTN Size);
// Writes the 32-byte digest; the context must be initialised again before reuse.
VOID Sha256Final(Sha256Context *Context, UINT8 Digest[kSha256DigestBytes]);
VOID Sha256(const VOID *Data, UINTN Size, UINT8 Digest[kSha256DigestBytes]);

VOID HmacSha256(const VOID *Key, UINTN KeySize, const VOID *Data, UINTN DataSize, UINT8 Mac[kSha256DigestBytes]);

// PBKDF2 with HMAC-SHA-256 as the pseudo-random function. Output may be any
// length; Iterations 0 counts as 1. Every intermediate state on the stack is
// wiped before return (it derives from the password).
VOID Pbkdf2HmacSha256(const VOID *Password, UINTN PasswordSize, const VOID *Salt, UINTN SaltSize, UINT32 Iterations,
                      UINT8 *Output, UINTN OutputSize);

// Compares Size bytes in time independent of where they differ.
BOOLEAN ConstantTimeEqual(const VOID *First, const VOID *Second, UINTN Size);

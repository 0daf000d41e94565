// The PCD interposer: the platform's own tokens are served from a table of
// ours, and every other token and operation is forwarded to the firmware's
// original protocol tables, so the firmware's PCD database is never written.
//
// Our tokens (PCD_PROTOCOL token numbers): 58 (16-bit), 276 and 277
// (pointers: UTF-16 texts), 298 and 306 (Boolean), 302 and 303 (16-bit),
// 309 (32-bit); and in EFI_PCD_PROTOCOL token space
// 9CB907C6-2A7A-47C0-B206-1BEB1A0C6A98 the Boolean 0x20000022
// (AuthenticationActive), which the PCD_PROTOCOL ...Ex operations serve too.
//
// A set of a different width than the token's is refused with
// EFI_INVALID_PARAMETER; a get of a different width answers the value cut
// to that width. Callbacks on our tokens are not supported.
#pragma once

#include "uefi/Uefi.h"

inline constexpr EFI_GUID kAuthenticationTokenSpaceGuid = {0x9CB907C6, 0x2A7A, 0x47C0, {0xB2, 0x06, 0x1B, 0xEB, 0x1A, 0x0C, 0x6A, 0x98}};
inline constexpr UINTN kAuthenticationActiveToken = 0x20000022;

inline constexpr UINTN kPcdShadowPtrCapacity = 128;  // bytes of a pointer token

enum PcdShadowKind : UINT8 { kPcdBool, kPcd16, kPcd32, kPcdPtr };

struct PcdShadowToken {
  const EFI_GUID *Space;  // null: a PCD_PROTOCOL token number
  UINTN           Token;
  PcdShadowKind   Kind;
  UINT64          Value;                          // numeric kinds
  UINTN           Size;                           // pointer kind: bytes held
  UINT8           Buffer[kPcdShadowPtrCapacity];  // pointer kind
};

// Puts every token back to its start value (0, empty texts).
VOID PcdShadowReset();
// Our token, or null (Space null for the plain numbering).
PcdShadowToken *PcdShadowFind(const EFI_GUID *Space, UINTN Token);
// Sets a start value before anything reads it: numeric tokens take Value,
// pointer tokens the UTF-16 Text with its terminator. EFI_NOT_FOUND for a
// token that is not ours, EFI_INVALID_PARAMETER for a kind mismatch.
[[nodiscard]] EFI_STATUS PcdShadowPreset(UINTN Token, UINT64 Value, const CHAR16 *Text);

// The tables we install, forwarding to Original* for everything not ours.
// The originals must be set before the tables are used.
extern PCD_PROTOCOL     gShadowPcd;
extern EFI_PCD_PROTOCOL gShadowPiPcd;
extern PCD_PROTOCOL     *gOriginalPcd;
extern EFI_PCD_PROTOCOL *gOriginalPiPcd;

// Installs the tables: finds the handle that carries both PCD protocols and
// reinstalls each with ours. On success the originals are in *OriginalPcd
// and *OriginalPiPcd. EFI_NOT_FOUND when the firmware has no PCD protocol;
// a failed reinstall of the second protocol puts the first one back.
[[nodiscard]] EFI_STATUS InstallPcdInterposer(PCD_PROTOCOL **OriginalPcd, EFI_PCD_PROTOCOL **OriginalPiPcd);

// Exercises the installed tables the way a consumer does (LocateProtocol):
// reads token 58 through them, and compares a firmware token of the
// original database read through them and directly. Reports both.
VOID PcdInterposerSelfCheck();

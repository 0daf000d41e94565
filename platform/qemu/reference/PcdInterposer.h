// The PCD interposer: the platform's own tokens are served from a table of
// ours, and every other token and operation is forwarded to the firmware's
// original protocol tables, so the firmware's PCD database is never written.
//
// Our tokens are the drivers' (contracts/PcdTokens.h): the PCD_PROTOCOL
// token numbers, and AuthenticationActive in its EFI_PCD_PROTOCOL token
// space, which the PCD_PROTOCOL ...Ex operations serve too.
//
// A set of a different width than the token's is refused with
// EFI_INVALID_PARAMETER; a get of a different width answers the value cut
// to that width. Callbacks on our tokens are not supported.
#pragma once

#include "contracts/PcdTokens.h"
#include "uefi/Uefi.h"

inline constexpr UINTN kPcdShadowPtrCapacity = 128;  // bytes of a pointer token

struct PcdShadowToken {
  const EFI_GUID *Space;  // null: a PCD_PROTOCOL token number
  UINTN           Token;
  PcdTokenKind    Kind;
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

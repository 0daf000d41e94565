// Every PCD token the drivers read or set. The values belong to the
// platform; the drivers only read and set them.
//
// Two numberings: the platform PCD_PROTOCOL takes bare token numbers; the
// PI EFI_PCD_PROTOCOL takes a token space GUID and a token number.
#pragma once

#include "uefi/UefiBase.h"

// What a token holds, and so which Get/Set pair of the protocol reads it.
enum PcdTokenKind : UINT8 { kPcdKindBool, kPcdKind16, kPcdKind32, kPcdKindPtr };

// --- EFI_PCD_PROTOCOL (token space + number) -------------------------------

// AuthenticationActive: TRUE while an authentication holds the machine. The
// power-on selection sets it for its screens and restores the value it
// found; the lock-out sets it for good.
inline constexpr EFI_GUID AuthenticationActiveTokenSpaceGuid = {0x9CB907C6, 0x2A7A, 0x47C0, {0xB2, 0x06, 0x1B, 0xEB, 0x1A, 0x0C, 0x6A, 0x98}};
inline constexpr UINTN kPcdAuthenticationActive = 0x20000022;  // Boolean

// --- PCD_PROTOCOL (token numbers) ------------------------------------------

// Read by PasswordPromptDxe.
inline constexpr UINTN kPcdFactoryConfigActive = 298;       // Boolean; read only when FactoryConfigFlags has its flag set
inline constexpr UINTN kPcdFingerprintCaptureActive = 306;  // Boolean; TRUE exactly while a fingerprint capture runs

// Read by SmbiosMiscDxe.
inline constexpr UINTN kPcdBoardId = 58;                    // 16-bit; baseboard product "%04x", 0 for the default string

// Set by SmbiosMiscDxe from the firmware identity block (IdentityBlock.h).
inline constexpr UINTN kPcdVersionText = 276;    // pointer: Version2 as "%04d" UTF-16 with terminator
inline constexpr UINTN kPcdVendorName = 277;     // pointer: the vendor name, UTF-16 with terminator
inline constexpr UINTN kPcdVersion3 = 302;       // 16-bit: Version3
inline constexpr UINTN kPcdVersion0 = 303;       // 16-bit: Version0
inline constexpr UINTN kPcdVersionNumber = 309;  // 32-bit: Version3 << 16 | Version0 << 8 | Version1, words unmasked

// The size PCD 276 is set with: four digits and the terminator.
inline constexpr UINTN kPcdVersionTextChars = 5;
inline constexpr UINTN kPcdVersionTextBytes = kPcdVersionTextChars * sizeof(CHAR16);
static_assert(kPcdVersionTextBytes == 10);

// One row per token, for whoever serves, lists or documents them all (the
// reference platform's PCD table, the integration guide).
struct PcdTokenContract {
  const EFI_GUID *Space;  // null: a PCD_PROTOCOL token number
  UINTN           Token;
  PcdTokenKind    Kind;
  const CHAR8    *Name;
};

inline constexpr PcdTokenContract kPcdTokenContracts[] = {
    {&AuthenticationActiveTokenSpaceGuid, kPcdAuthenticationActive, kPcdKindBool, "AuthenticationActive"},
    {nullptr, kPcdBoardId, kPcdKind16, "BoardId"},
    {nullptr, kPcdVersionText, kPcdKindPtr, "VersionText"},
    {nullptr, kPcdVendorName, kPcdKindPtr, "VendorName"},
    {nullptr, kPcdFactoryConfigActive, kPcdKindBool, "FactoryConfigActive"},
    {nullptr, kPcdVersion3, kPcdKind16, "Version3"},
    {nullptr, kPcdVersion0, kPcdKind16, "Version0"},
    {nullptr, kPcdFingerprintCaptureActive, kPcdKindBool, "FingerprintCaptureActive"},
    {nullptr, kPcdVersionNumber, kPcdKind32, "VersionNumber"},
};
inline constexpr UINTN kPcdTokenContractCount = sizeof(kPcdTokenContracts) / sizeof(kPcdTokenContracts[0]);
static_assert(kPcdTokenContractCount == 9);

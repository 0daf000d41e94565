// Random bytes for salts and new UUIDs: EFI_RNG_PROTOCOL when the firmware
// has it and the scenario allows it, else the processor's RDRAND, else (a
// machine with neither) a SHA-256 mix of counters and time, reported as weak.
#pragma once

#include "uefi/UefiBase.h"

inline constexpr EFI_GUID EFI_RNG_PROTOCOL_GUID = {0x3152BCA5, 0xEADE, 0x433D, {0x86, 0x2E, 0xC0, 0x1C, 0xDC, 0x29, 0x1F, 0x44}};

struct EFI_RNG_PROTOCOL {
  EFI_STATUS(EFIAPI *GetInfo)(EFI_RNG_PROTOCOL *This, UINTN *AlgorithmListSize, EFI_GUID *AlgorithmList);
  // Algorithm null: the driver's default algorithm.
  EFI_STATUS(EFIAPI *GetRNG)(EFI_RNG_PROTOCOL *This, EFI_GUID *Algorithm, UINTN ValueLength, UINT8 *Value);
};
static_assert(sizeof(EFI_RNG_PROTOCOL) == 16);

enum EntropySourceKind : UINT32 { kEntropyRng, kEntropyRdrand, kEntropyWeak };

// Whether EFI_RNG_PROTOCOL may be used (the scenario's choice; default TRUE).
VOID EntropyAllowRng(BOOLEAN Allowed);

// Fills Size bytes; *Source (optional) tells where they came from. Never
// fails: the weak mix is the last resort.
EFI_STATUS EntropyFill(VOID *Buffer, UINTN Size, EntropySourceKind *Source);
const CHAR8 *EntropySourceName(EntropySourceKind Source);

// The processor's random number instruction: FALSE when the processor has
// none or it keeps failing (CpuRandom.cpp).
BOOLEAN CpuRandomFill(VOID *Buffer, UINTN Size);

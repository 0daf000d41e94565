// Contract of FingerprintService, the maker component that drives the
// fingerprint sensor. Only its first operation, Capture, is called; it takes
// no interface pointer.
#pragma once

#include "uefi/UefiBase.h"

inline constexpr EFI_GUID FingerprintServiceGuid = {0x2EB2D06F, 0xBCED, 0x4D35, {0x8C, 0x34, 0x78, 0xBB, 0xC0, 0xA7, 0xF4, 0x3B}};

// Capture states the driver tells apart. States 6 and above (7 is the value
// the driver presets before the first call) only let the screen go on.
inline constexpr UINT16 kCaptureTaken       = 0;  // a capture is in *Capture
inline constexpr UINT16 kCaptureChoiceMade  = 3;  // the prompt took a choice
inline constexpr UINT16 kCaptureStatePreset = 7;

// Each candidate entry is a 128-byte template; the second list holds one
// byte per candidate. Their contents are the component's and the store's.
inline constexpr UINTN kCandidateEntrySize = 128;

// Progress report, called by Capture on the caller's thread. Picture is null
// or a BMP file in pool memory that the callee takes over (it must release
// it). Returning EFI_ABORTED asks Capture to stop capturing; EFI_SUCCESS
// lets it go on. Context1 and Context2 carry nothing the driver reads.
typedef EFI_STATUS(EFIAPI *FingerprintProgressCallback)(UINT8 ProgressCode, VOID *Picture, UINTN Context1, UINTN Context2);

struct FingerprintService {
  // Reserved1, Reserved2, Reserved3 and Reserved4 are passed as 0. The
  // results are written through the pointers: State always; on state 0 a
  // pool capture of *CaptureSize bytes, *CandidateCount candidate entries
  // (pool, count x 128 bytes) and a second pool list of count bytes, all of
  // which the caller wipes and releases when its screen ends. The caller
  // passes the same slots on every pass; the component may replace what
  // they hold (releasing what it replaces).
  EFI_STATUS(EFIAPI *Capture)(UINTN Reserved1, UINTN Reserved2, UINT16 *State, VOID **Capture, UINT32 *CaptureSize,
                              UINT16 *CandidateCount, VOID **Candidates, VOID **SecondList,
                              FingerprintProgressCallback Progress, UINTN Reserved3, UINTN Reserved4);
};
static_assert(OFFSET_OF(FingerprintService, Capture) == 0);
static_assert(sizeof(FingerprintService) == 1 * 8);

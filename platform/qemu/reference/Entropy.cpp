/*
 * Fills buffers with random bytes by trying three sources in order, each one only when the one
 * before it reports failure. EntropyFill always returns success, so a caller that cares about
 * quality has to look at the reported source.
 */
#include "platform/qemu/reference/Entropy.h"

#include "platform/qemu/reference/Sha256.h"
#include "support/Globals.h"
#include "support/Memory.h"

namespace {

BOOLEAN gRngAllowed = TRUE;
UINT64 gWeakCounter;

BOOLEAN RngFill(VOID *Buffer, UINTN Size) {
  if (!gRngAllowed) return FALSE;
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&EFI_RNG_PROTOCOL_GUID, nullptr, &Interface)) || Interface == nullptr) return FALSE;
  auto *Rng = static_cast<EFI_RNG_PROTOCOL *>(Interface);
  return EFI_ERROR(Rng->GetRNG(Rng, nullptr, Size, static_cast<UINT8 *>(Buffer))) ? FALSE : TRUE;
}

// Unpredictable only to the extent that boot timing is: good enough to keep
// salts distinct on a machine without a random source, nothing more.
VOID WeakFill(VOID *Buffer, UINTN Size) {
  UINT8 *Out = static_cast<UINT8 *>(Buffer);
  while (Size > 0) {
    struct {
      UINT64 Counter;
      UINT64 Monotonic;
      EFI_TIME Time;
      const VOID *Where;
    } Mix;
    // Clears the padding as well, and gives fields defined values if the calls below, whose
    // results are ignored, leave them unset.
    ZeroBuffer(&Mix, sizeof(Mix));
    // Changes the hash input on each round, even if clock and monotonic count stand still.
    Mix.Counter = ++gWeakCounter;
    (VOID)gBS->GetNextMonotonicCount(&Mix.Monotonic);
    (VOID)gRT->GetTime(&Mix.Time, nullptr);
    Mix.Where = &Mix;
    UINT8 Digest[kSha256DigestBytes];
    Sha256(&Mix, sizeof(Mix), Digest);
    // The last round may be partial: 40 bytes take 32, then 8.
    UINTN Take = Size < sizeof(Digest) ? Size : sizeof(Digest);
    CopyBuffer(Out, Digest, Take);
    Out += Take;
    Size -= Take;
  }
}

}  // namespace

VOID EntropyAllowRng(BOOLEAN Allowed) { gRngAllowed = Allowed; }

EFI_STATUS EntropyFill(VOID *Buffer, UINTN Size, EntropySourceKind *Source) {
  EntropySourceKind Used = kEntropyRng;
  if (!RngFill(Buffer, Size)) {
    Used = kEntropyRdrand;
    // Starts again at the beginning of the buffer, so the result never mixes sources.
    if (!CpuRandomFill(Buffer, Size)) {
      Used = kEntropyWeak;
      WeakFill(Buffer, Size);
    }
  }
  if (Source != nullptr) *Source = Used;
  return EFI_SUCCESS;
}

const CHAR8 *EntropySourceName(EntropySourceKind Source) {
  switch (Source) {
    case kEntropyRng: return "rng";
    case kEntropyRdrand: return "rdrand";
    default: return "weak";
  }
}

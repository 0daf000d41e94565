// RDRAND, when CPUID says the processor has it. x86-64 only.
#include "platform/qemu/reference/Entropy.h"

namespace {

constexpr UINT32 kCpuidRdrandBit = 1u << 30;  // leaf 1, ECX
constexpr unsigned kRdrandRetries = 32;       // the instruction may briefly run dry

BOOLEAN HasRdrand() {
  UINT32 Eax = 1, Ebx, Ecx = 0, Edx;
  __asm__ __volatile__("cpuid" : "+a"(Eax), "=b"(Ebx), "+c"(Ecx), "=d"(Edx));
  return (Ecx & kCpuidRdrandBit) != 0 ? TRUE : FALSE;
}

BOOLEAN Rdrand64(UINT64 *Value) {
  for (unsigned Try = 0; Try < kRdrandRetries; ++Try) {
    UINT64 Random;
    UINT8 Ok;
    // The value is written before the flag is stored: the early clobber keeps
    // the compiler from giving the value the register that addresses the
    // flag.
    __asm__ __volatile__("rdrand %0; setc %1" : "=&r"(Random), "=qm"(Ok) : : "cc");
    if (Ok) {
      *Value = Random;
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

BOOLEAN CpuRandomFill(VOID *Buffer, UINTN Size) {
  if (!HasRdrand()) return FALSE;
  UINT8 *Out = static_cast<UINT8 *>(Buffer);
  while (Size > 0) {
    UINT64 Value;
    if (!Rdrand64(&Value)) return FALSE;
    UINTN Take = Size < sizeof(Value) ? Size : sizeof(Value);
    for (UINTN I = 0; I < Take; ++I) Out[I] = static_cast<UINT8>(Value >> (8 * I));
    Out += Take;
    Size -= Take;
  }
  return TRUE;
}

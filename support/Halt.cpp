#include "support/Halt.h"

#ifdef UEFI_FIRMWARE_BUILD

VOID Halt() {
  // A volatile local: the compiler must test it on every turn, so the loop is
  // neither removed nor treated as unreachable code after which anything may
  // happen.
  volatile BOOLEAN Spin = TRUE;
  while (Spin) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  __builtin_unreachable();
}

#else

static HaltHook sHaltHook;

VOID SetHaltHook(HaltHook Hook) { sHaltHook = Hook; }

VOID Halt() {
  if (sHaltHook != nullptr) sHaltHook();
  __builtin_trap();
}

#endif

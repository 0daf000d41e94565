#include "auth/base/Halt.h"

#ifdef UEFI_FIRMWARE_BUILD

VOID Halt() {
  // A volatile local: the compiler must read and test it on every turn, so
  // the loop can neither be removed nor be assumed to end.
  volatile BOOLEAN Spin = TRUE;
  while (Spin) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  // Only a debugger clearing Spin gets here: stop rather than run on.
  __builtin_trap();
}

#else

static HaltHook sHaltHook;

VOID SetHaltHook(HaltHook Hook) { sHaltHook = Hook; }

VOID Halt() {
  if (sHaltHook != nullptr) sHaltHook();
  __builtin_trap();
}

#endif

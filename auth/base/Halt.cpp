#include "auth/base/Halt.h"

#ifdef UEFI_FIRMWARE_BUILD

VOID Halt() {
  // A volatile local: the compiler must read and test it on every turn, so
  // the loop can neither be removed nor be assumed to end.
  volatile BOOLEAN Stopped = TRUE;
  while (Stopped) {
    // The processor rests until the next interrupt (the firmware's timer
    // tick), whose handler returns here to halt again: no spinning at full
    // speed on a machine nobody can use. The interrupt state is left as the
    // caller had it; with interrupts off only an NMI ends a halt.
    __asm__ volatile("hlt" ::: "memory");
  }
  // Only a debugger clearing Stopped gets here: stop rather than run on.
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

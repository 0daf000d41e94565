// The one place where the driver stops the machine for good.
#pragma once

#include "uefi/UefiBase.h"

// Never returns. In firmware the processor halts, wakes for each interrupt
// and halts again, in a loop on a local that nothing changes; only a power
// cycle leaves it. Callers release everything they
// hold before calling, since no code after the call ever runs.
[[noreturn]] VOID Halt();

#ifndef UEFI_FIRMWARE_BUILD
// Host flavour only: Halt calls the hook the simulated firmware installed,
// which hands control back to the test (for instance with longjmp) and must
// not return; without a hook, or if it returns, the program traps. A null
// hook removes it.
typedef VOID (*HaltHook)();
VOID SetHaltHook(HaltHook Hook);
#endif

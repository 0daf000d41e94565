// Routines the code generator calls on its own in the firmware flavour: block
// copies, fills and compares of structures, and the marker the Microsoft x64
// ABI references from every object that uses floating point. Firmware has no
// C library to provide them. Built into `support` for the firmware flavour
// only; the host flavour takes them from the host's C library.
#include "support/Memory.h"

extern "C" {

// Referenced (never read) by objects that use floating-point registers.
int _fltused = 0;

// The support library's block routines, on the processor's string
// instructions.
void *memcpy(void *Destination, const void *Source, UINTN Length) { return CopyBuffer(Destination, Source, Length); }

void *memmove(void *Destination, const void *Source, UINTN Length) { return CopyBuffer(Destination, Source, Length); }

void *memset(void *Buffer, int Value, UINTN Length) { return SetBuffer(Buffer, Length, static_cast<UINT8>(Value)); }

int memcmp(const void *First, const void *Second, UINTN Length) {
  INTN Difference = CompareBuffer(First, Second, Length);
  return Difference < 0 ? -1 : Difference > 0 ? 1 : 0;
}

}  // extern "C"

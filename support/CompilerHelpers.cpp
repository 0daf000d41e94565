// Routines the code generator calls on its own in the firmware flavour: block
// copies, fills and compares of structures, and the marker the Microsoft x64
// ABI references from every object that uses floating point. Firmware has no
// C library to provide them. Built into `support` for the firmware flavour
// only; the host flavour takes them from the host's C library.
//
// Every translation unit is compiled with -ffreestanding, so the loops below
// are never turned back into calls of themselves.
#include "uefi/UefiBase.h"

extern "C" {

// Referenced (never read) by objects that use floating-point registers.
int _fltused = 0;

void *memcpy(void *Destination, const void *Source, UINTN Length) {
  UINT8 *To = static_cast<UINT8 *>(Destination);
  const UINT8 *From = static_cast<const UINT8 *>(Source);
  for (UINTN Index = 0; Index < Length; ++Index) To[Index] = From[Index];
  return Destination;
}

// Overlap-safe: a destination above the source is copied from the end.
void *memmove(void *Destination, const void *Source, UINTN Length) {
  UINT8 *To = static_cast<UINT8 *>(Destination);
  const UINT8 *From = static_cast<const UINT8 *>(Source);
  if (To > From && To < From + Length) {
    for (UINTN Index = Length; Index > 0; --Index) To[Index - 1] = From[Index - 1];
  } else {
    for (UINTN Index = 0; Index < Length; ++Index) To[Index] = From[Index];
  }
  return Destination;
}

void *memset(void *Buffer, int Value, UINTN Length) {
  UINT8 *Bytes = static_cast<UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Length; ++Index) Bytes[Index] = static_cast<UINT8>(Value);
  return Buffer;
}

// Bytes compare as unsigned values, as the C library's memcmp does.
int memcmp(const void *First, const void *Second, UINTN Length) {
  const UINT8 *A = static_cast<const UINT8 *>(First);
  const UINT8 *B = static_cast<const UINT8 *>(Second);
  for (UINTN Index = 0; Index < Length; ++Index) {
    if (A[Index] != B[Index]) return A[Index] < B[Index] ? -1 : 1;
  }
  return 0;
}

}  // extern "C"

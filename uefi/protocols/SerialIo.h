// Serial I/O protocol: the byte stream of a serial port, under the terminal
// driver.
#pragma once

#include "../UefiBase.h"

inline constexpr EFI_GUID EFI_SERIAL_IO_PROTOCOL_GUID = {0xBB25CF6F, 0xF1D4, 0x11D2, {0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0xFD}};

struct EFI_SERIAL_IO_PROTOCOL;
typedef EFI_STATUS(EFIAPI *EFI_SERIAL_GET_CONTROL_BITS)(EFI_SERIAL_IO_PROTOCOL *This, UINT32 *Control);
typedef EFI_STATUS(EFIAPI *EFI_SERIAL_READ)(EFI_SERIAL_IO_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);

// GetControl's bit for "nothing to read".
inline constexpr UINT32 EFI_SERIAL_INPUT_BUFFER_EMPTY = 0x00000100;

struct EFI_SERIAL_IO_PROTOCOL {
  UINT32 Revision;
  VOID *Reset;
  VOID *SetAttributes;
  VOID *SetControl;
  EFI_SERIAL_GET_CONTROL_BITS GetControl;
  VOID *Write;
  // Reads up to *BufferSize bytes; *BufferSize gets the count read.
  // EFI_TIMEOUT when fewer came.
  EFI_SERIAL_READ Read;
  VOID *Mode;
};
static_assert(OFFSET_OF(EFI_SERIAL_IO_PROTOCOL, GetControl) == 32);
static_assert(OFFSET_OF(EFI_SERIAL_IO_PROTOCOL, Read) == 48);
static_assert(OFFSET_OF(EFI_SERIAL_IO_PROTOCOL, Mode) == 56);

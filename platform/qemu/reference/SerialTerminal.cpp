// The serial console reads the keys terminals send. OVMF's boot manager
// connects the serial port as a PC-ANSI terminal, which knows only the
// PC-ANSI function keys (ESC [ P for F1): what xterm, tmux, GNU screen and a
// Linux console send for F1-F4 (ESC O P ... ESC O S) comes through as
// Escape and two letters, and Backspace (DEL, 0x7F) as Delete. OVMF's
// terminal driver also reads the TTY-Term type, which decodes those forms;
// connecting the port again with a TTY-Term node makes the driver switch
// its terminal to that type. Done once the boot manager has connected the
// consoles (at ReadyToBoot, before the power-on prompt), so it holds for the
// prompt and for everything booted after it.
//
// A few forms TTY-Term does not read either (Home and End as tmux sends
// them, a Linux console's F1-F5): the port's Read (and its GetControl, whose
// "input empty" bit the terminal driver asks before reading) pass through a
// filter that rewrites them into forms it reads (TerminalKeys.h), below the
// terminal driver, which keeps reading the port through its Serial I/O
// interface as before.
#include "platform/qemu/report/RefReport.h"
#include "platform/qemu/reference/ReferencePlatform.h"
#include "platform/qemu/reference/TerminalKeys.h"
#include "support/Globals.h"
#include "support/Pool.h"
#include "uefi/protocols/DevicePath.h"
#include "uefi/protocols/SerialIo.h"

namespace {

// The terminal type OVMF's terminal driver calls TTY-Term.
constexpr EFI_GUID kTtyTermGuid = {0x7D916D80, 0x5BB1, 0x458C, {0xA4, 0x8F, 0xE2, 0x5F, 0xDD, 0x51, 0xEF, 0x94}};

#pragma pack(push, 1)
// The rest of a terminal's path below its serial port: the terminal-type
// node and the end.
struct TerminalTypePath {
  VENDOR_DEVICE_PATH       Type;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)
static_assert(sizeof(TerminalTypePath) == 24);

constexpr UINTN kMostPorts = 4;

// A port whose reads go through the filter: its own Read and GetControl, and
// the filter's state.
struct FilteredPort {
  EFI_SERIAL_IO_PROTOCOL     *Port;
  EFI_SERIAL_READ             Read;
  EFI_SERIAL_GET_CONTROL_BITS GetControl;
  TerminalKeyFilter           Filter;
};
FilteredPort gFilteredPorts[kMostPorts];
UINTN gFilteredPortCount;

FilteredPort *FindFilteredPort(const EFI_SERIAL_IO_PROTOCOL *This) {
  for (UINTN I = 0; I < gFilteredPortCount; ++I)
    if (gFilteredPorts[I].Port == This) return &gFilteredPorts[I];
  return nullptr;
}

// The terminal driver reads only a port that says it has input: while the
// filter holds or has bytes ready, it has, so that they reach the driver
// (and a held Escape goes out after the idle reads).
EFI_STATUS EFIAPI FilteredGetControl(EFI_SERIAL_IO_PROTOCOL *This, UINT32 *Control) {
  FilteredPort *Port = FindFilteredPort(This);
  if (Port == nullptr || Control == nullptr) return EFI_INVALID_PARAMETER;
  EFI_STATUS Status = Port->GetControl(This, Control);
  if (!EFI_ERROR(Status) && TerminalKeysPending(&Port->Filter)) *Control &= ~EFI_SERIAL_INPUT_BUFFER_EMPTY;
  return Status;
}

// The port's Read with the filter between: the bytes the port had, rewritten,
// as many as asked for or EFI_TIMEOUT with fewer, as the port's own Read.
EFI_STATUS EFIAPI FilteredRead(EFI_SERIAL_IO_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  FilteredPort *Port = FindFilteredPort(This);
  if (Port == nullptr || BufferSize == nullptr || Buffer == nullptr) return EFI_INVALID_PARAMETER;
  UINT8 *Out = static_cast<UINT8 *>(Buffer);
  const UINTN Wanted = *BufferSize;
  UINTN Given = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  while (Given < Wanted) {
    if (TerminalKeysTake(&Port->Filter, &Out[Given])) {
      ++Given;
      continue;
    }
    UINT8 Byte = 0;
    UINTN One = 1;
    Status = Port->Read(This, &One, &Byte);
    if (!EFI_ERROR(Status) && One == 1) {
      TerminalKeysFeed(&Port->Filter, Byte);
      continue;
    }
    TerminalKeysIdle(&Port->Filter);
    if (TerminalKeysTake(&Port->Filter, &Out[Given])) {
      ++Given;
      continue;
    }
    break;
  }
  *BufferSize = Given;
  if (Given == Wanted) return EFI_SUCCESS;
  return EFI_ERROR(Status) ? Status : EFI_TIMEOUT;
}

// Puts the filter between the port and its readers, once per port.
BOOLEAN FilterPort(EFI_HANDLE Handle) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &EFI_SERIAL_IO_PROTOCOL_GUID, &Interface)) || Interface == nullptr) return FALSE;
  auto *Port = static_cast<EFI_SERIAL_IO_PROTOCOL *>(Interface);
  if (Port->Read == FilteredRead) return TRUE;
  if (Port->Read == nullptr || Port->GetControl == nullptr || gFilteredPortCount == kMostPorts) return FALSE;
  FilteredPort &Slot = gFilteredPorts[gFilteredPortCount++];
  Slot = FilteredPort{Port, Port->Read, Port->GetControl, {}};
  Port->GetControl = FilteredGetControl;
  Port->Read = FilteredRead;
  return TRUE;
}

}  // namespace

EFI_STATUS SelectSerialTerminalType() {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &EFI_SERIAL_IO_PROTOCOL_GUID, nullptr, &Count, &Handles);
  PoolPtr<EFI_HANDLE> Owned(Handles);
  UINTN Switched = 0;
  UINTN Filtered = 0;
  if (!EFI_ERROR(Status)) {
    for (UINTN I = 0; I < Count; ++I) {
      if (FilterPort(Handles[I])) ++Filtered;
      TerminalTypePath Path = {{{MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, {sizeof(VENDOR_DEVICE_PATH), 0}}, kTtyTermGuid},
                               {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {sizeof(EFI_DEVICE_PATH_PROTOCOL), 0}}};
      if (!EFI_ERROR(gBS->ConnectController(Handles[I], nullptr, &Path.Type.Header, FALSE))) ++Switched;
    }
  }
  RefReport("SerialTerminal").Text("type", "tty-term").Unsigned("ports", Count).Unsigned("switched", Switched)
      .Unsigned("filtered", Filtered)
      .Status("status", Status).Send();
  return Status;
}

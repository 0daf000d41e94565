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
#include "platform/qemu/report/RefReport.h"
#include "platform/qemu/reference/ReferencePlatform.h"
#include "support/Globals.h"
#include "support/Pool.h"
#include "uefi/protocols/DevicePath.h"

namespace {

// The terminal type OVMF's terminal driver calls TTY-Term.
constexpr EFI_GUID kTtyTermGuid = {0x7D916D80, 0x5BB1, 0x458C, {0xA4, 0x8F, 0xE2, 0x5F, 0xDD, 0x51, 0xEF, 0x94}};
constexpr EFI_GUID kSerialIoProtocolGuid = {0xBB25CF6F, 0xF1D4, 0x11D2, {0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0xFD}};

#pragma pack(push, 1)
// The rest of a terminal's path below its serial port: the terminal-type
// node and the end.
struct TerminalTypePath {
  VENDOR_DEVICE_PATH       Type;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)
static_assert(sizeof(TerminalTypePath) == 24);

}  // namespace

EFI_STATUS SelectSerialTerminalType() {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &kSerialIoProtocolGuid, nullptr, &Count, &Handles);
  PoolPtr<EFI_HANDLE> Owned(Handles);
  UINTN Switched = 0;
  if (!EFI_ERROR(Status)) {
    for (UINTN I = 0; I < Count; ++I) {
      TerminalTypePath Path = {{{MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, {sizeof(VENDOR_DEVICE_PATH), 0}}, kTtyTermGuid},
                               {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {sizeof(EFI_DEVICE_PATH_PROTOCOL), 0}}};
      if (!EFI_ERROR(gBS->ConnectController(Handles[I], nullptr, &Path.Type.Header, FALSE))) ++Switched;
    }
  }
  RefReport("SerialTerminal").Text("type", "tty-term").Unsigned("ports", Count).Unsigned("switched", Switched)
      .Status("status", Status).Send();
  return Status;
}

// Where the platform asks: the power-on authentication and the confirmation
// of an OS-requested power-on password, once, before the first boot option
// starts.
//
// The hook is the ReadyToBoot event group. The boot manager signals it right
// before it loads a boot option, after the consoles are connected, and never
// for its own setup menu; so the first boot of anything (a disk, the Shell,
// the network) waits here, whichever option it is, and no boot path can
// pass by. The setup menu has a gate of its own (SetupGate.cpp), which runs
// the same authentication first when the boot has not run it yet. It runs
// once per boot: a boot option that fails and gives way to the next one, or
// setup entered after it, does not ask again.
//
// The notification runs at TPL_CALLBACK. The reference dialogs poll the
// keyboard with Stall (the console and keyboard drivers fill their buffers
// from TPL_NOTIFY timers), so they work at that level, where WaitForEvent
// would not.
//
// AuthenticatePowerOn answers TRUE when nobody was asked (a waiver, a LAN
// wake, no store, no password stored), FALSE when somebody authenticated or
// needs not (the README's table has every case); both boot. A broken selection ends in the driver's own lock-out and never
// returns. Anything else (no authentication service, a BOOLEAN that is
// neither) halts the machine here: the platform does not boot without an
// answer it understands.
#include "contracts/PasswordPromptProtocol.h"
#include "platform/qemu/reference/ReferencePlatform.h"
#include "platform/qemu/report/RefReport.h"
#include "support/Globals.h"
#include "uefi/protocols/PciIo.h"

namespace {

inline constexpr EFI_GUID kReadyToBootEventGroup = {0x7CE88FB3, 0x4BD7, 0x4679, {0x87, 0xA8, 0xA8, 0xD8, 0xDE, 0xE5, 0x0D, 0x2B}};

BOOLEAN GraphicsOutputPresent() {
  VOID *Interface = nullptr;
  return !EFI_ERROR(gBS->LocateProtocol(&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, nullptr, &Interface)) &&
                 Interface != nullptr
             ? TRUE
             : FALSE;
}

// The picture screens draw on the graphics screen. A platform whose boot
// manager connects only the text consoles has no Graphics Output yet: then
// the display controllers are connected here (PCI base class 0x03,
// recursively, so the graphics driver and its console come up).
VOID EnsureGraphicsOutput() {
  if (GraphicsOutputPresent()) {
    RefReport("BootAuthentication.Graphics").Text("gop", "present").Send();
    return;
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  UINTN Connected = 0;
  if (!EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &EFI_PCI_IO_PROTOCOL_GUID, nullptr, &Count, &Handles))) {
    for (UINTN I = 0; I < Count; ++I) {
      EFI_PCI_IO_PROTOCOL *PciIo = nullptr;
      if (EFI_ERROR(gBS->HandleProtocol(Handles[I], &EFI_PCI_IO_PROTOCOL_GUID, reinterpret_cast<VOID **>(&PciIo))) ||
          PciIo == nullptr) {
        continue;
      }
      UINT8 BaseClass = 0;
      if (EFI_ERROR(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint8, kPciClassCodeBaseOffset, 1, &BaseClass)) ||
          BaseClass != kPciClassDisplay) {
        continue;
      }
      if (!EFI_ERROR(gBS->ConnectController(Handles[I], nullptr, nullptr, TRUE))) ++Connected;
    }
    gBS->FreePool(Handles);
  }
  RefReport("BootAuthentication.Graphics")
      .Text("gop", GraphicsOutputPresent() ? "connected" : "absent")
      .Unsigned("controllers", Connected)
      .Send();
}

inline constexpr const CHAR8 *kHaltMessage = "Power-on authentication failed: the system is halted.";

// A BOOLEAN from another component, read as the byte it is.
BOOLEAN Understood(BOOLEAN Value) { return Value == FALSE || Value == TRUE ? TRUE : FALSE; }

EFI_EVENT gReadyToBootEvent = nullptr;
BOOLEAN gAuthenticated = FALSE;

VOID EFIAPI OnReadyToBoot(EFI_EVENT Event, VOID *Context) {
  RefReport("BootAuthentication.ReadyToBoot").Send();
  AuthenticateThisBoot();
}

}  // namespace

[[noreturn]] VOID HaltMachine(const CHAR8 *Component, const CHAR8 *Reason, const CHAR8 *Message) {
  RefReport(Component).Text("reason", Reason).Send();
  ConsoleAscii("\r\n");
  ConsoleAscii(Message);
  ConsoleAscii("\r\n");
  // Only a power cycle leaves this; the boot manager never gets control back.
  // The processor rests between interrupts rather than spinning.
  for (;;) __asm__ volatile("hlt" ::: "memory");
}

VOID AuthenticateThisBoot() {
  if (gAuthenticated) return;
  // Marked before the screens: nothing they lead to (F1 starts an
  // application) may start a second authentication.
  gAuthenticated = TRUE;
  if (gReadyToBootEvent != nullptr) {
    (VOID) gBS->CloseEvent(gReadyToBootEvent);
    gReadyToBootEvent = nullptr;
  }
  (VOID) SelectSerialTerminalType();
  EnsureGraphicsOutput();

  PasswordPromptProtocol *Prompt = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&PasswordPromptProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Prompt));
  if (EFI_ERROR(Status) || Prompt == nullptr || Prompt->AuthenticatePowerOn == nullptr ||
      Prompt->ConfirmPendingPowerOnPassword == nullptr) {
    HaltMachine("BootAuthentication.Halt", "no-authentication-service", kHaltMessage);
  }
  BOOLEAN Skipped = Prompt->AuthenticatePowerOn();
  RefReport("BootAuthentication.AuthenticatePowerOn").Hex("value", Skipped).Send();
  if (!Understood(Skipped)) HaltMachine("BootAuthentication.Halt", "unknown-answer", kHaltMessage);

  // Asked after the power-on authentication, so that the person who agrees
  // to a password an OS user requested has got past the power-on prompt.
  BOOLEAN Pending = Prompt->ConfirmPendingPowerOnPassword();
  RefReport("BootAuthentication.ConfirmPendingPowerOnPassword").Hex("value", Pending).Send();
  RefReport("BootAuthentication.Boot").Send();
}

EFI_STATUS InstallBootAuthentication() {
  EFI_STATUS Status = gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnReadyToBoot, nullptr,
                                         &kReadyToBootEventGroup, &gReadyToBootEvent);
  RefReport("BootAuthentication.Hook").Text("event", "ReadyToBoot").Status("status", Status).Send();
  return Status;
}

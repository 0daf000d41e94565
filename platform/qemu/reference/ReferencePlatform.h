// The reference platform driver: working stand-ins for the maker firmware
// components that PasswordPromptDxe and SmbiosMiscDxe call, installed into
// real firmware (OVMF) before those drivers load. Every interesting call is
// reported as a "RESULT ref.<Component>.<Operation> ..." line.
#pragma once

#include "platform/qemu/reference/Config.h"
#include "uefi/Uefi.h"

// Our own identity: names the driver's (empty) string list in the support
// library, the store variable's vendor, and the diagnostics protocol below.
inline constexpr EFI_GUID kReferencePlatformGuid = {0x5E0F2A0C, 0x7B1D, 0x4C3E, {0x9A, 0x55, 0x3D, 0x1F, 0x0C, 0x6B, 0x8A, 0x21}};

// Installed on the driver's image handle once everything is in place: lets a
// test reach the PCD tables the interposer forwards to.
struct ReferencePlatformProtocol {
  UINT32            Revision;            // 1
  UINT32            Components;          // ReferenceComponent bits installed
  PCD_PROTOCOL     *OriginalPcd;         // the firmware's own tables (null when
  EFI_PCD_PROTOCOL *OriginalPiPcd;       // the interposer is not in place)
};
static_assert(OFFSET_OF(ReferencePlatformProtocol, OriginalPcd) == 8);
static_assert(sizeof(ReferencePlatformProtocol) == 24);

// The scenario in force, filled at the entry and read by the components.
extern ReferenceConfig gReferenceConfig;

// Parses the scenario text's platform lines, installs every component the
// scenario does not omit, seeds the password store. Returns the status of
// the first installation that failed (the components installed before it
// stay), else EFI_SUCCESS.
[[nodiscard]] EFI_STATUS StartReferencePlatform(const CHAR8 *ScenarioText, UINTN Length);

// Firmware image only: registers the power-on authentication that runs once
// before the first boot option starts (BootAuthentication.cpp).
[[nodiscard]] EFI_STATUS InstallBootAuthentication();
// Runs this boot's power-on authentication and the confirmation of a pending
// power-on password, unless they ran already (at ReadyToBoot or at an earlier
// entry to setup). Returns when the boot may go on; otherwise the machine is
// halted or locked and it never returns.
VOID AuthenticateThisBoot();
// Reports RESULT ref.<Component> reason=<Reason>, writes Message on the
// console and stops the machine until it is powered off.
[[noreturn]] VOID HaltMachine(const CHAR8 *Component, const CHAR8 *Reason, const CHAR8 *Message);
// Firmware image only: puts the setup menu behind the power-on
// authentication and the administrator password (SetupGate.cpp).
[[nodiscard]] EFI_STATUS InstallSetupGate();

// Makes every serial terminal a TTY-Term terminal, which decodes the keys
// as xterm, tmux, GNU screen and a Linux console send them, and puts the
// key filter of TerminalKeys.h below it for the forms TTY-Term does not
// read (SerialTerminal.cpp). Called once the boot manager has connected the
// consoles (again later is harmless); the status of the search for serial
// ports.
[[nodiscard]] EFI_STATUS SelectSerialTerminalType();

// Component installers (one file each). Each installs its interface(s) on a
// new handle and returns the status.
[[nodiscard]] EFI_STATUS InstallPasswordStore();
[[nodiscard]] EFI_STATUS InstallDialogService();
[[nodiscard]] EFI_STATUS InstallKeyboardServices(BOOLEAN Keyboard, BOOLEAN LayoutList);
// Installs Interface under Guid on a new handle when Bit is set in
// Components (the scenario may leave a component out); EFI_SUCCESS otherwise.
[[nodiscard]] EFI_STATUS InstallComponent(UINT32 Components, UINT32 Bit, const EFI_GUID &Guid, VOID *Interface);
[[nodiscard]] EFI_STATUS InstallPromptServices(UINT32 Components);  // message box, lock-out, policy, notify, audio
[[nodiscard]] EFI_STATUS InstallSmbiosServices(UINT32 Components);  // language index, platform utility, text item
[[nodiscard]] EFI_STATUS InstallPcdInterposer(PCD_PROTOCOL **OriginalPcd, EFI_PCD_PROTOCOL **OriginalPiPcd);
// The components of the power-on authentication screens.
[[nodiscard]] EFI_STATUS InstallAccountPolicyService();
[[nodiscard]] EFI_STATUS InstallFingerprintService();
[[nodiscard]] EFI_STATUS InstallTextPromptService();

// The fingerprint sensor reads the keyboard while it captures; the keys that
// are not swipes belong to the screen and wait here for TextPromptService's
// next Show. A new capture forgets keys left over and lets a screen that was
// left with Escape be shown again.
VOID TextPromptQueueKey(const EFI_INPUT_KEY &Key);
VOID TextPromptCaptureStarted();

// The active keyboard layout (index into kReferenceLayouts): the dialogs
// translate typed characters through it.
UINTN ActiveKeyboardLayout();

// Reads one key from ConIn, waiting for it. EFI_TIMEOUT after about five
// minutes without a key (so that a scenario that forgets a key ends).
[[nodiscard]] EFI_STATUS WaitForKey(EFI_INPUT_KEY *Key);
// Console output of the dialogs (ConOut).
VOID ConsoleText(const CHAR16 *Text);
VOID ConsoleAscii(const CHAR8 *Text);

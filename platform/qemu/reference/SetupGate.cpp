// The setup menu behind the password.
//
// The firmware's setup menu (the front page with the boot manager, the boot
// maintenance pages and the file explorer) is one application in the
// firmware volume. The boot manager starts it for the hot key, for its boot
// manager menu and when every boot option has returned (the Shell's `exit`),
// always through LoadImage, and the DXE core asks the Security2
// architectural protocol about every image LoadImage is given, before the
// image is loaded. The gate puts itself in front of the firmware's Security2
// interface: a load of the setup application first runs this boot's
// power-on authentication when it has not run yet, then the administrator
// password through PromptAdminPasswordCancelable (which asks nothing when no
// administrator password is set or an administrator is logged on). Only
// EFI_SUCCESS opens setup; every other answer refuses the load with
// EFI_ACCESS_DENIED, three wrong entries (EFI_SECURITY_VIOLATION) halt the
// machine, and so does the third refusal of one boot (Escape gives a new
// call with new attempts, so the refusals are bounded too); the console's
// mode is put back after the prompt. Every other
// image goes to the firmware's own verification unchanged, and the setup
// application too once it is allowed: on a Secure Boot image the signature
// checks stay in force.
#include "auth/base/DevicePath.h"
#include "contracts/PasswordPromptProtocol.h"
#include "platform/qemu/reference/ReferencePlatform.h"
#include "platform/qemu/report/RefReport.h"
#include "support/Globals.h"
#include "support/Memory.h"
#include "uefi/protocols/Security2.h"

namespace {

// The setup application's file in the firmware volume (its boot option
// names it as Fv(...)/FvFile(...)).
inline constexpr EFI_GUID kSetupApplicationFile = {0x462CAA21, 0x7614, 0x4503, {0x83, 0x6E, 0x8A, 0xB6, 0xF4, 0x66, 0x23, 0x31}};
inline constexpr UINTN kRefusalsBeforeHalt = 3;
inline constexpr UINTN kKeysDrainedAtMost = 64;
inline constexpr const CHAR8 *kHaltMessage = "Setup was refused: the system is halted.";

const EFI_SECURITY2_ARCH_PROTOCOL *gFirmwareSecurity = nullptr;
UINTN gRefusals = 0;
EFI_EVENT gSecurityNotify = nullptr;
VOID *gSecurityRegistration = nullptr;

// TRUE when a node of the path is the firmware-volume file of the setup
// application.
BOOLEAN NamesSetupApplication(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (!DevicePathIsValid(Path)) return FALSE;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path;
       !(Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE);
       Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const UINT8 *>(Node) +
                                                                 DevicePathNodeLength(Node))) {
    if (Node->Type != MEDIA_DEVICE_PATH || Node->SubType != MEDIA_PIWG_FW_FILE_DP ||
        DevicePathNodeLength(Node) < sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH)) {
      continue;
    }
    EFI_GUID Name;
    CopyBuffer(&Name, reinterpret_cast<const UINT8 *>(Node) + sizeof(EFI_DEVICE_PATH_PROTOCOL), sizeof(Name));
    if (GuidEquals(Name, kSetupApplicationFile)) return TRUE;
  }
  return FALSE;
}

// The administrator prompt switches the graphics mode to 1024x768 under the
// text console. What the boot manager starts after a refusal (the Shell)
// would find the console's text mode out of step with the screen and fail:
// the mode the screen had is set again, then the console's text mode.
class ConsoleModeKeeper {
 public:
  ConsoleModeKeeper() {
    VOID *Interface = nullptr;
    if (!EFI_ERROR(gBS->HandleProtocol(gST->ConsoleOutHandle, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, &Interface)) &&
        Interface != nullptr && static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL *>(Interface)->Mode != nullptr) {
      Gop_ = static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL *>(Interface);
      GraphicsMode_ = Gop_->Mode->Mode;
    }
    if (gST->ConOut != nullptr && gST->ConOut->Mode != nullptr) TextMode_ = gST->ConOut->Mode->Mode;
  }
  ~ConsoleModeKeeper() {
    if (Gop_ == nullptr || Gop_->Mode == nullptr || Gop_->Mode->Mode == GraphicsMode_) return;
    (VOID) Gop_->SetMode(Gop_, GraphicsMode_);
    if (TextMode_ >= 0) (VOID) gST->ConOut->SetMode(gST->ConOut, static_cast<UINTN>(TextMode_));
  }
  ConsoleModeKeeper(const ConsoleModeKeeper &) = delete;
  ConsoleModeKeeper &operator=(const ConsoleModeKeeper &) = delete;

 private:
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop_ = nullptr;
  UINT32 GraphicsMode_ = 0;
  INT32 TextMode_ = -1;
};

EFI_STATUS AskAdministrator(PasswordPromptProtocol *Prompt) {
  ConsoleModeKeeper Keeper;
  return Prompt->PromptAdminPasswordCancelable();
}

// TRUE when setup may open now. Never returns after the lock-out.
BOOLEAN SetupAllowed() {
  RefReport("SetupGate.Enter").Send();
  // The hot key that led here may have been pressed more than once: the
  // repeats are not answers to the screens that follow. (Bounded: a console
  // that never runs out of keys does not hold the boot here.)
  EFI_INPUT_KEY Key;
  for (UINTN I = 0; I < kKeysDrainedAtMost && gST->ConIn != nullptr &&
                    !EFI_ERROR(gST->ConIn->ReadKeyStroke(gST->ConIn, &Key));
       ++I) {
  }
  AuthenticateThisBoot();
  PasswordPromptProtocol *Prompt = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&PasswordPromptProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Prompt));
  if (EFI_ERROR(Status) || Prompt == nullptr || Prompt->PromptAdminPasswordCancelable == nullptr) {
    Status = EFI_NOT_FOUND;
  } else {
    Status = AskAdministrator(Prompt);
  }
  RefReport("SetupGate.Administrator").Status("status", Status).Send();
  if (Status == EFI_SUCCESS) {
    RefReport("SetupGate.Open").Send();
    return TRUE;
  }
  if (Status == EFI_SECURITY_VIOLATION) HaltMachine("SetupGate.Halt", "lock-out", kHaltMessage);
  ++gRefusals;
  RefReport("SetupGate.Refused").Unsigned("refusals", gRefusals).Send();
  if (gRefusals >= kRefusalsBeforeHalt) HaltMachine("SetupGate.Halt", "refusals", kHaltMessage);
  return FALSE;
}

EFI_STATUS EFIAPI GateFileAuthentication(const EFI_SECURITY2_ARCH_PROTOCOL *This, const EFI_DEVICE_PATH_PROTOCOL *File,
                                         VOID *FileBuffer, UINTN FileSize, BOOLEAN BootPolicy) {
  if (NamesSetupApplication(File)) {
    // The boot manager first tries the option by its path alone, which the
    // core cannot read, and then loads it from the bytes it read itself.
    // Only a call with the image's bytes can load anything: it is the one
    // that asks; one without them is refused and asks nothing.
    if (FileBuffer == nullptr || !SetupAllowed()) return EFI_ACCESS_DENIED;
  }
  return gFirmwareSecurity->FileAuthentication(gFirmwareSecurity, File, FileBuffer, FileSize, BootPolicy);
}

EFI_SECURITY2_ARCH_PROTOCOL gGate = {GateFileAuthentication};

// Puts the gate in the place of the firmware's interface on its handle; the
// DXE core follows a reinstalled architectural protocol.
EFI_STATUS WrapFirmwareSecurity() {
  if (gFirmwareSecurity != nullptr) return EFI_SUCCESS;
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &EFI_SECURITY2_ARCH_PROTOCOL_GUID, nullptr, &Count, &Handles);
  if (EFI_ERROR(Status)) return Status;
  VOID *Interface = nullptr;
  Status = Count == 0 ? EFI_NOT_FOUND
                      : gBS->HandleProtocol(Handles[0], &EFI_SECURITY2_ARCH_PROTOCOL_GUID, &Interface);
  if (!EFI_ERROR(Status) && (Interface == nullptr || Interface == &gGate)) Status = EFI_NOT_FOUND;
  if (!EFI_ERROR(Status)) {
    gFirmwareSecurity = static_cast<const EFI_SECURITY2_ARCH_PROTOCOL *>(Interface);
    Status = gBS->ReinstallProtocolInterface(Handles[0], &EFI_SECURITY2_ARCH_PROTOCOL_GUID, Interface, &gGate);
    if (EFI_ERROR(Status)) gFirmwareSecurity = nullptr;
  }
  gBS->FreePool(Handles);
  return Status;
}

VOID EFIAPI OnSecurityInstalled(EFI_EVENT Event, VOID *Context) {
  if (gFirmwareSecurity != nullptr) return;  // our own reinstallation
  EFI_STATUS Status = WrapFirmwareSecurity();
  RefReport("SetupGate.Hook").Text("when", "installed").Status("status", Status).Send();
  if (!EFI_ERROR(Status)) (VOID) gBS->CloseEvent(Event);
}

}  // namespace

EFI_STATUS InstallSetupGate() {
  EFI_STATUS Status = WrapFirmwareSecurity();
  if (Status == EFI_NOT_FOUND) {
    // The firmware's Security2 driver has not started yet: wrap it when it
    // installs its interface.
    Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnSecurityInstalled, nullptr, &gSecurityNotify);
    if (!EFI_ERROR(Status)) {
      Status = gBS->RegisterProtocolNotify(&EFI_SECURITY2_ARCH_PROTOCOL_GUID, gSecurityNotify, &gSecurityRegistration);
    }
    RefReport("SetupGate.Hook").Text("when", "later").Status("status", Status).Send();
    return Status;
  }
  RefReport("SetupGate.Hook").Text("when", "entry").Status("status", Status).Send();
  return Status;
}

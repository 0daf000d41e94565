// Image entry of ReferencePlatformDxe (firmware flavour only): reads the
// scenario block out of our flash region and starts the platform. Reports
// go straight to the first serial port, as the harness's do.
#include "platform/qemu/FlashLayout.h"
#include "platform/qemu/reference/MachineRecords.h"
#include "platform/qemu/reference/ReferencePlatform.h"
#include "platform/qemu/report/RefReport.h"
#include "platform/qemu/report/Report.h"
#include "support/Globals.h"
#include "support/Memory.h"
#include "support/Pool.h"

namespace {

// A pool copy of the scenario text (the flash may leave read mode later), or
// null when the block is missing or malformed.
CHAR8 *CopyScenario(UINTN *Length) {
  const auto *Header = reinterpret_cast<const volatile ScenarioBlockHeader *>(kScenarioBlockAddress);
  if (Header->Magic != kScenarioMagic || Header->TextLength > kScenarioBlockLimit - sizeof(ScenarioBlockHeader)) {
    return nullptr;
  }
  *Length = Header->TextLength;
  CHAR8 *Copy = static_cast<CHAR8 *>(PoolAllocate(*Length + 1));
  if (Copy == nullptr) return nullptr;
  const volatile CHAR8 *Text = reinterpret_cast<const volatile CHAR8 *>(kScenarioBlockAddress + sizeof(ScenarioBlockHeader));
  for (UINTN I = 0; I < *Length; ++I) Copy[I] = Text[I];
  Copy[*Length] = 0;
  return Copy;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI ReferencePlatformDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  InitializeSupportLibrary(ImageHandle, SystemTable, &kReferencePlatformGuid);
  UINTN Length = 0;
  CHAR8 *Scenario = CopyScenario(&Length);
  RefReport("Platform.Start").Boolean("scenario", Scenario != nullptr ? TRUE : FALSE).Unsigned("bytes", Length).Send();
  // Platform.Ready reports the outcome. The entry succeeds whatever it is:
  // a failing entry would have the image unloaded under the interfaces that
  // are already installed.
  (VOID)StartReferencePlatform(Scenario, Length);
  // The machine's processor, memory and slot records, beside SmbiosMiscDxe's
  // (which it adds later: its file comes after ours).
  (VOID)PublishQemuMachineRecords(ImageHandle);
  // Built into the firmware, the platform asks for the power-on password
  // before anything boots.
  (VOID)InstallBootAuthentication();
  // ... and before its setup menu opens.
  (VOID)InstallSetupGate();
  // Loaded after boot (by the harness), the consoles are connected already:
  // their serial terminals read the keys terminals send from now on. Built
  // in, the ports come later and ReadyToBoot does it.
  (VOID)SelectSerialTerminalType();
  // The scenario may carry passwords.
  if (Scenario != nullptr) PoolWipeAndFree(&Scenario, Length + 1);
  return EFI_SUCCESS;
}

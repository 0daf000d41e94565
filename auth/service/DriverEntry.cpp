// Image entry of PasswordPromptDxe: library start-up, string registration and
// the installation of both interfaces on one new handle.
#include "auth/service/ServiceOperations.h"
#include "auth/base/PromptCaches.h"
#include "auth/screens/ScreenState.h"
#include "strings/DriverStrings.h"
#include "support/Globals.h"
#include "support/HiiStrings.h"

extern "C" EFI_STATUS EFIAPI PasswordPromptDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  InitializeSupportLibrary(ImageHandle, SystemTable, &CALLER_ID_GUID);
  InitializePromptCaches();
  InitializeScreenState();

  // Lookups find the list again by its GUID; a failed registration only
  // leaves the screens without texts.
  (VOID) RegisterPackageList(&CALLER_ID_GUID, nullptr, DriverStrings, nullptr);

  EFI_HANDLE Handle = nullptr;
  return gBS->InstallMultipleProtocolInterfaces(
      &Handle,
      &PasswordPromptProtocolGuid, const_cast<PasswordPromptProtocol *>(&gPasswordPromptProtocol),
      &PasswordPromptProtocol2Guid, const_cast<PasswordPromptProtocol2 *>(&gPasswordPromptProtocol2),
      nullptr);
}

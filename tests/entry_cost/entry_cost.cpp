// One driver's image entry in the simulated firmware, as the dispatcher runs
// it: the program tools/boot_cost.py hands to callgrind, which counts only
// what runs inside the entry (--toggle-collect on the entry's name).
// Built twice: ENTRY_COST_SMBIOS for SmbiosMiscDxe, in the fully populated
// machine the record tests boot by default; otherwise PasswordPromptDxe in a
// bare host firmware (all its entry needs). Exit status 0 when the entry
// returned EFI_SUCCESS.
#include <cstdio>

#include "platform/host/HostFirmware.h"

#if ENTRY_COST_SMBIOS
#include "tests/smbios/SmbiosMachine.h"

int main() {
  smbios_test::Identity Ident;
  std::array<uint8_t, kIdentityBlockBytesRead> Block{};
  Ident.WriteTo(Block);
  SetHostIdentityBlock(Block.data());
  smbios_test::Machine Machine(smbios_test::FullWorld());
  EFI_STATUS Status = Machine.Firmware.StartImage(SmbiosMiscDxeEntry);
  SetHostIdentityBlock(nullptr);
  std::printf("SmbiosMiscDxeEntry: status 0x%llX\n", static_cast<unsigned long long>(Status));
  return Status == EFI_SUCCESS ? 0 : 1;
}
#else
#include "auth/service/ServiceOperations.h"

int main() {
  host::HostFirmware Firmware;
  EFI_STATUS Status = Firmware.StartImage(PasswordPromptDxeEntry);
  std::printf("PasswordPromptDxeEntry: status 0x%llX\n", static_cast<unsigned long long>(Status));
  return Status == EFI_SUCCESS ? 0 : 1;
}
#endif

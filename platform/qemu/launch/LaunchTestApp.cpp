// The firmware application PasswordPromptDxe starts on F1 (FFS file
// 96D0626B-71D5-4001-AC71-E05B103BD45D in the drivers' volume). It reports the
// load option it was started with and returns at once, so a scenario sees
// that the launch really happened and what it carried:
//   RESULT launched size=<LoadOptionsSize> option=<hex bytes, at most 16>
#include "platform/qemu/report/Report.h"

extern "C" EFI_STATUS EFIAPI LaunchTestAppEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  VOID *Interface = nullptr;
  EFI_STATUS Status = SystemTable->BootServices->HandleProtocol(ImageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &Interface);
  if (EFI_ERROR(Status)) {
    ReportLine("launched").Status("status", Status).Send();
    return Status;
  }
  auto *Image = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface);
  UINTN Shown = Image->LoadOptionsSize < 16 ? Image->LoadOptionsSize : 16;
  ReportLine("launched")
      .Unsigned("size", Image->LoadOptionsSize)
      .Bytes("option", Image->LoadOptions, Image->LoadOptions == nullptr ? 0 : Shown)
      .Send();
  SystemTable->ConOut->OutputString(SystemTable->ConOut, u"Launched test application\r\n");
  return EFI_SUCCESS;
}

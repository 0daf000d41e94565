// The boot option of the guest-instruction count (tools/guest_instructions.py).
// Booted as the first boot option, it reports where every loaded image sits:
//   RESULT image file=<FFS file GUID or none> base=<hex> size=<hex>
// then executes the end-of-window marker, a long NOP whose displacement spells
// "MARK" (the counting plugin snapshots its counters when it runs), and powers
// the machine off. Everything counted before the marker is the boot up to the
// first boot option.
#include "platform/qemu/report/Report.h"

namespace {

// The FFS file an image was loaded from: the last node before the end of its
// file path, when that is a firmware-volume file node.
const EFI_GUID *ImageFile(const EFI_LOADED_IMAGE_PROTOCOL *Image) {
  const EFI_GUID *File = nullptr;
  const UINT8 *Node = reinterpret_cast<const UINT8 *>(Image->FilePath);
  for (UINTN Nodes = 0; Node != nullptr && Nodes < 64; ++Nodes) {
    const auto *Header = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Node);
    UINTN Length = Header->Length[0] | (Header->Length[1] << 8);
    if (Header->Type == END_DEVICE_PATH_TYPE || Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) break;
    if (Header->Type == MEDIA_DEVICE_PATH && Header->SubType == MEDIA_PIWG_FW_FILE_DP &&
        Length >= sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH))
      File = &reinterpret_cast<const MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *>(Node)->FvFileName;
    Node += Length;
  }
  return File;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI ImageMapEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_BOOT_SERVICES *Boot = SystemTable->BootServices;
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_STATUS Status = Boot->LocateHandleBuffer(ByProtocol, &EFI_LOADED_IMAGE_PROTOCOL_GUID, nullptr, &Count, &Handles);
  ReportLine("images").Status("status", Status).Unsigned("count", EFI_ERROR(Status) ? 0 : Count).Send();
  for (UINTN Index = 0; !EFI_ERROR(Status) && Index < Count; ++Index) {
    VOID *Interface = nullptr;
    if (EFI_ERROR(Boot->HandleProtocol(Handles[Index], &EFI_LOADED_IMAGE_PROTOCOL_GUID, &Interface))) continue;
    const auto *Image = static_cast<const EFI_LOADED_IMAGE_PROTOCOL *>(Interface);
    const EFI_GUID *File = ImageFile(Image);
    ReportLine Line("image");
    if (File != nullptr) Line.Guid("file", *File);
    else Line.Text("file", "none");
    Line.Hex("base", reinterpret_cast<UINT64>(Image->ImageBase)).Hex("size", Image->ImageSize).Send();
  }
  ReportLine("imagemap").Text("end", "marker").Send();
  __asm__ __volatile__(".byte 0x0f, 0x1f, 0x80, 0x4d, 0x41, 0x52, 0x4b" ::: "memory");
  SystemTable->RuntimeServices->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  return EFI_SUCCESS;
}

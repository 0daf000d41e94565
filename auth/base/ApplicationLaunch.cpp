#include "auth/base/ApplicationLaunch.h"

#include "auth/base/DevicePath.h"
#include "support/Globals.h"
#include "support/Pool.h"

static constexpr UINT8 kFileNodeLength = sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH);

[[nodiscard]] static EFI_STATUS LoadedImageOf(EFI_HANDLE Image, EFI_LOADED_IMAGE_PROTOCOL **Loaded) {
  VOID *Interface = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(Image, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &Interface);
  *Loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface);
  if (EFI_ERROR(Status)) return Status;
  return *Loaded == nullptr ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS LaunchFirmwareApplication(const CHAR8 *LoadOption) {
  EFI_LOADED_IMAGE_PROTOCOL *Self = nullptr;
  EFI_STATUS Status = LoadedImageOf(gImageHandle, &Self);
  if (EFI_ERROR(Status)) return Status;

  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH FileNode = {{MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, {kFileNodeLength, 0}}, LaunchedApplicationFile};
  // The driver's own volume: the application is a file next to it.
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> FullPath(DevicePathAppendNode(DevicePathOfHandle(Self->DeviceHandle), &FileNode.Header));
  if (!FullPath) return EFI_OUT_OF_RESOURCES;

  EFI_HANDLE Application = nullptr;
  Status = gBS->LoadImage(TRUE, gImageHandle, FullPath.Get(), nullptr, 0, &Application);
  if (EFI_ERROR(Status)) return Status;

  // Freed on return only: the application reads its option while it runs.
  PoolPtr<CHAR8> Option;
  if (LoadOption != nullptr) {
    EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
    Status = LoadedImageOf(Application, &Loaded);
    if (EFI_ERROR(Status)) return Status;
    Option.Reset(static_cast<CHAR8 *>(PoolAllocateCopy(1, LoadOption)));
    if (!Option) return EFI_OUT_OF_RESOURCES;
    Loaded->LoadOptionsSize = 1;
    Loaded->LoadOptions = Option.Get();
  }
  return gBS->StartImage(Application, nullptr, nullptr);
}

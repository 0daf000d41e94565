// Images: handles with a Loaded Image protocol, and LoadImage / StartImage /
// UnloadImage as scriptable hooks. There is no loader: a test decides what a
// load yields and what running the image does.
#include "platform/host/State.h"

#include <cstring>

namespace host {

namespace {

using State = FirmwareState;

// Records image calls and hands the decisions to handlers a test may set. Loading and starting
// each append an entry with the arguments and the resulting status, whether or not a handler is
// present. CreateImageHandle makes the handles whose Loaded Image protocol the firmware owns, and
// starting looks a handle up there to capture its load options. A handler that wants a load to
// succeed has to supply the handle itself, for example from CreateImageHandle.
EFI_STATUS EFIAPI LoadImage(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle, EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                            VOID *SourceBuffer, UINTN SourceSize, EFI_HANDLE *ImageHandle) {
  State &S = Services::Live();
  HostFirmware::LoadImageCall Call{};
  Call.BootPolicy = BootPolicy;
  Call.Parent = ParentImageHandle;
  Call.DevicePathNull = DevicePath == nullptr;
  if (DevicePath != nullptr) {
    size_t Bytes = DevicePathBytes(DevicePath);
    // The call still goes on to the handler. The record then holds no path bytes while
    // DevicePathNull is false, which tells a malformed path from a missing one.
    if (Bytes == 0) S.Error("LoadImage: the device path has no end node within 64 KiB or a node shorter than 4 bytes");
    const uint8_t *P = reinterpret_cast<const uint8_t *>(DevicePath);
    Call.DevicePath.assign(P, P + Bytes);
  }
  if (SourceBuffer != nullptr) {
    const uint8_t *P = static_cast<const uint8_t *>(SourceBuffer);
    Call.Source.assign(P, P + SourceSize);
  }
  EFI_STATUS Status;
  // Checked before the handler, which therefore never sees a null parent or a null result pointer.
  // Refused calls are recorded too.
  if (ImageHandle == nullptr || ParentImageHandle == nullptr)
    Status = EFI_INVALID_PARAMETER;
  else if (S.OnLoad)
    Status = S.OnLoad(BootPolicy, ParentImageHandle, DevicePath, SourceBuffer, SourceSize, ImageHandle);
  else
    Status = EFI_NOT_FOUND;
  Call.Status = Status;
  // Appended after the handler returns, so a load made from inside a handler is listed before the
  // outer one.
  S.LoadCalls.push_back(std::move(Call));
  return Status;
}

EFI_STATUS EFIAPI StartImage(EFI_HANDLE ImageHandle, UINTN *ExitDataSize, CHAR16 **ExitData) {
  State &S = Services::Live();
  HostFirmware::StartImageCall Call{};
  Call.Image = ImageHandle;
  auto It = S.LoadedImages.find(ImageHandle);
  if (It != S.LoadedImages.end()) {
    const EFI_LOADED_IMAGE_PROTOCOL &L = *It->second;
    Call.LoadOptionsSize = L.LoadOptionsSize;
    Call.LoadOptionsNull = L.LoadOptions == nullptr;
    if (L.LoadOptions != nullptr) {
      const uint8_t *P = static_cast<const uint8_t *>(L.LoadOptions);
      // Copied before the handler runs, since the driver may change or free the options later.
      // LoadOptionsSize must describe readable memory.
      Call.LoadOptions.assign(P, P + L.LoadOptionsSize);
    }
  } else {
    // A handle the firmware did not make is recorded with size 0 and null options, and the handler
    // still gets to decide.
    Call.LoadOptionsNull = true;
  }
  size_t Index = S.StartCalls.size();
  S.StartCalls.push_back(Call);
  // The handler may start further images; keep the record by index.
  EFI_STATUS Status = S.OnStart ? S.OnStart(ImageHandle, ExitDataSize, ExitData) : EFI_INVALID_PARAMETER;
  // A nested start may have grown the vector and moved its elements. If the outer call has index 0
  // and the inner one index 1, each status still reaches its own entry.
  S.StartCalls[Index].Status = Status;
  return Status;
}

EFI_STATUS EFIAPI UnloadImage(EFI_HANDLE ImageHandle) {
  State &S = Services::Live();
  if (S.OnUnload) return S.OnUnload(ImageHandle);
  // Without a handler the call is noted like any other service that is not simulated.
  S.Unsupported.push_back("UnloadImage");
  return EFI_UNSUPPORTED;
}

}  // namespace

void InstallImageServices(EFI_BOOT_SERVICES &Boot) {
  Boot.LoadImage = LoadImage;
  Boot.StartImage = StartImage;
  Boot.UnloadImage = UnloadImage;
}

// FilePath is stored as a pointer, not copied, so the caller keeps it alive while the image is in
// use. Load options start out null with size 0.
EFI_HANDLE HostFirmware::CreateImageHandle(EFI_HANDLE Parent, EFI_HANDLE DeviceHandle, EFI_DEVICE_PATH_PROTOCOL *FilePath) {
  auto Image = std::make_unique<EFI_LOADED_IMAGE_PROTOCOL>();
  std::memset(Image.get(), 0, sizeof(*Image));
  Image->Revision = 0x1000;
  Image->ParentHandle = Parent;
  Image->SystemTable = &S_->SystemTable;
  Image->DeviceHandle = DeviceHandle;
  Image->FilePath = FilePath;
  Image->ImageCodeType = EfiBootServicesCode;
  Image->ImageDataType = EfiBootServicesData;
  EFI_HANDLE Handle = InstallProtocol(EFI_LOADED_IMAGE_PROTOCOL_GUID, Image.get());
  // Moving the unique_ptr leaves the object where it is, so the interface pointer just installed
  // stays valid.
  S_->LoadedImages[Handle] = std::move(Image);
  return Handle;
}

// The result stays owned by the firmware. Load options a caller sets through it are what
// StartImage records.
EFI_LOADED_IMAGE_PROTOCOL *HostFirmware::LoadedImage(EFI_HANDLE ImageHandle) const {
  auto It = S_->LoadedImages.find(ImageHandle);
  return It == S_->LoadedImages.end() ? nullptr : It->second.get();
}

// Passing an empty handler to any of these three brings back the default answer.
void HostFirmware::OnLoadImage(LoadImageHandler Handler) { S_->OnLoad = std::move(Handler); }
void HostFirmware::OnStartImage(StartImageHandler Handler) { S_->OnStart = std::move(Handler); }
void HostFirmware::OnUnloadImage(UnloadImageHandler Handler) { S_->OnUnload = std::move(Handler); }
std::vector<HostFirmware::LoadImageCall> HostFirmware::LoadImageCalls() const { return S_->LoadCalls; }
std::vector<HostFirmware::StartImageCall> HostFirmware::StartImageCalls() const { return S_->StartCalls; }

}  // namespace host

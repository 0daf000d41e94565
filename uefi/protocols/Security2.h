// Security2 architectural protocol: the DXE core asks it about every image
// LoadImage is given, before the image is loaded. An error answer keeps the
// image from loading (EFI_ACCESS_DENIED) or from starting
// (EFI_SECURITY_VIOLATION).
#pragma once

#include "../UefiBase.h"
#include "DevicePath.h"

inline constexpr EFI_GUID EFI_SECURITY2_ARCH_PROTOCOL_GUID = {0x94AB2F58, 0x1438, 0x4EF1, {0x91, 0x52, 0x18, 0x94, 0x1A, 0x3A, 0x0E, 0x68}};

struct EFI_SECURITY2_ARCH_PROTOCOL;
typedef EFI_STATUS(EFIAPI *EFI_SECURITY2_FILE_AUTHENTICATION)(const EFI_SECURITY2_ARCH_PROTOCOL *This,
                                                              const EFI_DEVICE_PATH_PROTOCOL *File, VOID *FileBuffer,
                                                              UINTN FileSize, BOOLEAN BootPolicy);

struct EFI_SECURITY2_ARCH_PROTOCOL {
  EFI_SECURITY2_FILE_AUTHENTICATION FileAuthentication;
};
static_assert(sizeof(EFI_SECURITY2_ARCH_PROTOCOL) == 8);

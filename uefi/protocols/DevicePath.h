// Device Path protocol: the generic node header and the node kinds we build.
#pragma once

#include "../UefiBase.h"

inline constexpr EFI_GUID EFI_DEVICE_PATH_PROTOCOL_GUID = {0x09576E91, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

struct EFI_DEVICE_PATH_PROTOCOL {
  UINT8 Type;
  UINT8 SubType;
  UINT8 Length[2];
};
static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4);

#define HARDWARE_DEVICE_PATH      0x01
#define MESSAGING_DEVICE_PATH     0x03
#define MSG_VENDOR_DP             0x0A
#define MEDIA_DEVICE_PATH         0x04
#define MEDIA_PIWG_FW_FILE_DP     0x06
#define MEDIA_PIWG_FW_VOL_DP      0x07
#define END_DEVICE_PATH_TYPE      0x7F
#define END_ENTIRE_DEVICE_PATH_SUBTYPE   0xFF
#define END_INSTANCE_DEVICE_PATH_SUBTYPE 0x01

#pragma pack(push, 1)
// Firmware-volume file node (and firmware-volume node, same shape).
struct MEDIA_FW_VOL_FILEPATH_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID                 FvFileName;
};
static_assert(sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) == 20);
// Vendor-defined node (a messaging vendor node names a terminal type).
struct VENDOR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID                 Guid;
};
static_assert(sizeof(VENDOR_DEVICE_PATH) == 20);
#pragma pack(pop)

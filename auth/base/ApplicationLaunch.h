// Launch of the firmware application that ships in the driver's own firmware
// volume.
#pragma once

#include "uefi/Uefi.h"

// File name of the application within the firmware volume.
inline constexpr EFI_GUID LaunchedApplicationFile = {0x96D0626B, 0x71D5, 0x4001, {0xAC, 0x71, 0xE0, 0x5B, 0x10, 0x3B, 0xD4, 0x5D}};

// Loads the application from <device path of the driver's volume> + its
// firmware-file node and starts it. LoadOption, when non-null, is the address
// of exactly one byte handed to the application as its load options (size 1,
// no terminator); null starts it with none. Both the path and the option copy
// live until StartImage has returned and are freed before this returns.
// Returns the status of the first failing Boot Services call, or
// EFI_OUT_OF_RESOURCES when the path or the option copy cannot be built,
// else the application's StartImage status.
[[nodiscard]] EFI_STATUS LaunchFirmwareApplication(const CHAR8 *LoadOption);

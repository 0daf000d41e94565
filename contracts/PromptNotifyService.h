// The component told when a password prompt starts and ends: a maker
// component located by GUID. Its operations receive exactly the arguments
// shown (no interface pointer). Only the operations this system calls are
// declared; the component may carry more slots behind them.
#pragma once

#include "uefi/UefiBase.h"

inline constexpr EFI_GUID PromptNotifyServiceGuid = {0x73C12846, 0x1516, 0x4EF7, {0xB0, 0x03, 0xE0, 0x69, 0x33, 0x24, 0x90, 0x2E}};

struct PromptNotifyService {
  // CallerId names the driver whose prompt starts or ends. Results ignored.
  EFI_STATUS(EFIAPI *PromptStarted)(const EFI_GUID *CallerId);
  EFI_STATUS(EFIAPI *PromptEnded)(const EFI_GUID *CallerId);
};
static_assert(OFFSET_OF(PromptNotifyService, PromptStarted) == 0);
static_assert(OFFSET_OF(PromptNotifyService, PromptEnded) == 8);

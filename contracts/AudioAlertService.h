// The audio alerts sounded after a password entry: a maker component located
// by GUID. Its operations receive no arguments. Only the operations this
// system calls are declared; the component may carry more slots behind them.
#pragma once

#include "uefi/UefiBase.h"

inline constexpr EFI_GUID AudioAlertServiceGuid = {0xB4E3E727, 0xA140, 0x4F8E, {0xBC, 0xD5, 0x2D, 0x71, 0xD3, 0xDD, 0x52, 0x41}};

struct AudioAlertService {
  VOID(EFIAPI *AlertFailure)();
  VOID(EFIAPI *AlertSuccess)();
};
static_assert(OFFSET_OF(AudioAlertService, AlertFailure) == 0);
static_assert(OFFSET_OF(AudioAlertService, AlertSuccess) == 8);

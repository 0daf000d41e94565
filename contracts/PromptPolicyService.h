// The platform's waiver of the password prompts: a maker component located
// by GUID. Its operation receives exactly the arguments shown (no interface
// pointer). Only the operation this system calls is declared; the component
// may carry more slots behind it.
#pragma once

#include "uefi/UefiBase.h"

inline constexpr EFI_GUID PromptPolicyServiceGuid = {0x7EC26682, 0x7FBC, 0x4E1B, {0xA2, 0xFD, 0x8F, 0x91, 0x31, 0xAF, 0xE4, 0x2E}};

struct PromptPolicyService {
  BOOLEAN(EFIAPI *SkipPasswordPrompts)();  // TRUE: the platform waives the prompt
};
static_assert(OFFSET_OF(PromptPolicyService, SkipPasswordPrompts) == 0);

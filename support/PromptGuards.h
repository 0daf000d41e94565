// What decides around a password prompt without being part of it: the
// platform's waiver, the start/end notifications and the audio alerts. The
// three services are maker components located by GUID; their operations
// receive exactly the arguments shown (no interface pointer).
#pragma once

#include "uefi/Uefi.h"

inline constexpr EFI_GUID PromptPolicyServiceGuid = {0x7EC26682, 0x7FBC, 0x4E1B, {0xA2, 0xFD, 0x8F, 0x91, 0x31, 0xAF, 0xE4, 0x2E}};
inline constexpr EFI_GUID PromptNotifyServiceGuid = {0x73C12846, 0x1516, 0x4EF7, {0xB0, 0x03, 0xE0, 0x69, 0x33, 0x24, 0x90, 0x2E}};
inline constexpr EFI_GUID AudioAlertServiceGuid = {0xB4E3E727, 0xA140, 0x4F8E, {0xBC, 0xD5, 0x2D, 0x71, 0xD3, 0xDD, 0x52, 0x41}};

// Only the operations this system calls are declared; the components may
// carry more slots behind them.
struct PromptPolicyService {
  BOOLEAN(EFIAPI *SkipPasswordPrompts)();  // TRUE: the platform waives the prompt
};
static_assert(OFFSET_OF(PromptPolicyService, SkipPasswordPrompts) == 0);

struct PromptNotifyService {
  // CallerId names the driver whose prompt starts or ends. Results ignored.
  EFI_STATUS(EFIAPI *PromptStarted)(const EFI_GUID *CallerId);
  EFI_STATUS(EFIAPI *PromptEnded)(const EFI_GUID *CallerId);
};
static_assert(OFFSET_OF(PromptNotifyService, PromptStarted) == 0);
static_assert(OFFSET_OF(PromptNotifyService, PromptEnded) == 8);

struct AudioAlertService {
  VOID(EFIAPI *AlertFailure)();
  VOID(EFIAPI *AlertSuccess)();
};
static_assert(OFFSET_OF(AudioAlertService, AlertFailure) == 0);
static_assert(OFFSET_OF(AudioAlertService, AlertSuccess) == 8);

// TRUE when PromptPolicyService is present and waives the prompt. Looked up
// on every call (never cached); without it the prompt runs: FALSE.
BOOLEAN IsPromptBypassed();

// Tell PromptNotifyService, with the address of CALLER_ID_GUID, that a
// prompt starts / has ended. Callers pair them on every path that started.
// Without the service nothing happens, and the next call looks again.
VOID NotifyPromptStart();
VOID NotifyPromptEnd();

// Makes sure AudioAlertService and the Brell_AudioAlert setting are cached.
// Returns the failing lookup status (the variable is then not read), the
// status of the variable read (nothing cached; the next call reads again),
// or EFI_SUCCESS once both are held.
[[nodiscard]] EFI_STATUS LoadAudioAlertSetting();

// Sounds the success (Accepted TRUE) or failure alert when the service is
// present and the setting enables alerts (its first two bytes both
// non-zero). Nothing is reported.
VOID SoundAudioAlert(BOOLEAN Accepted);

// What decides around a password prompt without being part of it: the
// platform's waiver, the start/end notifications and the audio alerts, each
// through its maker component (contracts/).
#pragma once

#include "contracts/AudioAlertService.h"
#include "contracts/PromptNotifyService.h"
#include "contracts/PromptPolicyService.h"
#include "uefi/Uefi.h"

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

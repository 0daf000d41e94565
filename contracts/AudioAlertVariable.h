// Brell_AudioAlert: whether PasswordPromptDxe sounds the alerts of
// AudioAlertService after a password check. Read once it is found and kept
// for the driver's life; never written by the drivers.
#pragma once

#include "contracts/VendorGuids.h"

inline constexpr VariableId kAudioAlertVariable = {u"Brell_AudioAlert", &SettingsVariableGuid};

// Both bytes non-zero: the alerts sound. A shorter variable counts as off.
struct AudioAlertSetting {
  UINT8 Enabled[2];
};
static_assert(sizeof(AudioAlertSetting) == 2);
inline constexpr UINTN kAudioAlertSettingBytes = sizeof(AudioAlertSetting);

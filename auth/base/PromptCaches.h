// Driver-wide caches of the password prompt's platform routines: located
// interfaces and data kept for the driver's whole life once found. All start
// empty at load; InitializePromptCaches, called by the image entry right
// after InitializeSupportLibrary, empties them, so every image entry starts
// from the state a freshly loaded driver has.
#pragma once

#include "contracts/AudioAlertService.h"
#include "contracts/DialogService.h"
#include "contracts/PasswordStore.h"
#include "contracts/PromptNotifyService.h"
#include "support/CachedInterface.h"
#include "uefi/Uefi.h"

struct PromptCaches {
  CachedInterface<PromptNotifyService, PromptNotifyServiceGuid> PromptNotify;  // NotifyPromptStart / NotifyPromptEnd
  EFI_SMBIOS_TABLE_HEADER *SystemRecord;  // IsLanRemoteWake: the type 1 record
  CachedInterface<AudioAlertService, AudioAlertServiceGuid> AudioAlert;  // LoadAudioAlertSetting
  UINT8              *AudioAlertSetting;  // Brell_AudioAlert contents
  UINTN               AudioAlertSettingSize;
  CachedInterface<DialogService, DialogServiceGuid> Dialog;  // GetDialogService
  CachedInterface<PasswordStore, PasswordStoreGuid> Store;   // GetCachedPasswordStore (credential kinds, fingerprint screens)
};

extern PromptCaches gPromptCaches;

// Empties every cache above. Blocks an earlier start held are forgotten, not
// released: they belonged to the pool of the firmware that started it.
VOID InitializePromptCaches();

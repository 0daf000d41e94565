// Driver-wide caches of the password prompt's platform routines: located
// interfaces and data kept for the driver's whole life once found. All start
// empty at load; InitializePromptCaches, called by the image entry right
// after InitializeSupportLibrary, empties them, so every image entry starts
// from the state a freshly loaded driver has.
#pragma once

#include "uefi/Uefi.h"

struct AudioAlertService;
struct DialogService;
struct PasswordStore;
struct PromptNotifyService;

struct PromptCaches {
  PromptNotifyService *PromptNotify;      // NotifyPromptStart / NotifyPromptEnd
  EFI_SMBIOS_TABLE_HEADER *SystemRecord;  // IsLanRemoteWake: the type 1 record
  AudioAlertService  *AudioAlert;         // LoadAudioAlertSetting
  UINT8              *AudioAlertSetting;  // Brell_AudioAlert contents
  UINTN               AudioAlertSettingSize;
  DialogService      *Dialog;             // GetDialogService
  PasswordStore      *Store;              // GetCachedPasswordStore (credential kinds, fingerprint screens)
};

extern PromptCaches gPromptCaches;

// Empties every cache above. Blocks an earlier start held are forgotten, not
// released: they belonged to the pool of the firmware that started it.
VOID InitializePromptCaches();

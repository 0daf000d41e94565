// Driver-wide caches of the support library: located interfaces and data
// kept for the driver's whole life once found. All start empty at load;
// InitializeSupportLibrary empties them, so every image entry starts from the
// state a freshly loaded driver has.
#pragma once

#include "uefi/Uefi.h"

struct DialogService;
struct PasswordStore;
struct PromptNotifyService;
struct AudioAlertService;

struct SupportCaches {
  EFI_PCD_PROTOCOL   *PiPcd;              // GetPiPcdInterface
  PCD_PROTOCOL       *PlatformPcd;        // GetPlatformPcdInterface
  PromptNotifyService *PromptNotify;      // NotifyPromptStart / NotifyPromptEnd
  EFI_SMBIOS_TABLE_HEADER *SystemRecord;  // IsLanRemoteWake: the type 1 record
  AudioAlertService  *AudioAlert;         // LoadAudioAlertSetting
  UINT8              *AudioAlertSetting;  // Brell_AudioAlert contents
  UINTN               AudioAlertSettingSize;
  DialogService      *Dialog;             // GetDialogService
  PasswordStore      *Store;              // GetCachedPasswordStore (credential kinds, fingerprint screens)
};

extern SupportCaches gSupportCaches;

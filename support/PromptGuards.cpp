#include "support/PromptGuards.h"

#include "support/Caches.h"
#include "support/Globals.h"
#include "support/Locate.h"
#include "support/Variables.h"
#include "support/VendorGuids.h"

// Bytes 0 and 1 of the setting must both be set for the alerts to sound; a
// shorter setting is taken as "off" rather than read beyond its end.
static constexpr UINTN kAudioAlertSettingBytes = 2;

BOOLEAN IsPromptBypassed() {
  PromptPolicyService *Policy = nullptr;
  if (EFI_ERROR(LocateInterface(PromptPolicyServiceGuid, &Policy))) return FALSE;
  return Policy->SkipPasswordPrompts();
}

static PromptNotifyService *PromptNotifier() {
  if (gSupportCaches.PromptNotify == nullptr) (VOID)LocateInterface(PromptNotifyServiceGuid, &gSupportCaches.PromptNotify);
  return gSupportCaches.PromptNotify;
}

// Notifications name the calling driver by its caller-id GUID, the one its
// string package list is registered under.
VOID NotifyPromptStart() {
  PromptNotifyService *Notify = PromptNotifier();
  if (Notify != nullptr) (VOID)Notify->PromptStarted(gDriverPackageListGuid);
}

VOID NotifyPromptEnd() {
  PromptNotifyService *Notify = PromptNotifier();
  if (Notify != nullptr) (VOID)Notify->PromptEnded(gDriverPackageListGuid);
}

EFI_STATUS LoadAudioAlertSetting() {
  if (gSupportCaches.AudioAlert == nullptr) {
    EFI_STATUS Status = LocateInterface(AudioAlertServiceGuid, &gSupportCaches.AudioAlert);
    if (EFI_ERROR(Status)) return Status;
  }
  if (gSupportCaches.AudioAlertSetting != nullptr) return EFI_SUCCESS;
  // ReadVariableCopy leaves the slot null and the size 0 on failure, so an
  // absent setting is simply read again next time.
  return ReadVariableCopy(u"Brell_AudioAlert", &SettingsVariableGuid, &gSupportCaches.AudioAlertSetting,
                          &gSupportCaches.AudioAlertSettingSize);
}

VOID SoundAudioAlert(BOOLEAN Accepted) {
  if (EFI_ERROR(LoadAudioAlertSetting())) return;
  const UINT8 *Setting = gSupportCaches.AudioAlertSetting;
  if (gSupportCaches.AudioAlertSettingSize < kAudioAlertSettingBytes) return;
  if (Setting[0] == 0 || Setting[1] == 0) return;
  if (Accepted)
    gSupportCaches.AudioAlert->AlertSuccess();
  else
    gSupportCaches.AudioAlert->AlertFailure();
}

#include "auth/base/PromptGuards.h"

#include "auth/base/PromptCaches.h"
#include "contracts/AudioAlertVariable.h"
#include "support/Globals.h"
#include "support/Locate.h"
#include "support/Variables.h"

BOOLEAN IsPromptBypassed() {
  PromptPolicyService *Policy = nullptr;
  if (EFI_ERROR(LocateInterface(PromptPolicyServiceGuid, &Policy))) return FALSE;
  return Policy->SkipPasswordPrompts();
}

// Notifications name the calling driver by its caller-id GUID, the one its
// string package list is registered under.
VOID NotifyPromptStart() {
  PromptNotifyService *Notify = gPromptCaches.PromptNotify.Get();
  if (Notify != nullptr) (VOID)Notify->PromptStarted(gDriverPackageListGuid);
}

VOID NotifyPromptEnd() {
  PromptNotifyService *Notify = gPromptCaches.PromptNotify.Get();
  if (Notify != nullptr) (VOID)Notify->PromptEnded(gDriverPackageListGuid);
}

EFI_STATUS LoadAudioAlertSetting() {
  EFI_STATUS Status = gPromptCaches.AudioAlert.Locate();
  if (EFI_ERROR(Status)) return Status;
  if (gPromptCaches.AudioAlertSetting != nullptr) return EFI_SUCCESS;
  // ReadVariableCopy leaves the slot null and the size 0 on failure, so an
  // absent setting is simply read again next time.
  return ReadVariableCopy(kAudioAlertVariable.Name, kAudioAlertVariable.Vendor, &gPromptCaches.AudioAlertSetting,
                          &gPromptCaches.AudioAlertSettingSize);
}

VOID SoundAudioAlert(BOOLEAN Accepted) {
  if (EFI_ERROR(LoadAudioAlertSetting())) return;
  const UINT8 *Setting = gPromptCaches.AudioAlertSetting;
  if (gPromptCaches.AudioAlertSettingSize < kAudioAlertSettingBytes) return;
  if (Setting[0] == 0 || Setting[1] == 0) return;
  if (Accepted)
    gPromptCaches.AudioAlert.Interface->AlertSuccess();
  else
    gPromptCaches.AudioAlert.Interface->AlertFailure();
}

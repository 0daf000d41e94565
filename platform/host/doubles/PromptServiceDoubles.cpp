/*
 * Three small doubles that fill a service table with static functions, hand it to a firmware
 * through Installed_, and record what is called. The static functions receive no object, so each
 * looks up the live double and reports an error when there is none. The notify and alert doubles
 * send both of their entries through one Note function, which does the lookup and appends to the
 * call list.
 */
#include "platform/host/doubles/PromptServiceDoubles.h"

namespace host {

PromptPolicyDouble::PromptPolicyDouble(BOOLEAN Answer) : SingleLive("PromptPolicyDouble"), Answer_(Answer) {
  Table_.SkipPasswordPrompts = SkipPasswordPrompts;
}

EFI_HANDLE PromptPolicyDouble::Install(HostFirmware &Firmware) { return Installed_.Install(Firmware, PromptPolicyServiceGuid, &Table_); }

BOOLEAN EFIAPI PromptPolicyDouble::SkipPasswordPrompts() {
  PromptPolicyDouble *Self = Live();
  if (Self == nullptr) {
    DoubleError("PromptPolicyService.SkipPasswordPrompts called with no double alive");
    // FALSE is the fallback for a stray call, so without a double the prompt is not skipped.
    return FALSE;
  }
  ++Self->Calls_;
  return Self->Answer_;
}

PromptNotifyDouble::PromptNotifyDouble() : SingleLive("PromptNotifyDouble") {
  Table_.PromptStarted = PromptStarted;
  Table_.PromptEnded = PromptEnded;
}

EFI_HANDLE PromptNotifyDouble::Install(HostFirmware &Firmware) { return Installed_.Install(Firmware, PromptNotifyServiceGuid, &Table_); }

// Static like the entries that call it, so the lookup of the live double and its error stand in
// one place.
EFI_STATUS PromptNotifyDouble::Note(bool Started, const EFI_GUID *CallerId) {
  PromptNotifyDouble *Self = Live();
  if (Self == nullptr) {
    DoubleError("PromptNotifyService called with no double alive");
    return EFI_NOT_READY;
  }
  // The empty braces zero the GUID, which is what a null CallerId leaves in the record. Otherwise
  // the GUID is copied, since the caller's own may be gone when a test reads the list.
  Call C{Started, CallerId, {}};
  if (CallerId != nullptr) C.CallerId = *CallerId;
  Self->Calls_.push_back(C);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PromptNotifyDouble::PromptStarted(const EFI_GUID *CallerId) { return Note(true, CallerId); }
EFI_STATUS EFIAPI PromptNotifyDouble::PromptEnded(const EFI_GUID *CallerId) { return Note(false, CallerId); }

AudioAlertDouble::AudioAlertDouble() : SingleLive("AudioAlertDouble") {
  Table_.AlertFailure = AlertFailure;
  Table_.AlertSuccess = AlertSuccess;
}

EFI_HANDLE AudioAlertDouble::Install(HostFirmware &Firmware) { return Installed_.Install(Firmware, AudioAlertServiceGuid, &Table_); }

VOID AudioAlertDouble::Note(Alert Which) {
  AudioAlertDouble *Self = Live();
  if (Self == nullptr) {
    DoubleError("AudioAlertService called with no double alive");
    return;
  }
  // Appending keeps the order of failures and successes, which two counters would lose.
  Self->Calls_.push_back(Which);
}

VOID EFIAPI AudioAlertDouble::AlertFailure() { Note(Alert::Failure); }
VOID EFIAPI AudioAlertDouble::AlertSuccess() { Note(Alert::Success); }

}  // namespace host

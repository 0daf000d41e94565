#include "platform/host/doubles/PromptServiceDoubles.h"

#include "platform/host/OutsideCalls.h"

namespace host {

PromptPolicyDouble::PromptPolicyDouble(BOOLEAN Answer) : Answer_(Answer) {
  Table_.SkipPasswordPrompts = SkipPasswordPrompts;
  HOST_OUTSIDE_CALL(Table_, PromptPolicyService, SkipPasswordPrompts);
}

BOOLEAN EFIAPI PromptPolicyDouble::SkipPasswordPrompts() {
  PromptPolicyDouble &Self = Live();
  ++Self.Calls_;
  return Self.Answer_;
}

PromptNotifyDouble::PromptNotifyDouble() {
  Table_.PromptStarted = PromptStarted;
  Table_.PromptEnded = PromptEnded;
  HOST_OUTSIDE_CALL(Table_, PromptNotifyService, PromptStarted);
  HOST_OUTSIDE_CALL(Table_, PromptNotifyService, PromptEnded);
}

EFI_STATUS PromptNotifyDouble::Note(bool Started, const EFI_GUID *CallerId) {
  PromptNotifyDouble &Self = Live();
  Call C{Started, CallerId, {}};
  if (CallerId != nullptr) C.CallerId = *CallerId;
  Self.Calls_.push_back(C);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PromptNotifyDouble::PromptStarted(const EFI_GUID *CallerId) { return Note(true, CallerId); }
EFI_STATUS EFIAPI PromptNotifyDouble::PromptEnded(const EFI_GUID *CallerId) { return Note(false, CallerId); }

AudioAlertDouble::AudioAlertDouble() {
  Table_.AlertFailure = AlertFailure;
  Table_.AlertSuccess = AlertSuccess;
  HOST_OUTSIDE_CALL(Table_, AudioAlertService, AlertFailure);
  HOST_OUTSIDE_CALL(Table_, AudioAlertService, AlertSuccess);
}

VOID AudioAlertDouble::Note(Alert Which) { Live().Calls_.push_back(Which); }

VOID EFIAPI AudioAlertDouble::AlertFailure() { Note(Alert::Failure); }
VOID EFIAPI AudioAlertDouble::AlertSuccess() { Note(Alert::Success); }

}  // namespace host

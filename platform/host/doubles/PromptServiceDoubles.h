// Doubles of the maker components around a password prompt: the prompt
// waiver (PromptPolicyService), the start/end notifications
// (PromptNotifyService) and the audio alerts (AudioAlertService). Their
// operations receive no interface pointer, so each double has one live
// instance; every call is recorded with its arguments.
#pragma once

#include <cstdint>
#include <vector>

#include "contracts/AudioAlertService.h"
#include "contracts/PromptNotifyService.h"
#include "contracts/PromptPolicyService.h"
#include "platform/host/doubles/DoubleSupport.h"

namespace host {

class PromptPolicyDouble : public SingleLive<PromptPolicyDouble> {
 public:
  explicit PromptPolicyDouble(BOOLEAN Answer = FALSE);
  PromptPolicyService *Interface() { return &Table_; }
  EFI_HANDLE Install(HostFirmware &Firmware);
  // What SkipPasswordPrompts answers (any 8-bit value).
  void SetAnswer(BOOLEAN Answer) { Answer_ = Answer; }
  uint64_t Calls() const { return Calls_; }

 private:
  static BOOLEAN EFIAPI SkipPasswordPrompts();
  PromptPolicyService Table_{};
  BOOLEAN Answer_;
  uint64_t Calls_ = 0;
  Installation Installed_;
};

class PromptNotifyDouble : public SingleLive<PromptNotifyDouble> {
 public:
  struct Call {
    bool Started;                 // PromptStarted; false: PromptEnded
    const EFI_GUID *Address;      // the pointer received
    EFI_GUID CallerId;            // what it pointed to (zero when null)
  };
  PromptNotifyDouble();
  PromptNotifyService *Interface() { return &Table_; }
  EFI_HANDLE Install(HostFirmware &Firmware);
  std::vector<Call> Calls() const { return Calls_; }

 private:
  static EFI_STATUS EFIAPI PromptStarted(const EFI_GUID *CallerId);
  static EFI_STATUS EFIAPI PromptEnded(const EFI_GUID *CallerId);
  static EFI_STATUS Note(bool Started, const EFI_GUID *CallerId);
  PromptNotifyService Table_{};
  std::vector<Call> Calls_;
  Installation Installed_;
};

class AudioAlertDouble : public SingleLive<AudioAlertDouble> {
 public:
  enum class Alert { Failure, Success };
  AudioAlertDouble();
  AudioAlertService *Interface() { return &Table_; }
  EFI_HANDLE Install(HostFirmware &Firmware);
  std::vector<Alert> Calls() const { return Calls_; }

 private:
  static VOID EFIAPI AlertFailure();
  static VOID EFIAPI AlertSuccess();
  static VOID Note(Alert Which);
  AudioAlertService Table_{};
  std::vector<Alert> Calls_;
  Installation Installed_;
};

}  // namespace host

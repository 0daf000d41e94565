// Doubles of the maker components around a password prompt: the prompt
// waiver (PromptPolicyService), the start/end notifications
// (PromptNotifyService) and the audio alerts (AudioAlertService). Their
// operations receive no interface pointer, so each double has one live
// instance (ComponentDouble); every call is recorded with its arguments.
#pragma once

#include <cstdint>
#include <vector>

#include "contracts/AudioAlertService.h"
#include "contracts/PromptNotifyService.h"
#include "contracts/PromptPolicyService.h"
#include "platform/host/doubles/ComponentDouble.h"

namespace host {

class PromptPolicyDouble : public ComponentDouble<PromptPolicyDouble> {
 public:
  static constexpr const EFI_GUID &kGuid = PromptPolicyServiceGuid;
  static constexpr const char *kName = "PromptPolicyDouble";

  explicit PromptPolicyDouble(BOOLEAN Answer = FALSE);
  PromptPolicyService &Table() { return Table_; }
  // What SkipPasswordPrompts answers (any 8-bit value).
  void SetAnswer(BOOLEAN Answer) { Answer_ = Answer; }
  uint64_t Calls() const { return Calls_; }

 private:
  static BOOLEAN EFIAPI SkipPasswordPrompts();
  PromptPolicyService Table_{};
  BOOLEAN Answer_;
  uint64_t Calls_ = 0;
};

class PromptNotifyDouble : public ComponentDouble<PromptNotifyDouble> {
 public:
  static constexpr const EFI_GUID &kGuid = PromptNotifyServiceGuid;
  static constexpr const char *kName = "PromptNotifyDouble";

  struct Call {
    bool Started;                 // PromptStarted; false: PromptEnded
    const EFI_GUID *Address;      // the pointer received
    EFI_GUID CallerId;            // what it pointed to (zero when null)
  };
  PromptNotifyDouble();
  PromptNotifyService &Table() { return Table_; }
  std::vector<Call> Calls() const { return Calls_; }

 private:
  static EFI_STATUS EFIAPI PromptStarted(const EFI_GUID *CallerId);
  static EFI_STATUS EFIAPI PromptEnded(const EFI_GUID *CallerId);
  static EFI_STATUS Note(bool Started, const EFI_GUID *CallerId);
  PromptNotifyService Table_{};
  std::vector<Call> Calls_;
};

class AudioAlertDouble : public ComponentDouble<AudioAlertDouble> {
 public:
  static constexpr const EFI_GUID &kGuid = AudioAlertServiceGuid;
  static constexpr const char *kName = "AudioAlertDouble";

  enum class Alert { Failure, Success };
  AudioAlertDouble();
  AudioAlertService &Table() { return Table_; }
  std::vector<Alert> Calls() const { return Calls_; }

 private:
  static VOID EFIAPI AlertFailure();
  static VOID EFIAPI AlertSuccess();
  static VOID Note(Alert Which);
  AudioAlertService Table_{};
  std::vector<Alert> Calls_;
};

}  // namespace host

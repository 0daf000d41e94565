// Double of KeyboardService (contracts/KeyboardService.h): an active layout that
// GetLayout reports and SetLayout changes, and the two prepare/restore
// operations. Every call is recorded in order; each operation's answer can be
// scripted (an answer other than EFI_SUCCESS changes nothing).
#pragma once

#include <functional>

#include "contracts/KeyboardService.h"
#include "platform/host/doubles/ComponentDouble.h"

namespace host {

enum class KeyboardOp { GetLayout, SetLayout, ApplyUserLayout, ApplySystemLayout };

struct KeyboardCall {
  KeyboardOp Op;
  EFI_GUID Layout{};              // GetLayout: what was reported; SetLayout: what was received
  const void *Pointer = nullptr;  // the layout pointer received
  UINT32 UserIndex = 0;           // ApplyUserLayout
  EFI_STATUS Status = EFI_SUCCESS;
};

class KeyboardServiceDouble : public ComponentDouble<KeyboardServiceDouble> {
 public:
  static constexpr const EFI_GUID &kGuid = KeyboardServiceGuid;
  static constexpr const char *kName = "KeyboardServiceDouble";

  explicit KeyboardServiceDouble(const EFI_GUID &ActiveLayout = {});

  KeyboardService &Table() { return Table_; }

  const EFI_GUID &ActiveLayout() const { return Active_; }
  void SetActiveLayout(const EFI_GUID &Layout) { Active_ = Layout; }

  Script<EFI_STATUS> GetLayoutAnswers{EFI_SUCCESS};
  Script<EFI_STATUS> SetLayoutAnswers{EFI_SUCCESS};
  Script<EFI_STATUS> ApplyUserLayoutAnswers{EFI_SUCCESS};
  Script<EFI_STATUS> ApplySystemLayoutAnswers{EFI_SUCCESS};
  // Called at every operation after it is recorded (ordering checks across
  // components).
  std::function<void(const KeyboardCall &)> OnCall;

  const std::vector<KeyboardCall> &Calls() const { return Calls_; }
  std::vector<KeyboardCall> CallsOf(KeyboardOp Op) const;

 private:
  struct Forward;
  EFI_STATUS Record(const KeyboardCall &Call);

  KeyboardService Table_{};
  EFI_GUID Active_{};
  std::vector<KeyboardCall> Calls_;
};

}  // namespace host

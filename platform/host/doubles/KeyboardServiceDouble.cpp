#include "platform/host/doubles/KeyboardServiceDouble.h"

#include "platform/host/OutsideCalls.h"

namespace host {

struct KeyboardServiceDouble::Forward {
  static EFI_STATUS EFIAPI GetLayout(EFI_GUID *Layout) {
    KeyboardServiceDouble &Self = Live();
    KeyboardCall Call{KeyboardOp::GetLayout, {}, Layout};
    // Drawn before the null check, so a refused call also uses up one scripted answer.
    Call.Status = Self.GetLayoutAnswers.Next();
    if (Layout == nullptr) {
      Self.Error("GetLayout called with a null buffer");
      Call.Status = EFI_INVALID_PARAMETER;
    } else if (!EFI_ERROR(Call.Status)) {
      *Layout = Self.Active_;
      Call.Layout = Self.Active_;
    }
    return Self.Record(Call);
  }
  static EFI_STATUS EFIAPI SetLayout(EFI_GUID *Layout) {
    KeyboardServiceDouble &Self = Live();
    KeyboardCall Call{KeyboardOp::SetLayout, {}, Layout};
    Call.Status = Self.SetLayoutAnswers.Next();
    if (Layout == nullptr) {
      Call.Status = EFI_INVALID_PARAMETER;
    } else {
      // Noted even when the scripted answer is an error, so a test can see which layout was
      // refused; Active_ then stays unchanged.
      Call.Layout = *Layout;
      if (!EFI_ERROR(Call.Status)) Self.Active_ = *Layout;
    }
    return Self.Record(Call);
  }
  static EFI_STATUS EFIAPI ApplyUserLayout(UINT32 UserIndex) {
    KeyboardServiceDouble &Self = Live();
    KeyboardCall Call{KeyboardOp::ApplyUserLayout};
    Call.UserIndex = UserIndex;
    Call.Status = Self.ApplyUserLayoutAnswers.Next();
    return Self.Record(Call);
  }
  static EFI_STATUS EFIAPI ApplySystemLayout() {
    KeyboardServiceDouble &Self = Live();
    KeyboardCall Call{KeyboardOp::ApplySystemLayout};
    Call.Status = Self.ApplySystemLayoutAnswers.Next();
    return Self.Record(Call);
  }
};

KeyboardServiceDouble::KeyboardServiceDouble(const EFI_GUID &ActiveLayout) : Active_(ActiveLayout) {
  Table_.GetLayout = Forward::GetLayout;
  Table_.SetLayout = Forward::SetLayout;
  Table_.ApplyUserLayout = Forward::ApplyUserLayout;
  Table_.ApplySystemLayout = Forward::ApplySystemLayout;
  HOST_OUTSIDE_CALL(Table_, KeyboardService, GetLayout);
  HOST_OUTSIDE_CALL(Table_, KeyboardService, SetLayout);
  HOST_OUTSIDE_CALL(Table_, KeyboardService, ApplyUserLayout);
  HOST_OUTSIDE_CALL(Table_, KeyboardService, ApplySystemLayout);
}

std::vector<KeyboardCall> KeyboardServiceDouble::CallsOf(KeyboardOp Op) const {
  std::vector<KeyboardCall> Out;
  for (const KeyboardCall &Call : Calls_)
    if (Call.Op == Op) Out.push_back(Call);
  return Out;
}

EFI_STATUS KeyboardServiceDouble::Record(const KeyboardCall &Call) {
  Calls_.push_back(Call);
  // The answer was drawn before this, so one the observer scripts now can serve only a later call.
  if (OnCall) OnCall(Calls_.back());
  return Call.Status;
}

}  // namespace host

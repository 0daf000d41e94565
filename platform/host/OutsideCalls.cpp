/*
 * Counts the calls to outside operations in one process-wide ledger and decides whether each is
 * carried out, fails or answers a warning. Enter looks at the budget first and at the planned
 * fault second, so a call past the budget neither counts for its operation nor triggers the plan.
 * Reset clears both.
 */
#include "platform/host/OutsideCalls.h"

namespace host {

const char *FaultModeName(FaultMode Mode) {
  switch (Mode) {
    case FaultMode::FailOnce: return "fails once";
    case FaultMode::FailFromThereOn: return "fails from there on";
    case FaultMode::WarnOnce: return "warns once without doing it";
    case FaultMode::DoneWithWarning: return "is done and warns once";
  }
  return "?";
}

OutsideCalls &OutsideCalls::Ledger() {
  static OutsideCalls Ledger;
  return Ledger;
}

OutsideCalls::Verdict OutsideCalls::Enter(const char *Name, Answering Kind) {
  ++Total_;
  if (Budget_ != 0 && Total_ > Budget_) {
    if (!Spent_) {
      // Set before the handler runs, so an outside call made inside the handler fails without
      // running it again.
      Spent_ = true;
      // The handler may leave the run with a jump: nothing here needs
      // destroying.
      if (OnSpent_) OnSpent_();
    }
    return Verdict::Fail;
  }
  Operation &Op = Operations_[Name];
  Op.Kind = Kind;
  const uint64_t Nth = ++Op.Calls;
  if (!Plan_ || Plan_->Operation != Name) return Verdict::Carry;
  bool Hit = false;
  Verdict Out = Verdict::Carry;
  switch (Plan_->Mode) {
    case FaultMode::FailOnce: Hit = Nth == Plan_->Nth, Out = Verdict::Fail; break;
    case FaultMode::FailFromThereOn: Hit = Nth >= Plan_->Nth, Out = Verdict::Fail; break;
    // A warning means something only where a status is answered.
    case FaultMode::WarnOnce: Hit = Nth == Plan_->Nth && Kind == Answering::Status, Out = Verdict::Warn; break;
    case FaultMode::DoneWithWarning: Hit = Nth == Plan_->Nth && Kind == Answering::Status, Out = Verdict::CarryThenWarn; break;
  }
  if (!Hit) return Verdict::Carry;
  Applied_ = true;
  return Out;
}

void OutsideCalls::Reset() {
  Operations_.clear();
  Plan_.reset();
  Total_ = 0;
  Budget_ = 0;
  OnSpent_ = nullptr;
  Applied_ = false;
  Spent_ = false;
}

void OutsideCalls::Plan(const CallFault &Fault) {
  // The counts stay: after three calls of the operation, FailOnce with Nth 1 no longer hits, while
  // Nth 4 hits the next call.
  Plan_ = Fault;
  Applied_ = false;
}

void OutsideCalls::SetBudget(uint64_t Calls, std::function<void()> OnSpent) {
  // With Total_ at 10 and Calls at 5 the bound is 15, so call 16 is the first refused.
  Budget_ = Calls == 0 ? 0 : Total_ + Calls;
  OnSpent_ = std::move(OnSpent);
  Spent_ = false;
}

}  // namespace host

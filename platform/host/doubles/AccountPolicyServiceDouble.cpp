#include "platform/host/doubles/AccountPolicyServiceDouble.h"

#include <cstring>

#include "platform/host/OutsideCalls.h"

namespace host {

struct AccountPolicyServiceDouble::Forward {
  static EFI_STATUS EFIAPI GetAccountPolicy(AccountPolicy *Policy) {
    AccountPolicyServiceDouble &Self = Live();
    Call C;
    C.BlockNull = Policy == nullptr;
    if (Policy != nullptr) std::memcpy(C.OnEntry.data(), Policy, sizeof(*Policy));
    const Answer A = Self.Answers.Next();
    C.Status = A.Status;
    if (Policy == nullptr) {
      Self.Error("GetAccountPolicy called with a null block");
      // Replaces the scripted status, though that answer has already left the queue.
      C.Status = EFI_INVALID_PARAMETER;
    } else {
      std::memcpy(Policy, A.Block.data(), sizeof(*Policy));
    }
    Self.Calls_.push_back(C);
    return C.Status;
  }
};

AccountPolicyServiceDouble::AccountPolicyServiceDouble() {
  Table_.GetAccountPolicy = Forward::GetAccountPolicy;
  HOST_OUTSIDE_CALL(Table_, AccountPolicyService, GetAccountPolicy);
}

}  // namespace host

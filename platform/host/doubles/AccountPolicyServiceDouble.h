// Double of AccountPolicyService (contracts/AccountPolicyService.h): the
// first operation fills the 4-byte policy block from a script and records
// what the driver left in the block on entry.
#pragma once

#include <array>

#include "contracts/AccountPolicyService.h"
#include "platform/host/doubles/ComponentDouble.h"

namespace host {

class AccountPolicyServiceDouble : public ComponentDouble<AccountPolicyServiceDouble> {
 public:
  static constexpr const EFI_GUID &kGuid = AccountPolicyServiceGuid;
  static constexpr const char *kName = "AccountPolicyServiceDouble";

  struct Answer {
    EFI_STATUS Status = EFI_SUCCESS;
    std::array<uint8_t, 4> Block{};  // written to the caller's block (also on failure, as a sloppy component might)

    // Success with UsersEnabled (byte 1) as given.
    static Answer Users(uint8_t UsersEnabled) { return Answer{EFI_SUCCESS, {0, UsersEnabled, 0, 0}}; }
  };
  struct Call {
    bool BlockNull = false;
    std::array<uint8_t, 4> OnEntry{};
    EFI_STATUS Status = EFI_SUCCESS;
  };

  AccountPolicyServiceDouble();

  AccountPolicyService &Table() { return Table_; }

  Script<Answer> Answers{Answer::Users(0)};
  const std::vector<Call> &Calls() const { return Calls_; }

 private:
  struct Forward;
  AccountPolicyService Table_{};
  std::vector<Call> Calls_;
};

}  // namespace host

// Double of the platform component the lock-out notifies
// (contracts/LockOutService.h): slot 40 records its argument; the other 39 slots
// report misuse when called. An observer lets a test see what was already
// done at the moment of the call.
#pragma once

#include <functional>

#include "contracts/LockOutService.h"
#include "platform/host/doubles/ComponentDouble.h"

namespace host {

class LockOutServiceDouble : public ComponentDouble<LockOutServiceDouble> {
 public:
  static constexpr const EFI_GUID &kGuid = LockOutServiceGuid;
  static constexpr const char *kName = "LockOutServiceDouble";

  LockOutServiceDouble();

  LockOutService &Table() { return Table_; }

  Script<EFI_STATUS> Answers{EFI_SUCCESS};
  std::function<void(UINTN Argument)> OnCall;

  // Arguments of the slot-40 calls, in order.
  const std::vector<UINTN> &Calls() const { return Calls_; }

 private:
  struct Forward;

  LockOutService Table_{};
  std::vector<UINTN> Calls_;
};

}  // namespace host

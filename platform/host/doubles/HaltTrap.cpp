#include "platform/host/doubles/HaltTrap.h"

#include "auth/base/Halt.h"

namespace host {

namespace {

uint64_t gHalts = 0;

VOID ReturnToTest() {
  ++gHalts;
  LeaveRun(RunEnd::Halted);
}

}  // namespace

RunEnd RunCall(const std::function<void()> &Body) {
  SetHaltHook(ReturnToTest);
  return RunToEnd(Body);
}

bool RunUntilHalt(const std::function<void()> &Body) { return RunCall(Body) != RunEnd::Returned; }

uint64_t HaltCount() { return gHalts; }

}  // namespace host

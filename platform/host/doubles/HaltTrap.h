// Turns the driver's final Halt into a return to the test. Halt spins
// forever in firmware; here it calls the hook installed below, which leaves
// the run (RunTrap.h): what RunToEnd says of the frames skipped holds here.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/host/RunTrap.h"

namespace host {

// Runs Body with the halt trapped: Halted when it ended in the driver's
// Halt, Abandoned when the test left it, Returned otherwise. Nests.
RunEnd RunCall(const std::function<void()> &Body);
// True when Body did not return normally (it halted, or was abandoned).
bool RunUntilHalt(const std::function<void()> &Body);
// Halts reached through RunCall since the program started.
uint64_t HaltCount();

}  // namespace host

// Turns the driver's final Halt into a return to the test. Halt spins
// forever in firmware; here it calls the hook installed below, which jumps
// back into RunUntilHalt.
//
// The jump skips the frames between RunUntilHalt and Halt without running
// their destructors: the driver releases everything before it halts, and the
// Body given here must hold nothing that needs destroying while it calls into
// the driver.
#pragma once

#include <cstdint>
#include <functional>

namespace host {

// Runs Body. True when it ended in the driver's Halt, false when it
// returned normally. Nests.
bool RunUntilHalt(const std::function<void()> &Body);
// Halts reached through RunUntilHalt since the program started.
uint64_t HaltCount();

}  // namespace host

// Leaving a driver call before it returns: the way out of a run that ended
// in the driver's halt (HaltTrap.h) or that a test abandons (a runaway loop
// caught by the budget of OutsideCalls.h).
//
// The jump skips the frames between RunToEnd and the point of leaving without
// running their destructors: the Body given here must hold nothing that
// needs destroying while it calls into the driver, and what the skipped
// frames held is lost.
#pragma once

#include <functional>

namespace host {

enum class RunEnd { Returned, Halted, Abandoned };

// Runs Body: Returned when it returned normally, otherwise how it was left.
// Nests.
RunEnd RunToEnd(const std::function<void()> &Body);
// Leaves the innermost RunToEnd at once. Aborts the program outside one.
[[noreturn]] void LeaveRun(RunEnd How);
[[noreturn]] inline void AbandonRun() { LeaveRun(RunEnd::Abandoned); }

}  // namespace host

#include "platform/host/RunTrap.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

namespace host {

namespace {
std::jmp_buf *gActive = nullptr;
}  // namespace

RunEnd RunToEnd(const std::function<void()> &Body) {
  std::jmp_buf Here;
  std::jmp_buf *const Outer = gActive;
  if (const int How = setjmp(Here); How != 0) {
    gActive = Outer;
    return static_cast<RunEnd>(How);
  }
  gActive = &Here;
  Body();
  gActive = Outer;
  return RunEnd::Returned;
}

void LeaveRun(RunEnd How) {
  if (gActive == nullptr || How == RunEnd::Returned) {
    std::fprintf(stderr, "host: a run was left outside RunToEnd\n");
    std::abort();
  }
  std::longjmp(*gActive, static_cast<int>(How));
}

}  // namespace host

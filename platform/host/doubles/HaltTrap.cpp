#include "platform/host/doubles/HaltTrap.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "auth/base/Halt.h"

namespace host {

namespace {

std::jmp_buf *gActive = nullptr;
uint64_t gHalts = 0;

VOID ReturnToTest() {
  if (gActive == nullptr) {
    std::fprintf(stderr, "host: the driver halted outside RunUntilHalt\n");
    std::abort();
  }
  ++gHalts;
  std::longjmp(*gActive, 1);
}

}  // namespace

bool RunUntilHalt(const std::function<void()> &Body) {
  std::jmp_buf Here;
  std::jmp_buf *const Outer = gActive;
  SetHaltHook(ReturnToTest);
  if (setjmp(Here) != 0) {
    gActive = Outer;
    return true;
  }
  gActive = &Here;
  Body();
  gActive = Outer;
  return false;
}

uint64_t HaltCount() { return gHalts; }

}  // namespace host

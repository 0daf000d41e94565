// What every fuzz target shares: the fuzzed input read as a script, and the
// checks that end a run as a crash libFuzzer keeps (the input that broke a
// rule is saved and becomes a regression input under fuzz/regressions/).
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/HostFirmware.h"

namespace fuzz {

// A broken rule: say which, then abort so the input is kept.
[[noreturn]] inline void Broken(const std::string &Rule) {
  std::fprintf(stderr, "fuzz: rule broken: %s\n", Rule.c_str());
  std::abort();
}
inline void Require(bool Holds, const std::string &Rule) {
  if (!Holds) Broken(Rule);
}

// Misuse of the simulated firmware (overruns, double frees, writes after
// FreePool, misused doubles) and pool blocks left behind since Mark.
inline void RequireCleanFirmware(const host::HostFirmware &Firmware, uint64_t Mark) {
  const std::vector<std::string> Errors = Firmware.Errors();
  if (!Errors.empty()) Broken("firmware misuse: " + Errors.front());
  const std::vector<host::PoolBlock> Leaks = Firmware.LiveBlocksSince(Mark);
  if (!Leaks.empty()) Broken("a pool block of " + std::to_string(Leaks.front().Size) + " bytes was left behind");
}

// Statuses an outside component may answer, in and out of contract.
inline EFI_STATUS PickStatus(FuzzedDataProvider &In) {
  static constexpr EFI_STATUS kStatuses[] = {
      EFI_SUCCESS,          EFI_BUFFER_TOO_SMALL, EFI_NOT_FOUND,        EFI_DEVICE_ERROR,  EFI_OUT_OF_RESOURCES,
      EFI_WARN_STALE_DATA,  EFI_WARN_BUFFER_TOO_SMALL, EFI_INVALID_PARAMETER, EFI_ABORTED, EFI_UNSUPPORTED,
      EFI_SECURITY_VIOLATION, EFI_ACCESS_DENIED,  EFI_NOT_READY,        EFI_BAD_BUFFER_SIZE};
  if (In.ConsumeIntegralInRange<int>(0, 15) == 15) return In.ConsumeIntegral<EFI_STATUS>();
  return kStatuses[In.ConsumeIntegralInRange<size_t>(0, sizeof(kStatuses) / sizeof(kStatuses[0]) - 1)];
}

// Sizes an outside component may report: small ones, ones near the edges of
// whole elements, and ones near 2^64 that wrap when something is added.
inline UINTN PickSize(FuzzedDataProvider &In) {
  switch (In.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: return In.ConsumeIntegralInRange<UINTN>(0, 64);
    case 1: return In.ConsumeIntegralInRange<UINTN>(0, 4096);
    case 2: return ~static_cast<UINTN>(0) - In.ConsumeIntegralInRange<UINTN>(0, 16);
    // Powers of two, stepping over the hundreds of megabytes the simulated
    // pool would hand out but that only cost time to fill and copy.
    case 3: return (static_cast<UINTN>(1) << (In.ConsumeBool() ? In.ConsumeIntegralInRange<int>(0, 20) : In.ConsumeIntegralInRange<int>(31, 63))) +
                   In.ConsumeIntegralInRange<UINTN>(0, 8);
    case 4: {
      const UINTN Any = In.ConsumeIntegral<UINTN>();
      return Any > (static_cast<UINTN>(1) << 20) && Any < (static_cast<UINTN>(1) << 31) ? Any | (static_cast<UINTN>(1) << 40) : Any;
    }
    default: return In.ConsumeIntegralInRange<UINTN>(1, 300);
  }
}

inline std::vector<uint8_t> PickBytes(FuzzedDataProvider &In, size_t Most = 512) {
  return In.ConsumeBytes<uint8_t>(In.ConsumeIntegralInRange<size_t>(0, Most));
}

}  // namespace fuzz

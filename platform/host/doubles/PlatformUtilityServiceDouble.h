// The maker component that makes new system UUIDs: its 51st 64-bit entry
// overwrites the bytes it is given with a scripted value (by default one that
// differs per call). The 50 entries before it report misuse when called.
// Every call is recorded; an observer lets a test see what was already done
// at that moment.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "contracts/MakerServices.h"
#include "platform/host/doubles/ComponentDouble.h"

namespace host {

class PlatformUtilityServiceDouble : public ComponentDouble<PlatformUtilityServiceDouble> {
 public:
  static constexpr const EFI_GUID &kGuid = kPlatformUtilityServiceGuid;
  static constexpr const char *kName = "PlatformUtilityServiceDouble";

  using Uuid = std::array<uint8_t, 16>;
  struct Call {
    void *Buffer;
    UINTN Size;
    std::vector<uint8_t> Before;       // the bytes found at Buffer (Size of them)
  };

  PlatformUtilityServiceDouble();

  PlatformUtilityService &Table() { return Table_; }

  // The bytes the next calls write (their first Size bytes; the rest of a
  // longer request stays as it was).
  void Produce(const Uuid &Value) { Value_ = Value; Scripted_ = true; }
  // The value a call writes when none is scripted: distinct for every call.
  static Uuid Generated(uint64_t CallNumber);
  // Takes the 51st entry away (a component without the UUID maker).
  void RemoveEntry() { Table_.FillUniqueBytes = nullptr; }

  const std::vector<Call> &Calls() const { return Calls_; }
  void OnCall(std::function<void()> Observer) { Observer_ = std::move(Observer); }

 private:
  static EFI_STATUS EFIAPI FillUniqueBytes(VOID *Buffer, UINTN Size);
  static EFI_STATUS EFIAPI OtherEntry();

  PlatformUtilityService Table_{};
  Uuid Value_{};
  bool Scripted_ = false;
  std::vector<Call> Calls_;
  std::function<void()> Observer_;
};

}  // namespace host

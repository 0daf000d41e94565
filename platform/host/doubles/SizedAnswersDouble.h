// Outside components that answer the size-reporting calls out of contract:
// GetVariable, and the HII database's and HII string protocol's listing,
// export, language and string calls. While answers are queued for a call,
// each call takes the next one: its status, the size it reports back and the
// bytes it writes. The bytes never go beyond the buffer the caller claimed
// (the size it passed in), so what a test sees is the driver's handling of
// the answer, not damage done by the double. Without a queued answer the
// firmware answers as usual.
//
// The double puts itself into one firmware's service tables for its life and
// puts the firmware's own functions back when it goes. One live instance.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/host/HostFirmware.h"
#include "platform/host/doubles/DoubleSupport.h"

namespace host {

enum class SizedCall : size_t { GetVariable, ListPackageLists, ExportPackageLists, GetLanguages, GetString, Count };

struct SizedAnswer {
  EFI_STATUS Status = EFI_SUCCESS;
  UINTN ReportedSize = 0;
  std::vector<uint8_t> Bytes;  // written from the start of the caller's buffer, cut at its size

  // The usual first answer of a two-call query: "too small, this much".
  static SizedAnswer TooSmall(UINTN Size) { return {EFI_BUFFER_TOO_SMALL, Size, {}}; }
  static SizedAnswer Filled(std::vector<uint8_t> Bytes, EFI_STATUS Status = EFI_SUCCESS) {
    UINTN Size = Bytes.size();
    return {Status, Size, std::move(Bytes)};
  }
};

class SizedAnswersDouble : public SingleLive<SizedAnswersDouble> {
 public:
  explicit SizedAnswersDouble(HostFirmware &Firmware);
  ~SizedAnswersDouble();

  void Push(SizedCall Call, SizedAnswer Answer) { Queue(Call).push_back(std::move(Answer)); }
  // GetVariable answers apply only to the variable Name (empty: to any).
  void ForVariable(std::u16string Name) { VariableName_ = std::move(Name); }
  size_t Pending(SizedCall Call) const { return Queues_[size_t(Call)].size(); }
  uint64_t Calls(SizedCall Call) const { return Counts_[size_t(Call)]; }
  void Clear();

  // Takes the next answer for Call into *Size and Buffer; false when none is
  // queued (the firmware answers).
  bool Answer(SizedCall Call, UINTN *Size, VOID *Buffer, EFI_STATUS *Status);
  bool AppliesToVariable(const CHAR16 *Name) const;

  struct Originals {
    decltype(EFI_RUNTIME_SERVICES::GetVariable) GetVariable = nullptr;
    decltype(EFI_HII_DATABASE_PROTOCOL::ListPackageLists) ListPackageLists = nullptr;
    decltype(EFI_HII_DATABASE_PROTOCOL::ExportPackageLists) ExportPackageLists = nullptr;
    decltype(EFI_HII_STRING_PROTOCOL::GetLanguages) GetLanguages = nullptr;
    decltype(EFI_HII_STRING_PROTOCOL::GetString) GetString = nullptr;
  };
  const Originals &Firmware() const { return Originals_; }

 private:
  std::deque<SizedAnswer> &Queue(SizedCall Call) { return Queues_[size_t(Call)]; }

  HostFirmware &Firmware_;
  uint64_t FirmwareId_;
  Originals Originals_;
  std::u16string VariableName_;
  std::array<std::deque<SizedAnswer>, size_t(SizedCall::Count)> Queues_;
  std::array<uint64_t, size_t(SizedCall::Count)> Counts_{};
};

}  // namespace host

// Common ground of the doubles of outside firmware components: one live
// instance per kind (the static function table forwards to it), installation
// of the contract's table under its GUID, scripted answers, an error list for
// misuse a real component would not survive, and deep copies of what a driver
// lends for the length of a call.
//
// A new double (KeyboardService, LayoutListService, ...) derives from
// ComponentDouble<Itself>, exposes its table as Table(), gives its GUID as
// kGuid, records its calls in a vector of its own call struct, and answers
// from Script<> members.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/HostFirmware.h"

namespace host {

// A driver's 0-terminated text, copied; nullopt for a null pointer.
std::optional<std::u16string> CopyText(const CHAR16 *Text);
// Bytes a driver lends, copied; empty for a null pointer.
std::vector<uint8_t> CopyBytes(const void *Data, size_t Size);
// The UTF-16 text held in Bytes (no terminator expected).
std::u16string TextOfBytes(const std::vector<uint8_t> &Bytes);

// A queue of scripted answers. Next() falls back to the default when the
// queue is empty; TryNext() reports the empty queue instead, for operations
// whose default is real behaviour rather than a fixed answer.
template <class Answer> class Script {
 public:
  Script() = default;
  explicit Script(Answer Default) : Default_(std::move(Default)) {}

  Script &Push(Answer A) {
    Queue_.push_back(std::move(A));
    return *this;
  }
  void SetDefault(Answer A) { Default_ = std::move(A); }
  Answer Next() {
    if (std::optional<Answer> A = TryNext()) return *A;
    return Default_;
  }
  std::optional<Answer> TryNext() {
    if (Queue_.empty()) return std::nullopt;
    Answer A = std::move(Queue_.front());
    Queue_.pop_front();
    return A;
  }
  size_t Pending() const { return Queue_.size(); }
  void Clear() { Queue_.clear(); }

 private:
  std::deque<Answer> Queue_;
  Answer Default_{};
};

template <class Derived> class ComponentDouble {
 public:
  ComponentDouble(const ComponentDouble &) = delete;
  ComponentDouble &operator=(const ComponentDouble &) = delete;

  // Puts the table on a new handle under the contract's GUID.
  EFI_HANDLE Install(HostFirmware &Firmware) {
    if (Handle_ != nullptr) Error("installed twice");
    Firmware_ = &Firmware;
    FirmwareId_ = Firmware.InstanceId();
    Interface_ = &Self().Table();
    Handle_ = Firmware.InstallProtocol(Derived::kGuid, Interface_);
    return Handle_;
  }
  // Takes the table away again (for "component absent" paths).
  void Uninstall() {
    if (Handle_ == nullptr) return;
    HostFirmware *Live = HostFirmware::Live();
    if (Live == Firmware_ && Live != nullptr && Live->InstanceId() == FirmwareId_) {
      for (const auto &[Guid, Interface] : Live->ProtocolsOn(Handle_))
        if (GuidEquals(Guid, Derived::kGuid) && Interface == Interface_) Live->UninstallProtocol(Handle_, Guid);
    }
    Handle_ = nullptr;
  }
  EFI_HANDLE Handle() const { return Handle_; }

  // Misuse seen by the double (calls through slots the contract says are
  // never called, malformed arguments). Each is also reported to the live
  // firmware's Errors(), so a fixture that checks those sees them too.
  const std::vector<std::string> &Errors() const { return Errors_; }
  void ClearErrors() { Errors_.clear(); }

  // The live double of this kind; aborts when there is none.
  static Derived &Live() {
    if (Live_ == nullptr) {
      std::fprintf(stderr, "%s called with no double alive\n", Derived::kName);
      std::abort();
    }
    return *Live_;
  }

 protected:
  ComponentDouble() {
    if (Live_ != nullptr) {
      std::fprintf(stderr, "%s: a second double was created while one is alive\n", Derived::kName);
      std::abort();
    }
    Live_ = static_cast<Derived *>(this);
  }
  ~ComponentDouble() {
    Uninstall();
    Live_ = nullptr;
  }

  void Error(const char *Format, ...) __attribute__((format(printf, 2, 3))) {
    char Text[400];
    va_list Args;
    va_start(Args, Format);
    std::vsnprintf(Text, sizeof(Text), Format, Args);
    va_end(Args);
    Errors_.push_back(std::string(Derived::kName) + ": " + Text);
    if (HostFirmware *Live = HostFirmware::Live()) Live->AddError(Errors_.back());
  }

  // Pool from the live firmware, as the real component allocates it.
  static void *AllocatePool(size_t Size) {
    void *Block = nullptr;
    if (EFI_ERROR(HostFirmware::Current().BootServices()->AllocatePool(EfiBootServicesData, Size, &Block))) return nullptr;
    return Block;
  }

 private:
  Derived &Self() { return *static_cast<Derived *>(this); }

  static inline Derived *Live_ = nullptr;
  std::vector<std::string> Errors_;
  HostFirmware *Firmware_ = nullptr;
  uint64_t FirmwareId_ = 0;
  EFI_HANDLE Handle_ = nullptr;
  void *Interface_ = nullptr;
};

}  // namespace host

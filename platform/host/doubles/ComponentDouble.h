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
#include "platform/host/doubles/DoubleSupport.h"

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

template <class Derived> class ComponentDouble : public SingleLive<Derived> {
 public:
  ComponentDouble(const ComponentDouble &) = delete;
  ComponentDouble &operator=(const ComponentDouble &) = delete;

  // Puts the table on a new handle under the contract's GUID.
  EFI_HANDLE Install(HostFirmware &Firmware) {
    if (Installation_.Handle() != nullptr) Error("installed twice");
    return Installation_.Install(Firmware, Derived::kGuid, &Self().Table());
  }
  // Takes the table away again (for "component absent" paths).
  void Uninstall() { Installation_.Uninstall(); }
  EFI_HANDLE Handle() const { return Installation_.Handle(); }

  // Misuse seen by the double (calls through slots the contract says are
  // never called, malformed arguments). Each is also reported to the live
  // firmware's Errors(), so a fixture that checks those sees them too.
  const std::vector<std::string> &Errors() const { return Errors_; }
  void ClearErrors() { Errors_.clear(); }

  // The live double of this kind; aborts when there is none.
  static Derived &Live() {
    Derived *Double = SingleLive<Derived>::Live();
    if (Double == nullptr) {
      std::fprintf(stderr, "%s called with no double alive\n", Derived::kName);
      std::abort();
    }
    return *Double;
  }

 protected:
  ComponentDouble() : SingleLive<Derived>(Derived::kName) {}
  ~ComponentDouble() { Uninstall(); }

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
  static void *AllocatePool(size_t Size) { return DoubleAllocatePool(Size); }

 private:
  Derived &Self() { return *static_cast<Derived *>(this); }

  std::vector<std::string> Errors_;
  Installation Installation_;
};

}  // namespace host

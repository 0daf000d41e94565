// What the doubles of outside components share: reporting misuse to the live
// firmware (fixtures fail a test on it), noting unsimulated operations, pool
// from the firmware a driver would get it from, and the one-live-instance
// rule of doubles whose tables carry no instance pointer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host/HostFirmware.h"

namespace host {

// Misuse a real component would punish; lands in HostFirmware::Errors().
void DoubleError(const char *Format, ...) __attribute__((format(printf, 1, 2)));
// An operation of a double that is not simulated (it answered EFI_UNSUPPORTED).
void DoubleUnsupported(const std::string &Name);
// A block from the live firmware's Boot Services pool, as the component would
// hand it out (the caller frees it with FreePool). Null when the pool refuses.
void *DoubleAllocatePool(size_t Size);

// One installation of a double's interface, taken away again when the double
// goes before the firmware it was installed in (a later firmware instance at
// the same address is left alone).
class Installation {
 public:
  Installation() = default;
  Installation(const Installation &) = delete;
  Installation &operator=(const Installation &) = delete;
  ~Installation() { Uninstall(); }

  EFI_HANDLE Install(HostFirmware &Firmware, const EFI_GUID &Guid, void *Interface, EFI_HANDLE Handle = nullptr) {
    Firmware_ = &Firmware;
    FirmwareId_ = Firmware.InstanceId();
    Guid_ = Guid;
    Interface_ = Interface;
    Handle_ = Firmware.InstallProtocol(Guid, Interface, Handle);
    return Handle_;
  }
  // Takes the interface away again, if it is still installed in the firmware
  // it went into (a later firmware instance at the same address is left
  // alone, and a test may have taken it away already).
  void Uninstall() {
    if (Handle_ != nullptr && HostFirmware::Live() == Firmware_ && Firmware_->InstanceId() == FirmwareId_) {
      for (const auto &[Guid, Pointer] : Firmware_->ProtocolsOn(Handle_)) {
        if (GuidEquals(Guid, Guid_) && Pointer == Interface_) {
          Firmware_->UninstallProtocol(Handle_, Guid_);
          break;
        }
      }
    }
    Handle_ = nullptr;
  }
  EFI_HANDLE Handle() const { return Handle_; }

 private:
  HostFirmware *Firmware_ = nullptr;
  uint64_t FirmwareId_ = 0;
  EFI_GUID Guid_{};
  void *Interface_ = nullptr;
  EFI_HANDLE Handle_ = nullptr;
};

// The live instance of a double whose operations receive no interface
// pointer: one at a time, registered for its lifetime.
template <class T> class SingleLive {
 public:
  static T *Live() { return Instance(); }

 protected:
  explicit SingleLive(const char *Name) {
    if (Instance() != nullptr) {
      std::fprintf(stderr, "host double %s: a second live instance was created\n", Name);
      std::abort();
    }
    Instance() = static_cast<T *>(this);
  }
  ~SingleLive() { Instance() = nullptr; }
  SingleLive(const SingleLive &) = delete;
  SingleLive &operator=(const SingleLive &) = delete;

 private:
  static T *&Instance() {
    static T *Live = nullptr;
    return Live;
  }
};

}  // namespace host

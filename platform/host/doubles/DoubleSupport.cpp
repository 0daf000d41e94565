/*
 * Passes the doubles' error reports, notes of unsimulated operations and pool requests on to the
 * host firmware.
 */
#include "platform/host/doubles/DoubleSupport.h"

#include <cstdarg>

#include "platform/host/State.h"

namespace host {

void DoubleError(const char *Format, ...) {
  char Text[512];
  va_list Args;
  va_start(Args, Format);
  std::vsnprintf(Text, sizeof(Text), Format, Args);
  va_end(Args);
  if (HostFirmware::Live() == nullptr) {
    std::fprintf(stderr, "host double (no live firmware): %s\n", Text);
    return;
  }
  // Goes through "%s" so that a percent sign in the finished text is not read as a format.
  Services::Live().Error("%s", Text);
}

void DoubleUnsupported(const std::string &Name) {
  // Without a live firmware the name is dropped.
  if (HostFirmware::Live() != nullptr) Services::Live().Unsupported.push_back(Name);
}

void *DoubleAllocatePool(size_t Size) {
  VOID *Block = nullptr;
  if (EFI_ERROR(HostFirmware::Current().BootServices()->AllocatePool(EfiBootServicesData, Size, &Block))) return nullptr;
  return Block;
}

}  // namespace host

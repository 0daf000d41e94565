/*
 * Publishes a service table whose SetTextItem has no This argument, so a call finds its instance
 * through Live() and, when given a text, is logged there before the fixed status goes back.
 */
#include "platform/host/doubles/TextItemServiceDouble.h"

#include "platform/host/State.h"

namespace host {

TextItemServiceDouble::TextItemServiceDouble(EFI_STATUS Answer) : SingleLive("text item component"), Answer_(Answer) {
  Table_.SetTextItem = SetTextItem;
}

TextItemServiceDouble::~TextItemServiceDouble() {
  // A later firmware could occupy the same address, so the instance id is compared too before the
  // handle is used.
  if (Handle_ != nullptr && HostFirmware::Live() == Firmware_ && Firmware_->InstanceId() == FirmwareId_)
    Firmware_->UninstallProtocol(Handle_, kTextItemServiceGuid);
}

EFI_HANDLE TextItemServiceDouble::Install(HostFirmware &Firmware) {
  Firmware_ = &Firmware;
  FirmwareId_ = Firmware.InstanceId();
  Handle_ = Firmware.InstallProtocol(kTextItemServiceGuid, &Table_);
  return Handle_;
}

EFI_STATUS EFIAPI TextItemServiceDouble::SetTextItem(UINTN Item, const CHAR16 *Text) {
  TextItemServiceDouble *Self = Live();
  if (Self == nullptr) return EFI_NOT_READY;
  if (Text == nullptr) {
    DoubleError("text item component: item %llu was given a null text", static_cast<unsigned long long>(Item));
    return EFI_INVALID_PARAMETER;
  }
  Self->Calls_.push_back({Item, std::u16string(Text, BoundedLength(Text)), Text});
  // Runs after the append, so the observer already finds this call in Calls().
  if (Self->Observer_) Self->Observer_(Self->Calls_.back());
  return Self->Answer_;
}

}  // namespace host

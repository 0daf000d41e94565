/*
 * Answers the driver's request for the current language index from a scripted index and status.
 * Install remembers the firmware it used so that the destructor can withdraw the protocol.
 */
#include "platform/host/doubles/LanguageIndexServiceDouble.h"

namespace host {

LanguageIndexServiceDouble::LanguageIndexServiceDouble(uint8_t Index, EFI_STATUS Answer)
    : SingleLive("language index component"), Index_(Index), Answer_(Answer) {
  Table_.GetCurrentLanguageIndex = GetCurrentLanguageIndex;
}

LanguageIndexServiceDouble::~LanguageIndexServiceDouble() {
  // The live check comes before Firmware_ is dereferenced, as that firmware may be gone; the id
  // tells apart a later one built at the same address.
  if (Handle_ != nullptr && HostFirmware::Live() == Firmware_ && Firmware_->InstanceId() == FirmwareId_)
    Firmware_->UninstallProtocol(Handle_, kLanguageIndexServiceGuid);
}

EFI_HANDLE LanguageIndexServiceDouble::Install(HostFirmware &Firmware) {
  Firmware_ = &Firmware;
  FirmwareId_ = Firmware.InstanceId();
  Handle_ = Firmware.InstallProtocol(kLanguageIndexServiceGuid, &Table_);
  return Handle_;
}

EFI_STATUS EFIAPI LanguageIndexServiceDouble::GetCurrentLanguageIndex(UINT8 *Index) {
  LanguageIndexServiceDouble *Self = Live();
  if (Self == nullptr) return EFI_NOT_READY;
  if (Index == nullptr) {
    DoubleError("language index component: called with a null index pointer");
    return EFI_INVALID_PARAMETER;
  }
  Self->Calls_.push_back(*Index);
  // Runs before the index is written, so the observer still sees the caller's old value.
  if (Self->Observer_) Self->Observer_();
  if (!EFI_ERROR(Self->Answer_)) *Index = Self->Index_;
  return Self->Answer_;
}

}  // namespace host

#include "platform/host/doubles/LanguageIndexServiceDouble.h"

#include "platform/host/OutsideCalls.h"

namespace host {

LanguageIndexServiceDouble::LanguageIndexServiceDouble(uint8_t Index, EFI_STATUS Answer) : Index_(Index), Answer_(Answer) {
  Table_.GetCurrentLanguageIndex = GetCurrentLanguageIndex;
  HOST_OUTSIDE_CALL(Table_, LanguageIndexService, GetCurrentLanguageIndex);
}

EFI_STATUS EFIAPI LanguageIndexServiceDouble::GetCurrentLanguageIndex(UINT8 *Index) {
  LanguageIndexServiceDouble &Self = Live();
  if (Index == nullptr) {
    Self.Error("called with a null index pointer");
    return EFI_INVALID_PARAMETER;
  }
  Self.Calls_.push_back(*Index);
  if (Self.Observer_) Self.Observer_();
  if (!EFI_ERROR(Self.Answer_)) *Index = Self.Index_;
  return Self.Answer_;
}

}  // namespace host

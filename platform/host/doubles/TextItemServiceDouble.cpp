#include "platform/host/doubles/TextItemServiceDouble.h"

#include "platform/host/OutsideCalls.h"

#include "platform/host/State.h"

namespace host {

TextItemServiceDouble::TextItemServiceDouble(EFI_STATUS Answer) : Answer_(Answer) {
  Table_.SetTextItem = SetTextItem;
  HOST_OUTSIDE_CALL(Table_, TextItemService, SetTextItem);
}

EFI_STATUS EFIAPI TextItemServiceDouble::SetTextItem(UINTN Item, const CHAR16 *Text) {
  TextItemServiceDouble &Self = Live();
  if (Text == nullptr) {
    Self.Error("item %llu was given a null text", static_cast<unsigned long long>(Item));
    return EFI_INVALID_PARAMETER;
  }
  Self.Calls_.push_back({Item, std::u16string(Text, BoundedLength(Text)), Text});
  if (Self.Observer_) Self.Observer_(Self.Calls_.back());
  return Self.Answer_;
}

}  // namespace host

// The maker component that receives firmware texts by item number: slot 1
// records the item and a copy of the text and answers a scripted status. An
// observer lets a test see what was already done at that moment.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "contracts/MakerServices.h"
#include "platform/host/doubles/ComponentDouble.h"

namespace host {

class TextItemServiceDouble : public ComponentDouble<TextItemServiceDouble> {
 public:
  static constexpr const EFI_GUID &kGuid = kTextItemServiceGuid;
  static constexpr const char *kName = "TextItemServiceDouble";

  struct Call {
    UINTN Item;
    std::u16string Text;
    const CHAR16 *Address;
  };

  explicit TextItemServiceDouble(EFI_STATUS Answer = EFI_SUCCESS);

  TextItemService &Table() { return Table_; }

  const std::vector<Call> &Calls() const { return Calls_; }
  void OnCall(std::function<void(const Call &)> Observer) { Observer_ = std::move(Observer); }

 private:
  static EFI_STATUS EFIAPI SetTextItem(UINTN Item, const CHAR16 *Text);

  TextItemService Table_{};
  EFI_STATUS Answer_;
  std::vector<Call> Calls_;
  std::function<void(const Call &)> Observer_;
};

}  // namespace host

// The maker component that names the current language of the BIOS Language
// Information record: slot 1 writes a scripted 0-based index and answers a
// scripted status. Every call is recorded; an observer lets a test see what
// was already done at that moment.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "contracts/MakerServices.h"
#include "platform/host/doubles/ComponentDouble.h"

namespace host {

class LanguageIndexServiceDouble : public ComponentDouble<LanguageIndexServiceDouble> {
 public:
  static constexpr const EFI_GUID &kGuid = kLanguageIndexServiceGuid;
  static constexpr const char *kName = "LanguageIndexServiceDouble";

  // Index is written only when Answer is a success.
  explicit LanguageIndexServiceDouble(uint8_t Index = 0, EFI_STATUS Answer = EFI_SUCCESS);

  LanguageIndexService &Table() { return Table_; }
  void Answer(uint8_t Index, EFI_STATUS Status = EFI_SUCCESS) { Index_ = Index; Answer_ = Status; }

  // The value each call found in the caller's variable before writing.
  const std::vector<uint8_t> &Calls() const { return Calls_; }
  void OnCall(std::function<void()> Observer) { Observer_ = std::move(Observer); }

 private:
  static EFI_STATUS EFIAPI GetCurrentLanguageIndex(UINT8 *Index);

  LanguageIndexService Table_{};
  uint8_t Index_;
  EFI_STATUS Answer_;
  std::vector<uint8_t> Calls_;
  std::function<void()> Observer_;
};

}  // namespace host

// Double of LayoutListService (contracts/LayoutListService.h): two lists of
// layouts, the user's (slot 7) and all of them (slot 8), handed out with the
// two-call pattern; each name is a new pool block whose ownership passes to
// the caller. Either call of either listing can be scripted to answer
// otherwise. Every call is recorded.
#pragma once

#include "contracts/LayoutListService.h"
#include "platform/host/doubles/ComponentDouble.h"

namespace host {

enum class LayoutListing { User, All };

struct LayoutListCall {
  LayoutListing Which;
  bool BufferNull = false;
  UINTN CountIn = 0;
  UINTN CountOut = 0;
  EFI_STATUS Status = EFI_SUCCESS;
};

class LayoutListServiceDouble : public ComponentDouble<LayoutListServiceDouble> {
 public:
  static constexpr const EFI_GUID &kGuid = LayoutListServiceGuid;
  static constexpr const char *kName = "LayoutListServiceDouble";

  struct Layout {
    EFI_GUID Id;
    std::u16string Name;
  };
  // What the sizing call (null buffer) answers instead of EFI_BUFFER_TOO_SMALL
  // with the real number.
  struct SizingAnswer {
    EFI_STATUS Status;
    UINTN Count;
  };
  struct Listing {
    std::vector<Layout> Layouts;
    Script<std::optional<SizingAnswer>> Sizing;  // nullopt: the real answer
    Script<std::optional<EFI_STATUS>> Fill;      // a status: answered without writing anything
  };

  LayoutListServiceDouble();

  LayoutListService &Table() { return Table_; }

  Listing User;
  Listing All;

  const std::vector<LayoutListCall> &Calls() const { return Calls_; }
  // Every name block handed out so far, in order.
  const std::vector<const CHAR16 *> &NamesHandedOut() const { return Names_; }

 private:
  struct Forward;
  EFI_STATUS Answer(LayoutListing Which, LayoutEntry *Buffer, UINTN *Count);

  LayoutListService Table_{};
  std::vector<LayoutListCall> Calls_;
  std::vector<const CHAR16 *> Names_;
};

}  // namespace host

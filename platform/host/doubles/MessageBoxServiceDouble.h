// Double of MessageBoxService (contracts/MessageBoxService.h). Every box a driver
// shows is recorded with deep copies of its title, lines and keys, and the
// addresses of the blocks it was lent (so a test can check they were
// released afterwards); the answer comes from a script.
#pragma once

#include <functional>

#include "contracts/MessageBoxService.h"
#include "platform/host/doubles/ComponentDouble.h"

namespace host {

struct MessageBoxCall {
  std::optional<std::u16string> Title;
  const CHAR16 *TitleAddress = nullptr;
  const void *LinesAddress = nullptr;          // the array of text pointers
  UINTN LineCount = 0;
  std::vector<std::optional<std::u16string>> Lines;  // LineCount entries; nullopt for a null text
  std::vector<const CHAR16 *> LineAddresses;
  bool KeysNull = true;
  UINTN KeyCount = 0;
  std::vector<EFI_INPUT_KEY> Keys;             // KeyCount entries
  BOOLEAN Flag6 = FALSE;
  UINT64 Arg7 = 0;
  bool SelectedNull = true;
  UINTN SelectedOnEntry = 0;                   // what the driver left in *Selected
  BOOLEAN Flag9 = FALSE;
  EFI_STATUS Status = EFI_SUCCESS;             // the answer

  // Line texts, a null text as "".
  std::vector<std::u16string> LineTexts() const;
};

class MessageBoxServiceDouble : public ComponentDouble<MessageBoxServiceDouble> {
 public:
  static constexpr const EFI_GUID &kGuid = MessageBoxServiceGuid;
  static constexpr const char *kName = "MessageBoxServiceDouble";

  MessageBoxServiceDouble();
  ~MessageBoxServiceDouble();

  MessageBoxService &Table() { return Table_; }

  struct Answer {
    EFI_STATUS Status = EFI_SUCCESS;
    // Written to *Selected when given, whatever the status (a component may
    // write it and still fail).
    std::optional<UINTN> Selected;

    static Answer Key(UINTN Position) { return {EFI_SUCCESS, Position}; }
    static Answer Failure(EFI_STATUS Status, std::optional<UINTN> Selected = std::nullopt) { return {Status, Selected}; }
  };
  // Default (queue empty): a box that cannot be shown, EFI_DEVICE_ERROR.
  Script<Answer> Answers{Answer::Failure(EFI_DEVICE_ERROR)};

  // Runs inside every call, after it is recorded and before it is answered.
  std::function<void(const MessageBoxCall &)> OnCall;

  const std::vector<MessageBoxCall> &Calls() const { return Calls_; }

 private:
  struct Forward;
  MessageBoxService Table_{};
  std::vector<MessageBoxCall> Calls_;
};

}  // namespace host

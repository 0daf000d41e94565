// Double of TextPromptService (contracts/TextPromptService.h). Every Show
// is recorded with deep copies of what the driver lent for it (title, the
// picture descriptor and the bytes it points at, choices, line texts) and the
// state and selection it found, and answered from a script. Without a
// scripted answer Show draws and decides nothing (EFI_NOT_READY).
#pragma once

#include <functional>

#include "contracts/TextPromptService.h"
#include "platform/host/doubles/ComponentDouble.h"
#include "platform/host/doubles/DialogServiceDouble.h"

namespace host {

class TextPromptServiceDouble : public ComponentDouble<TextPromptServiceDouble> {
 public:
  static constexpr const EFI_GUID &kGuid = TextPromptServiceGuid;
  static constexpr const char *kName = "TextPromptServiceDouble";

  struct ChoiceCopy {
    std::optional<std::u16string> Text;
    UINT64 Value = 0;
    UINT32 Field1 = 0, Field2 = 0;
    UINT64 Reserved1 = 0, Reserved2 = 0;
  };
  struct Call {
    std::optional<std::u16string> Title;
    bool ImageNull = true;
    DialogImage Image{};
    std::vector<uint8_t> ImageBytes;  // Image.Size bytes at Image.Data
    const void *Reserved = nullptr;
    bool ChoicesNull = false;
    const void *ChoicesAddress = nullptr;  // the pointer array received
    std::vector<ChoiceCopy> Choices;
    bool LinesNull = false;
    std::vector<DialogLineCopy> Lines;
    bool StateNull = false, SelectionNull = false;
    UINT16 StateOnEntry = 0;
    UINT64 SelectionOnEntry = 0;
    BOOLEAN Selectable = FALSE;
    EFI_STATUS Status = EFI_SUCCESS;

    std::vector<std::u16string> LineTexts() const;  // a null text as ""
    std::vector<std::u16string> ChoiceTexts() const;  // a null text as "<null>"
  };
  struct Answer {
    EFI_STATUS Status = EFI_NOT_READY;
    std::optional<UINT64> Selection;  // written to *Selection
    std::optional<UINT16> State;      // written to *State

    static Answer Choose(UINT64 Position) { return Answer{EFI_SUCCESS, Position, std::nullopt}; }
    static Answer Leave() { return Answer{EFI_ABORTED, std::nullopt, std::nullopt}; }
    static Answer Undecided(UINT16 State = 0) { return Answer{EFI_NOT_READY, std::nullopt, State}; }
  };

  TextPromptServiceDouble();

  TextPromptService &Table() { return Table_; }

  Script<Answer> Answers{Answer{}};
  // Runs inside every Show, after it is recorded and before it is answered.
  std::function<void(const Call &)> OnShow;

  const std::vector<Call> &Calls() const { return Calls_; }

 private:
  struct Forward;
  TextPromptService Table_{};
  std::vector<Call> Calls_;
};

}  // namespace host

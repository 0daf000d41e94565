#include "platform/host/doubles/TextPromptServiceDouble.h"

#include <cstring>

#include "platform/host/OutsideCalls.h"

namespace host {

namespace {

// Arrays a driver builds are trusted only this far; beyond it the double
// reports a missing terminator.
constexpr size_t kMaxEntries = 256;
// Larger pictures than this are not copied (a header that lies).
constexpr UINT64 kMaxPictureBytes = 1 << 22;

}  // namespace

std::vector<std::u16string> TextPromptServiceDouble::Call::LineTexts() const {
  std::vector<std::u16string> Out;
  for (const DialogLineCopy &L : Lines) Out.push_back(L.Text.value_or(u""));
  return Out;
}

std::vector<std::u16string> TextPromptServiceDouble::Call::ChoiceTexts() const {
  std::vector<std::u16string> Out;
  for (const ChoiceCopy &C : Choices) Out.push_back(C.Text.value_or(u"<null>"));
  return Out;
}

struct TextPromptServiceDouble::Forward {
  static EFI_STATUS EFIAPI Show(CHAR16 *Title, DialogImage *Image, VOID *Reserved, PromptChoice **Choices, DialogLine **Lines,
                                UINT16 *State, UINT64 *Selection, BOOLEAN Selectable) {
    TextPromptServiceDouble &Self = Live();
    Call C;
    C.Title = CopyText(Title);
    C.ImageNull = Image == nullptr;
    if (Image != nullptr) {
      C.Image = *Image;
      // The descriptor is already kept here, so a refused picture leaves Image filled and
      // ImageBytes empty. A Size of exactly 4194304 is still copied; one byte more is reported.
      if (Image->Data == nullptr || Image->Size > kMaxPictureBytes) {
        Self.Error("Show received a picture without data or of %llu bytes", static_cast<unsigned long long>(Image->Size));
      } else {
        C.ImageBytes = CopyBytes(Image->Data, static_cast<size_t>(Image->Size));
      }
    }
    C.Reserved = Reserved;
    C.ChoicesNull = Choices == nullptr;
    C.ChoicesAddress = Choices;
    for (size_t Index = 0; Choices != nullptr && Choices[Index] != nullptr; ++Index) {
      // Reached with 256 entries copied and a further non-null one found, so exactly 256 entries
      // followed by a null pass.
      if (Index == kMaxEntries) {
        Self.Error("choice array without terminator");
        break;
      }
      const PromptChoice &P = *Choices[Index];
      C.Choices.push_back(ChoiceCopy{CopyText(P.Text), P.Value, P.Field1, P.Field2, P.Reserved1, P.Reserved2});
    }
    C.LinesNull = Lines == nullptr;
    for (size_t Index = 0; Lines != nullptr && Lines[Index] != nullptr; ++Index) {
      if (Index == kMaxEntries) {
        Self.Error("line array without terminator");
        break;
      }
      DialogLine Line;
      // Copying into a local lets the fields be read whatever the alignment of the driver's line.
      std::memcpy(&Line, Lines[Index], sizeof(Line));
      C.Lines.push_back(DialogLineCopy{Line.Reserved8, Line.Reserved32, CopyText(Line.Text)});
    }
    C.StateNull = State == nullptr;
    C.SelectionNull = Selection == nullptr;
    if (State != nullptr) C.StateOnEntry = *State;
    if (Selection != nullptr) C.SelectionOnEntry = *Selection;
    C.Selectable = Selectable;
    if (C.StateNull || C.SelectionNull) Self.Error("Show called without a state or selection");

    Self.Calls_.push_back(C);
    if (Self.OnShow) Self.OnShow(Self.Calls_.back());
    // Drawn after OnShow returns: the observer sees the recorded Status at its default
    // EFI_SUCCESS.
    const Answer A = Self.Answers.Next();
    // Choose(2) writes 2 to *Selection and leaves *State alone; Leave() writes neither.
    if (A.Selection && Selection != nullptr) *Selection = *A.Selection;
    if (A.State && State != nullptr) *State = *A.State;
    return Self.Calls_.back().Status = A.Status;
  }
};

TextPromptServiceDouble::TextPromptServiceDouble() {
  Table_.Show = Forward::Show;
  HOST_OUTSIDE_CALL(Table_, TextPromptService, Show);
}

}  // namespace host

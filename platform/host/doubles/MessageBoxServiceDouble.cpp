#include "platform/host/doubles/MessageBoxServiceDouble.h"

#include "platform/host/OutsideCalls.h"

namespace host {

namespace {

// Counts a driver gives are trusted only this far.
constexpr UINTN kMaxEntries = 256;

}  // namespace

std::vector<std::u16string> MessageBoxCall::LineTexts() const {
  std::vector<std::u16string> Out;
  // A line without text becomes an empty string, so positions still match the recorded lines.
  for (const auto &Line : Lines) Out.push_back(Line.value_or(u""));
  return Out;
}

struct MessageBoxServiceDouble::Forward {
  static EFI_STATUS EFIAPI ShowChoice(CHAR16 *Title, CHAR16 **Lines, UINTN LineCount, EFI_INPUT_KEY *Keys, UINTN KeyCount,
                                      BOOLEAN Flag6, UINT64 Arg7, UINTN *Selected, BOOLEAN Flag9) {
    MessageBoxServiceDouble &S = Live();
    S.Calls_.push_back(MessageBoxCall{});
    // The entry is looked up again by index after OnCall, because a nested ShowChoice could append
    // to Calls_ and move its elements, leaving C dangling.
    const size_t Index = S.Calls_.size() - 1;
    MessageBoxCall &C = S.Calls_[Index];
    C.Title = CopyText(Title);
    C.TitleAddress = Title;
    C.LinesAddress = Lines;
    C.LineCount = LineCount;
    // A count of 256 is still read; with 257 the number is recorded but the array is not walked
    // and Lines stays empty.
    if (LineCount > kMaxEntries) {
      S.Error("ShowChoice: a line count of %llu", static_cast<unsigned long long>(LineCount));
    } else if (Lines == nullptr && LineCount != 0) {
      S.Error("ShowChoice: %llu lines in a null array", static_cast<unsigned long long>(LineCount));
    } else {
      for (UINTN I = 0; I < LineCount; ++I) {
        C.Lines.push_back(CopyText(Lines[I]));
        C.LineAddresses.push_back(Lines[I]);
      }
    }
    C.KeysNull = Keys == nullptr;
    C.KeyCount = KeyCount;
    if (KeyCount > kMaxEntries || (Keys == nullptr && KeyCount != 0))
      S.Error("ShowChoice: %llu keys%s", static_cast<unsigned long long>(KeyCount), Keys == nullptr ? " in a null array" : "");
    else
      C.Keys.assign(Keys, Keys + KeyCount);
    C.Flag6 = Flag6;
    C.Arg7 = Arg7;
    C.SelectedNull = Selected == nullptr;
    if (Selected != nullptr) C.SelectedOnEntry = *Selected;
    C.Flag9 = Flag9;

    if (S.OnCall) S.OnCall(S.Calls_[Index]);
    Answer A = S.Answers.Next();
    // Without a scripted key, *Selected is left alone and the pointer may be null.
    if (A.Selected) {
      if (Selected == nullptr) {
        S.Error("ShowChoice: a null Selected");
        return S.Calls_[Index].Status = EFI_INVALID_PARAMETER;
      }
      // Key numbers start at 0: with two keys, a scripted 2 is reported, yet it is still written.
      // Statuses other than EFI_SUCCESS skip this check.
      if (*A.Selected >= KeyCount && A.Status == EFI_SUCCESS)
        S.Error("ShowChoice: the script pressed key %llu of %llu", static_cast<unsigned long long>(*A.Selected),
                static_cast<unsigned long long>(KeyCount));
      *Selected = *A.Selected;
    }
    return S.Calls_[Index].Status = A.Status;
  }
};

MessageBoxServiceDouble::MessageBoxServiceDouble() {
  Table_.ShowChoice = Forward::ShowChoice;
  HOST_OUTSIDE_CALL(Table_, MessageBoxService, ShowChoice);
}

MessageBoxServiceDouble::~MessageBoxServiceDouble() { Uninstall(); }

}  // namespace host

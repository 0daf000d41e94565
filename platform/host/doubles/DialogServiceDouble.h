// Double of DialogService (contracts/DialogService.h). Every dialog a driver shows
// is recorded with deep copies of what it was built from (title, line texts,
// items, hot-key scan codes, layout selectors with their labels and choices),
// and answered from a script: a password read hands out the scripted typed
// text as a fresh pool block of the firmware, 0-terminated, like the real
// component, so the driver's wipe-and-free can be checked on it.
#pragma once

#include <functional>
#include <utility>

#include "contracts/DialogService.h"
#include "platform/host/doubles/ComponentDouble.h"

namespace host {

enum class DialogOp {
  ShowMessage,
  ReadPassword,
  ReadPasswordWithLayouts,
  SelectItem,
  ReadPasswordWithKeys,
  ReadPasswordWithKeysAndLayouts,
};
const char *DialogOpName(DialogOp Op);
bool IsPasswordRead(DialogOp Op);

struct DialogLineCopy {
  UINT8 Reserved8 = 0;
  UINT32 Reserved32 = 0;
  std::optional<std::u16string> Text;
};

struct LayoutChoiceCopy {
  std::optional<std::u16string> Name;
  std::optional<EFI_GUID> Id;
};

struct LayoutSelectorCopy {
  std::optional<std::u16string> Label;
  bool ChoicesNull = false;
  std::vector<LayoutChoiceCopy> Choices;
  UINT16 Selected = 0;
  LayoutChosenCallback OnChosen = nullptr;
};

struct DialogItemCopy {
  std::optional<std::u16string> Text;
  UINT64 Value = 0;
};

// One dialog as the driver asked for it. Fields an operation does not take
// stay at their defaults.
struct DialogCall {
  DialogOp Op;
  std::optional<std::u16string> Title;
  const DialogImage *Image = nullptr;
  bool LinesNull = false;
  std::vector<DialogLineCopy> Lines;
  BOOLEAN Flag = FALSE;           // ShowMessage's flag, the password reads' BOOLEAN
  UINT16 MaxLength = 0;
  bool HotKeysNull = true;
  std::vector<UINT32> HotKeys;    // scan codes in list order
  bool KeyNull = true;
  EFI_INPUT_KEY KeyOnEntry{};     // what the driver left in *Key
  bool LengthNull = false;
  bool TextNull = false;
  bool LayoutsNull = true;
  std::vector<LayoutSelectorCopy> Layouts;
  // SelectItem
  bool ItemsNull = true;
  std::vector<DialogItemCopy> Items;
  UINTN Arg5 = 0;
  BOOLEAN Arg6 = FALSE, Arg7 = FALSE;
  UINT16 Arg8 = 0;
  bool SelectedNull = true;
  UINTN SelectedOnEntry = 0;      // what *Selected held when the dialog came up
  BOOLEAN Arg10 = FALSE, Arg11 = FALSE, Arg12 = FALSE;
  // The answer.
  EFI_STATUS Status = EFI_SUCCESS;
  CHAR16 *TextBlock = nullptr;    // pool block handed out in *Text (null: none)
  size_t TextBlockBytes = 0;      // its size, terminator included
  std::optional<EFI_STATUS> LayoutCallbackStatus;  // when the script chose a layout

  // Line texts, a null text as "".
  std::vector<std::u16string> LineTexts() const;
};

class DialogServiceDouble : public ComponentDouble<DialogServiceDouble> {
 public:
  static constexpr const EFI_GUID &kGuid = DialogServiceGuid;
  static constexpr const char *kName = "DialogServiceDouble";

  DialogServiceDouble();
  ~DialogServiceDouble();

  DialogService &Table() { return Table_; }

  // ---- Scripts ----
  struct PasswordAnswer {
    EFI_STATUS Status = EFI_SUCCESS;
    std::u16string Text;            // typed text, cut to MaxLength
    EFI_INPUT_KEY Key = {SCAN_NULL, CHAR_CARRIAGE_RETURN};  // written to *Key when the driver gave one
    bool GiveText = true;           // on EFI_SUCCESS hand out Text (a pool block) in *Text
    // (selector, choice): before returning, call that selector's OnChosen
    // with that choice's Id, as a user changing the layout would.
    std::optional<std::pair<size_t, size_t>> ChooseLayout;
    // A dialog out of contract: the length it reports instead of the text's
    // (nullopt: the true one), a text handed out without its terminator, a
    // text not cut at MaxLength.
    std::optional<UINT16> ReportedLength;
    bool Terminated = true;
    bool CutAtLimit = true;

    static PasswordAnswer Typed(std::u16string Text);  // ended with Enter
    static PasswordAnswer HotKey(UINT16 ScanCode, std::u16string Text = u"");
    static PasswordAnswer Escape();                     // EFI_ABORTED
    static PasswordAnswer Failure(EFI_STATUS Status);   // no text, no key
    // Out of contract: Text with Length reported instead of its own; Text
    // in full without a terminator; Text in full (beyond MaxLength) with
    // Length reported.
    static PasswordAnswer Reported(std::u16string Text, UINT16 Length);
    static PasswordAnswer Unterminated(std::u16string Text);
    static PasswordAnswer TooLong(std::u16string Text, UINT16 Length);
  };
  struct SelectAnswer {
    EFI_STATUS Status = EFI_SUCCESS;
    UINTN Selected = 0;
  };
  // One queue for all four password reads, in call order. The default
  // (queue empty) is a failure with EFI_DEVICE_ERROR, so an unscripted read
  // ends a prompt loop instead of spinning.
  Script<PasswordAnswer> PasswordAnswers{PasswordAnswer::Failure(EFI_DEVICE_ERROR)};
  Script<SelectAnswer> SelectAnswers{SelectAnswer{EFI_DEVICE_ERROR, 0}};
  Script<EFI_STATUS> MessageAnswers{EFI_SUCCESS};

  // Runs inside every dialog call, after it is recorded and before it is
  // answered (to look at the pool while a dialog is up, say).
  std::function<void(const DialogCall &)> OnCall;

  // ---- Calls ----
  const std::vector<DialogCall> &Calls() const { return Calls_; }
  std::vector<DialogCall> CallsOf(DialogOp Op) const;
  std::vector<DialogCall> PasswordReads() const;  // all four read operations

 private:
  struct Forward;
  DialogCall &Begin(DialogOp Op, CHAR16 *Title, DialogImage *Image, DialogLine **Lines);
  void CopyHotKeys(DialogCall &Call, LIST_ENTRY *HotKeys);
  void CopyLayouts(DialogCall &Call, LayoutSelector **Layouts);
  EFI_STATUS AnswerPasswordRead(DialogCall &Call, UINT16 MaxLength, LayoutSelector **Layouts, EFI_INPUT_KEY *Key,
                                UINT16 *Length, CHAR16 **Text);

  DialogService Table_{};
  std::vector<DialogCall> Calls_;
};

}  // namespace host

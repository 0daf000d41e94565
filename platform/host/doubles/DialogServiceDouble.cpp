#include "platform/host/doubles/DialogServiceDouble.h"

#include <cstring>

#include "platform/host/OutsideCalls.h"

namespace host {

namespace {

// Arrays and lists a driver builds are trusted only this far; beyond it the
// double reports a missing terminator.
constexpr size_t kMaxEntries = 256;

}  // namespace

// The enum's value indexes the names, so their order must match DialogOp; a new operation needs
// its name at the same position.
const char *DialogOpName(DialogOp Op) {
  static const char *const kNames[] = {"ShowMessage", "ReadPassword", "ReadPasswordWithLayouts", "SelectItem",
                                       "ReadPasswordWithKeys", "ReadPasswordWithKeysAndLayouts"};
  return kNames[static_cast<int>(Op)];
}

// Works by exclusion: an operation added to DialogOp counts as a password read until it is named
// here.
bool IsPasswordRead(DialogOp Op) { return Op != DialogOp::ShowMessage && Op != DialogOp::SelectItem; }

std::vector<std::u16string> DialogCall::LineTexts() const {
  std::vector<std::u16string> Out;
  for (const DialogLineCopy &L : Lines) Out.push_back(L.Text.value_or(u""));
  return Out;
}

DialogServiceDouble::PasswordAnswer DialogServiceDouble::PasswordAnswer::Typed(std::u16string Text) {
  PasswordAnswer A;
  A.Text = std::move(Text);
  return A;
}

// Status stays EFI_SUCCESS and GiveText stays true, so the driver receives a text block along with
// the scan code.
DialogServiceDouble::PasswordAnswer DialogServiceDouble::PasswordAnswer::HotKey(UINT16 ScanCode, std::u16string Text) {
  PasswordAnswer A;
  A.Text = std::move(Text);
  A.Key = {ScanCode, 0};
  return A;
}

// The driver still receives the key, because AnswerPasswordRead writes it whatever the status.
DialogServiceDouble::PasswordAnswer DialogServiceDouble::PasswordAnswer::Escape() {
  PasswordAnswer A;
  A.Status = EFI_ABORTED;
  A.Key = {SCAN_ESC, 0};
  A.GiveText = false;
  return A;
}

DialogServiceDouble::PasswordAnswer DialogServiceDouble::PasswordAnswer::Failure(EFI_STATUS Status) {
  PasswordAnswer A;
  A.Status = Status;
  A.Key = {SCAN_NULL, 0};
  A.GiveText = false;
  return A;
}

// The functions are static because the table's operations carry no instance pointer; each call
// looks up the live double and aborts when there is none.
struct DialogServiceDouble::Forward {
  static DialogServiceDouble &D() { return DialogServiceDouble::Live(); }

  // Each slot gets its own instantiation, since a function without arguments could not otherwise
  // tell which table entry was called.
  template <int Slot> static EFI_STATUS NeverCalled() {
    D().Error("slot %d called; the contract never calls it", Slot);
    return EFI_UNSUPPORTED;
  }

  static EFI_STATUS EFIAPI ShowMessage(CHAR16 *Title, DialogImage *Image, DialogLine **Lines, BOOLEAN Flag) {
    DialogServiceDouble &S = D();
    S.Begin(DialogOp::ShowMessage, Title, Image, Lines).Flag = Flag;
    size_t Index = S.Calls_.size() - 1;
    if (S.OnCall) S.OnCall(S.Calls_[Index]);
    // The answer is taken after OnCall, so the hook can still push the one this dialog gets.
    return S.Calls_[Index].Status = S.MessageAnswers.Next();
  }

  static EFI_STATUS EFIAPI ReadPassword(CHAR16 *Title, DialogImage *Image, DialogLine **Lines, BOOLEAN Flag, UINT16 MaxLength,
                                        UINT16 *Length, CHAR16 **Text) {
    DialogServiceDouble &S = D();
    DialogCall &C = S.Begin(DialogOp::ReadPassword, Title, Image, Lines);
    C.Flag = Flag, C.MaxLength = MaxLength, C.LengthNull = Length == nullptr, C.TextNull = Text == nullptr;
    // With no layouts or key to pass on, a scripted layout choice is reported as an error and the
    // scripted key goes nowhere.
    return S.AnswerPasswordRead(C, MaxLength, nullptr, nullptr, Length, Text);
  }

  static EFI_STATUS EFIAPI ReadPasswordWithLayouts(CHAR16 *Title, DialogImage *Image, DialogLine **Lines, BOOLEAN Flag,
                                                   UINT16 MaxLength, LayoutSelector **Layouts, UINT16 *Length, CHAR16 **Text) {
    DialogServiceDouble &S = D();
    DialogCall &C = S.Begin(DialogOp::ReadPasswordWithLayouts, Title, Image, Lines);
    C.Flag = Flag, C.MaxLength = MaxLength, C.LengthNull = Length == nullptr, C.TextNull = Text == nullptr;
    // Must come before the answer, which checks a scripted layout choice against these copies.
    S.CopyLayouts(C, Layouts);
    return S.AnswerPasswordRead(C, MaxLength, Layouts, nullptr, Length, Text);
  }

  static EFI_STATUS EFIAPI SelectItem(CHAR16 *Title, DialogImage *Image, DialogLine **Lines, DialogItem **Items, UINTN Arg5,
                                      BOOLEAN Arg6, BOOLEAN Arg7, UINT16 Arg8, UINTN *Selected, BOOLEAN Arg10,
                                      BOOLEAN Arg11, BOOLEAN Arg12) {
    DialogServiceDouble &S = D();
    DialogCall &C = S.Begin(DialogOp::SelectItem, Title, Image, Lines);
    C.ItemsNull = Items == nullptr;
    // Exactly 256 items pass, since the terminator at index 256 ends the loop first; a 257th item
    // raises the error and leaves 256 copies.
    for (size_t I = 0; Items != nullptr && Items[I] != nullptr; ++I) {
      if (I == kMaxEntries) {
        S.Error("SelectItem: the item array has no null terminator within %zu entries", kMaxEntries);
        break;
      }
      C.Items.push_back(DialogItemCopy{CopyText(Items[I]->Text), Items[I]->Value});
    }
    C.Arg5 = Arg5, C.Arg6 = Arg6, C.Arg7 = Arg7, C.Arg8 = Arg8, C.SelectedNull = Selected == nullptr;
    if (Selected != nullptr) C.SelectedOnEntry = *Selected;
    C.Arg10 = Arg10, C.Arg11 = Arg11, C.Arg12 = Arg12;
    size_t Index = S.Calls_.size() - 1;
    if (S.OnCall) S.OnCall(S.Calls_[Index]);
    SelectAnswer A = S.SelectAnswers.Next();
    // A failure leaves *Selected as the driver set it, and a null Selected matters only on
    // success.
    if (A.Status == EFI_SUCCESS) {
      if (Selected == nullptr) {
        S.Error("SelectItem: a null Selected");
        return S.Calls_[Index].Status = EFI_INVALID_PARAMETER;
      }
      *Selected = A.Selected;
    }
    return S.Calls_[Index].Status = A.Status;
  }

  static EFI_STATUS EFIAPI ReadPasswordWithKeys(CHAR16 *Title, DialogImage *Image, DialogLine **Lines, LIST_ENTRY *HotKeys,
                                                EFI_INPUT_KEY *Key, BOOLEAN Flag, UINT16 MaxLength, UINT16 *Length,
                                                CHAR16 **Text) {
    DialogServiceDouble &S = D();
    DialogCall &C = S.Begin(DialogOp::ReadPasswordWithKeys, Title, Image, Lines);
    S.CopyHotKeys(C, HotKeys);
    C.KeyNull = Key == nullptr;
    if (Key != nullptr) C.KeyOnEntry = *Key;
    C.Flag = Flag, C.MaxLength = MaxLength, C.LengthNull = Length == nullptr, C.TextNull = Text == nullptr;
    return S.AnswerPasswordRead(C, MaxLength, nullptr, Key, Length, Text);
  }

  static EFI_STATUS EFIAPI ReadPasswordWithKeysAndLayouts(CHAR16 *Title, DialogImage *Image, DialogLine **Lines,
                                                          LIST_ENTRY *HotKeys, EFI_INPUT_KEY *Key, BOOLEAN Flag,
                                                          UINT16 MaxLength, LayoutSelector **Layouts, UINT16 *Length,
                                                          CHAR16 **Text) {
    DialogServiceDouble &S = D();
    DialogCall &C = S.Begin(DialogOp::ReadPasswordWithKeysAndLayouts, Title, Image, Lines);
    S.CopyHotKeys(C, HotKeys);
    C.KeyNull = Key == nullptr;
    if (Key != nullptr) C.KeyOnEntry = *Key;
    C.Flag = Flag, C.MaxLength = MaxLength, C.LengthNull = Length == nullptr, C.TextNull = Text == nullptr;
    S.CopyLayouts(C, Layouts);
    // This read passes both layouts and key, so one scripted answer can run a layout callback and
    // then return a key.
    return S.AnswerPasswordRead(C, MaxLength, Layouts, Key, Length, Text);
  }
};

DialogServiceDouble::DialogServiceDouble() {
  Table_.ShowMessage = Forward::ShowMessage;
  Table_.Slot2 = reinterpret_cast<VOID *>(&Forward::NeverCalled<2>);
  Table_.Slot3 = reinterpret_cast<VOID *>(&Forward::NeverCalled<3>);
  Table_.Slot4 = reinterpret_cast<VOID *>(&Forward::NeverCalled<4>);
  Table_.ReadPassword = Forward::ReadPassword;
  Table_.Slot6 = reinterpret_cast<VOID *>(&Forward::NeverCalled<6>);
  Table_.Slot7 = reinterpret_cast<VOID *>(&Forward::NeverCalled<7>);
  Table_.Slot8 = reinterpret_cast<VOID *>(&Forward::NeverCalled<8>);
  Table_.ReadPasswordWithLayouts = Forward::ReadPasswordWithLayouts;
  Table_.Slot10 = reinterpret_cast<VOID *>(&Forward::NeverCalled<10>);
  Table_.SelectItem = Forward::SelectItem;
  Table_.ReadPasswordWithKeys = Forward::ReadPasswordWithKeys;
  Table_.ReadPasswordWithKeysAndLayouts = Forward::ReadPasswordWithKeysAndLayouts;
  HOST_OUTSIDE_CALL(Table_, DialogService, ShowMessage);
  HOST_OUTSIDE_CALL(Table_, DialogService, ReadPassword);
  HOST_OUTSIDE_CALL(Table_, DialogService, ReadPasswordWithLayouts);
  HOST_OUTSIDE_CALL(Table_, DialogService, SelectItem);
  HOST_OUTSIDE_CALL(Table_, DialogService, ReadPasswordWithKeys);
  HOST_OUTSIDE_CALL(Table_, DialogService, ReadPasswordWithKeysAndLayouts);
}

// Removes the table from the firmware while Table_ still exists; the base destructor's own
// Uninstall then finds no handle and does nothing.
DialogServiceDouble::~DialogServiceDouble() { Uninstall(); }

std::vector<DialogCall> DialogServiceDouble::CallsOf(DialogOp Op) const {
  std::vector<DialogCall> Out;
  for (const DialogCall &C : Calls_)
    if (C.Op == Op) Out.push_back(C);
  return Out;
}

std::vector<DialogCall> DialogServiceDouble::PasswordReads() const {
  std::vector<DialogCall> Out;
  for (const DialogCall &C : Calls_)
    if (IsPasswordRead(C.Op)) Out.push_back(C);
  return Out;
}

// Returns a reference into Calls_ that holds only until the vector grows, so a forwarder may fill
// the record through it but must not use it after a callback. LinesNull tells a null Lines from an
// empty array.
DialogCall &DialogServiceDouble::Begin(DialogOp Op, CHAR16 *Title, DialogImage *Image, DialogLine **Lines) {
  Calls_.push_back(DialogCall{});
  DialogCall &C = Calls_.back();
  C.Op = Op;
  C.Title = CopyText(Title);
  // Only the address is kept, so the image itself may be gone when the record is read.
  C.Image = Image;
  C.LinesNull = Lines == nullptr;
  for (size_t I = 0; Lines != nullptr && Lines[I] != nullptr; ++I) {
    if (I == kMaxEntries) {
      Error("%s: the line array has no null terminator within %zu entries", DialogOpName(Op), kMaxEntries);
      break;
    }
    DialogLine Line;
    std::memcpy(&Line, Lines[I], sizeof(Line));  // packed: the text pointer is unaligned
    C.Lines.push_back(DialogLineCopy{Line.Reserved8, Line.Reserved32, CopyText(Line.Text)});
  }
  return C;
}

// Walks the circular list and checks each back link against the entry before it. For a head with
// entries A and B, A must point back to the head, B to A and, after the loop, the head to B. A
// head linked to itself is an empty list and passes.
void DialogServiceDouble::CopyHotKeys(DialogCall &Call, LIST_ENTRY *HotKeys) {
  Call.HotKeysNull = HotKeys == nullptr;
  if (HotKeys == nullptr) return;
  LIST_ENTRY *Previous = HotKeys;
  for (LIST_ENTRY *E = HotKeys->ForwardLink; E != HotKeys; Previous = E, E = E->ForwardLink) {
    // The null test comes first because the next one reads through E.
    if (E == nullptr || E->BackLink != Previous || Call.HotKeys.size() == kMaxEntries) {
      Error("%s: the hot-key list is not a well-linked circular list", DialogOpName(Call.Op));
      return;
    }
    // The cast holds only while the list link is at offset 0 of HotKeyEntry.
    Call.HotKeys.push_back(reinterpret_cast<HotKeyEntry *>(E)->ScanCode);
  }
  if (HotKeys->BackLink != Previous) Error("%s: the hot-key list head's back link is not its last entry", DialogOpName(Call.Op));
}

// Copies two levels of null-terminated arrays, the selectors and their choices, in order, so a
// scripted (selector, choice) pair indexes the copies and the driver's arrays alike.
void DialogServiceDouble::CopyLayouts(DialogCall &Call, LayoutSelector **Layouts) {
  Call.LayoutsNull = Layouts == nullptr;
  for (size_t I = 0; Layouts != nullptr && Layouts[I] != nullptr; ++I) {
    if (I == kMaxEntries) {
      Error("%s: the layout array has no null terminator within %zu entries", DialogOpName(Call.Op), kMaxEntries);
      return;
    }
    LayoutSelector Selector;
    std::memcpy(&Selector, Layouts[I], sizeof(Selector));  // packed
    LayoutSelectorCopy Copy;
    Copy.Label = CopyText(Selector.Label);
    Copy.ChoicesNull = Selector.Choices == nullptr;
    Copy.Selected = Selector.Selected;
    Copy.OnChosen = Selector.OnChosen;
    for (size_t J = 0; Selector.Choices != nullptr && Selector.Choices[J] != nullptr; ++J) {
      if (J == kMaxEntries) {
        // Ends only this selector's choices; the 256 already copied stay, and the next selector is
        // still read.
        Error("%s: a choice array has no null terminator within %zu entries", DialogOpName(Call.Op), kMaxEntries);
        break;
      }
      const LayoutChoice *Choice = Selector.Choices[J];
      LayoutChoiceCopy ChoiceCopy;
      ChoiceCopy.Name = CopyText(Choice->Name);
      if (Choice->Id != nullptr) ChoiceCopy.Id = *Choice->Id;
      Copy.Choices.push_back(std::move(ChoiceCopy));
    }
    Call.Layouts.push_back(std::move(Copy));
  }
}

// With MaxLength at least 3, Reported(u"abc", 10) hands out 8 bytes, terminator included, but sets
// *Length to 10.
DialogServiceDouble::PasswordAnswer DialogServiceDouble::PasswordAnswer::Reported(std::u16string Text, UINT16 Length) {
  PasswordAnswer A = Typed(std::move(Text));
  A.ReportedLength = Length;
  return A;
}

// Unterminated(u"abc") gives a block of exactly 6 bytes and a *Length of 3, whatever MaxLength is.
DialogServiceDouble::PasswordAnswer DialogServiceDouble::PasswordAnswer::Unterminated(std::u16string Text) {
  PasswordAnswer A = Typed(std::move(Text));
  A.Terminated = false;
  A.CutAtLimit = false;
  return A;
}

// With MaxLength 4, TooLong(u"abcdef", 6) hands out 14 bytes, where Typed would cut the text to
// four characters and 10 bytes.
DialogServiceDouble::PasswordAnswer DialogServiceDouble::PasswordAnswer::TooLong(std::u16string Text, UINT16 Length) {
  PasswordAnswer A = Reported(std::move(Text), Length);
  A.CutAtLimit = false;
  return A;
}

// Layouts and Key are null when the operation has none or the driver passed null. Call must be an
// element of Calls_, because its index is computed from its address.
EFI_STATUS DialogServiceDouble::AnswerPasswordRead(DialogCall &Call, UINT16 MaxLength, LayoutSelector **Layouts,
                                                   EFI_INPUT_KEY *Key, UINT16 *Length, CHAR16 **Text) {
  // Callbacks below may run driver code; keep the record by index.
  const size_t Index = static_cast<size_t>(&Call - Calls_.data());
  if (OnCall) OnCall(Calls_[Index]);
  PasswordAnswer A = PasswordAnswers.Next();

  if (A.ChooseLayout) {
    auto [Which, Choice] = *A.ChooseLayout;
    const auto &Copies = Calls_[Index].Layouts;
    // The copies are checked because their sizes are known, while the driver's arrays have only a
    // terminator.
    if (Layouts == nullptr || Which >= Copies.size() || Choice >= Copies[Which].Choices.size()) {
      Error("%s: the script chose layout (%zu, %zu), which the dialog does not offer", DialogOpName(Calls_[Index].Op), Which,
            Choice);
    } else {
      // Read again from the driver's array, because the callback takes the driver's own Id pointer
      // and the copy holds just the GUID's value.
      LayoutSelector Selector;
      std::memcpy(&Selector, Layouts[Which], sizeof(Selector));
      if (Selector.OnChosen == nullptr)
        Error("%s: layout selector %zu has no callback", DialogOpName(Calls_[Index].Op), Which);
      else
        Calls_[Index].LayoutCallbackStatus = Selector.OnChosen(Selector.Choices[Choice]->Id);
    }
  }

  if (Key != nullptr) *Key = A.Key;
  EFI_STATUS Status = A.Status;
  // Otherwise *Text and *Length keep what the driver put there.
  if (Status == EFI_SUCCESS && A.GiveText) {
    if (Length == nullptr || Text == nullptr) {
      Error("%s: a null Length or Text", DialogOpName(Calls_[Index].Op));
      Status = EFI_INVALID_PARAMETER;
    } else {
      std::u16string Typed = A.CutAtLimit ? A.Text.substr(0, MaxLength) : A.Text;
      const size_t Bytes = (Typed.size() + (A.Terminated ? 1 : 0)) * sizeof(CHAR16);
      // An unterminated answer without characters needs 0 bytes; one is requested instead, and the
      // record still says 0.
      auto *Block = static_cast<CHAR16 *>(AllocatePool(Bytes == 0 ? 1 : Bytes));
      if (Block == nullptr) {
        Status = EFI_OUT_OF_RESOURCES;
      } else {
        // c_str() supplies the terminating zero just past size(), which Bytes covers when
        // Terminated is set.
        std::memcpy(Block, Typed.c_str(), Bytes);
        *Text = Block;
        *Length = A.ReportedLength.value_or(static_cast<UINT16>(Typed.size()));
        // The driver owns the block from here on; the record only notes where it was and how
        // large.
        Calls_[Index].TextBlock = Block;
        Calls_[Index].TextBlockBytes = Bytes;
      }
    }
  }
  return Calls_[Index].Status = Status;
}

}  // namespace host

// DialogService: each dialog is drawn on the graphics screen (DialogScreen.h)
// and written on the text console. The console shows its title as
// "== <title> ==", its lines as they are, then its input line; tests wait for
// these texts before typing. A "RESULT ref.DialogService.<Op> phase=shown"
// line goes out when a dialog starts waiting for keys and a "phase=done" line
// with the outcome when it ends (lengths only, never the typed text).
#include "contracts/DialogService.h"
#include "platform/qemu/reference/DialogScreen.h"
#include "platform/qemu/reference/Layouts.h"
#include "platform/qemu/reference/ReferencePlatform.h"
#include "platform/qemu/reference/ScreenReport.h"
#include "platform/qemu/report/RefReport.h"
#include "support/Globals.h"
#include "support/Memory.h"
#include "support/Pool.h"

namespace {

// Cycles the layout choices of the first selector that has any.
constexpr UINT16 kLayoutKey = 0x0E;  // SCAN_F4
constexpr CHAR16 kDelete = 0x7F;     // what some terminals send for Backspace

// The list ends at its first null pointer; a null list counts as empty.
UINTN CountLines(DialogLine **Lines) {
  UINTN Count = 0;
  while (Lines != nullptr && Lines[Count] != nullptr) ++Count;
  return Count;
}

// Writes the dialog's head to the text consoles. The picture itself cannot appear there, so its
// size is reported and a marker stands in its place.
VOID DrawHeader(CHAR16 *Title, DialogImage *Image, DialogLine **Lines) {
  ConsoleAscii("\r\n== ");
  ConsoleText(Title);
  ConsoleAscii(" ==\r\n");
  // Width and height occupy bytes 18 to 25 of the BMP data, so 26 bytes must be present before
  // they are read.
  if (Image != nullptr && Image->Data != nullptr && Image->Size >= 26) {
    const UINT8 *Bmp = static_cast<const UINT8 *>(Image->Data);
    // The fields are little-endian: 40 01 00 00 is 0x140, or 320. The top byte is widened first so
    // that its shift does not reach the sign bit of an int.
    UINT32 Width = Bmp[18] | Bmp[19] << 8 | Bmp[20] << 16 | (UINT32)Bmp[21] << 24;
    UINT32 Height = Bmp[22] | Bmp[23] << 8 | Bmp[24] << 16 | (UINT32)Bmp[25] << 24;
    RefReport("DialogService.Picture").Unsigned("width", Width).Unsigned("height", Height).Unsigned("size", Image->Size).Send();
    ConsoleAscii("[picture]\r\n");
  }
  for (UINTN I = 0; Lines != nullptr && Lines[I] != nullptr; ++I) {
    // A line without text still takes up a row.
    if (Lines[I]->Text != nullptr) ConsoleText(Lines[I]->Text);
    ConsoleAscii("\r\n");
  }
}

// The title, picture and lines of a dialog on the graphics screen.
VOID ViewHeader(DialogView *View, CHAR16 *Title, DialogImage *Image, DialogLine **Lines) {
  // AddViewLine and its siblings append to the view, so it has to be emptied before anything is
  // added.
  ClearView(View);
  View->Title = Title;
  View->Picture = Image;
  for (UINTN I = 0; Lines != nullptr && Lines[I] != nullptr; ++I) AddViewLine(View, Lines[I]->Text);
}

// The scan codes that may end an entry, copied from the caller's list. Count never exceeds 8;
// later entries of a longer list are ignored.
struct HotKeys {
  UINT32 Codes[8];
  UINTN  Count;
};

VOID CollectHotKeys(LIST_ENTRY *Head, HotKeys *Keys) {
  Keys->Count = 0;
  if (Head == nullptr) return;
  // The list is circular and ends on returning to Head. The null test also ends it for a head
  // whose links were never set.
  for (LIST_ENTRY *Link = Head->ForwardLink; Link != nullptr && Link != Head && Keys->Count < 8;
       Link = Link->ForwardLink) {
    // The cast takes the link's address for the entry's, so the link must stay the first member of
    // HotKeyEntry.
    Keys->Codes[Keys->Count++] = reinterpret_cast<HotKeyEntry *>(Link)->ScanCode;
  }
}

// Scan code 0 belongs to keys that deliver a character, so it never matches, even if the list
// holds a 0.
BOOLEAN IsHotKey(const HotKeys &Keys, UINT16 ScanCode) {
  for (UINTN I = 0; I < Keys.Count; ++I)
    if (ScanCode != 0 && Keys.Codes[I] == ScanCode) return TRUE;
  return FALSE;
}

// While Selector is set, Count is at least 1 and Current is below Count; the functions below index
// Choices without further checks.
struct LayoutState {
  LayoutSelector *Selector;  // null: no layout choice in this dialog
  UINTN           Count;
  UINTN           Current;
};

VOID FindSelector(LayoutSelector **Layouts, LayoutState *State) {
  State->Selector = nullptr;
  State->Count = 0;
  State->Current = 0;
  for (UINTN I = 0; Layouts != nullptr && Layouts[I] != nullptr; ++I) {
    LayoutSelector *Selector = Layouts[I];
    UINTN Count = 0;
    while (Selector->Choices != nullptr && Selector->Choices[Count] != nullptr) ++Count;
    // A selector without choices is passed over, so that F4 always has something to step through.
    if (Count == 0) continue;
    State->Selector = Selector;
    State->Count = Count;
    // A preset beyond the list falls back to the first choice: with three choices, 5 becomes 0.
    State->Current = Selector->Selected < Count ? Selector->Selected : 0;
    return;
  }
}

VOID DrawLayout(const LayoutState &State) {
  if (State.Selector == nullptr) return;
  ConsoleAscii("[");
  ConsoleText(State.Selector->Label != nullptr ? State.Selector->Label : u"Keyboard Layout");
  ConsoleAscii(": ");
  ConsoleText(State.Selector->Choices[State.Current]->Name);
  ConsoleAscii("] (F4: next layout)\r\n");
}

const CHAR16 *LayoutName(const LayoutState &State) {
  return State.Selector != nullptr ? State.Selector->Choices[State.Current]->Name : nullptr;
}

// Needs a State with a selector, since Count is the divisor. With three choices the position runs
// 0, 1, 2 and back to 0.
VOID NextLayout(LayoutState *State) {
  State->Current = (State->Current + 1) % State->Count;
  LayoutChoice *Choice = State->Selector->Choices[State->Current];
  // Stands in the report when there is no callback or the choice has no Id. The status is only
  // reported; the position moves on whatever it is.
  EFI_STATUS Status = EFI_UNSUPPORTED;
  if (State->Selector->OnChosen != nullptr && Choice->Id != nullptr) Status = State->Selector->OnChosen(Choice->Id);
  RefReport("DialogService.LayoutChosen")
      .Unsigned("position", State->Current)
      .Text16("name", Choice->Name)
      .Status("status", Status)
      .Send();
}

// The console's prompt again after a layout change.
VOID WriteLayoutPrompt(const LayoutState &State) {
  // Starts a new row, as the console cannot rewrite the old prompt. The caller then repeats the
  // marks for what is already typed.
  ConsoleAscii("\r\n");
  DrawLayout(State);
  ConsoleAscii("Password: ");
}

// The password entry shared by slots 5, 9, 12 and 13.
EFI_STATUS ReadEntry(const CHAR8 *Name, CHAR16 *Title, DialogImage *Image, DialogLine **Lines, LIST_ENTRY *HotKeyList,
                     EFI_INPUT_KEY *Key, BOOLEAN Masked, UINT16 MaxLength, LayoutSelector **Layouts,
                     UINT16 *Length, CHAR16 **Text) {
  // Only the two outputs are required, and they are written on success alone. A null HotKeyList,
  // Layouts or Key just leaves that part out.
  if (Length == nullptr || Text == nullptr) return EFI_INVALID_PARAMETER;
  HotKeys Keys;
  CollectHotKeys(HotKeyList, &Keys);
  LayoutState Layout;
  FindSelector(Layouts, &Layout);

  DialogView View;
  ViewHeader(&View, Title, Image, Lines);
  View.Entry = TRUE;
  View.LayoutLabel = Layout.Selector != nullptr && Layout.Selector->Label != nullptr ? Layout.Selector->Label : u"Keyboard Layout";
  View.LayoutName = LayoutName(Layout);
  AddViewKey(&View, u"Enter");
  AddViewKey(&View, u"Esc");
  for (UINTN I = 0; I < Keys.Count; ++I) AddViewKey(&View, FunctionKeyLabel(Keys.Codes[I]));
  // Drawn before the console text goes out, so whoever waits for that text finds the screen ready.
  // The outcome is kept and reported after the "shown" line.
  const ScreenDrawn Drawn = DrawDialogScreen(View);

  DrawHeader(Title, Image, Lines);
  DrawLayout(Layout);
  if (Keys.Count > 0) {
    ConsoleAscii("[hot keys:");
    for (UINTN I = 0; I < Keys.Count; ++I) {
      CHAR8 Label[8] = {' ', 'F', 0, 0, 0};
      // Scan codes 0x0B to 0x14 are F1 to F10: 0x0E gives 0x0E - 0x0B + 1 = 4 and the label " F4",
      // while 0x14 gives " F10".
      UINT32 Number = Keys.Codes[I] >= 0x0B && Keys.Codes[I] <= 0x14 ? Keys.Codes[I] - 0x0B + 1 : 0;
      if (Number >= 10) {
        Label[2] = '1';
        Label[3] = static_cast<CHAR8>('0' + Number - 10);
      } else {
        Label[2] = static_cast<CHAR8>('0' + Number);
      }
      ConsoleAscii(Label);
    }
    ConsoleAscii("]\r\n");
  }
  ConsoleAscii("Password: ");

  RefReport Shown(Name);
  Shown.Text("phase", "shown").Text16("title", Title).Unsigned("lines", CountLines(Lines)).Unsigned("max", MaxLength);
  Shown.Unsigned("hotkeys", Keys.Count);
  for (UINTN I = 0; I < Keys.Count; ++I) Shown.Hex("hotkey", Keys.Codes[I]);
  Shown.Unsigned("layouts", Layout.Count);
  if (Layout.Selector != nullptr) Shown.Unsigned("layout", Layout.Current);
  Shown.Send();
  ReportScreenDrawn("DialogService", Drawn);

  // One character more than may be typed: the zeroed buffer then always ends in a terminator. A
  // MaxLength of 32 takes 66 bytes, and the same size is needed again for the wipe.
  UINTN Bytes = (static_cast<UINTN>(MaxLength) + 1) * sizeof(CHAR16);
  CHAR16 *Entry = static_cast<CHAR16 *>(PoolAllocateZeroed(Bytes));
  if (Entry == nullptr) return EFI_OUT_OF_RESOURCES;
  UINT16 Used = 0;
  EFI_INPUT_KEY Pressed = {0, 0};
  EFI_STATUS Status;
  for (;;) {
    // Without a key this ends in EFI_TIMEOUT, which closes the dialog like any other error.
    Status = WaitForKey(&Pressed);
    if (EFI_ERROR(Status)) break;
    if (Pressed.ScanCode == SCAN_ESC) {
      Status = EFI_ABORTED;
      break;
    }
    // A hot key ends the entry with success and keeps what was typed; the caller tells it from
    // Enter by the scan code in Key. Tested before the layout key, so an F4 in the caller's list
    // is a hot key and changes no layout.
    if (Pressed.UnicodeChar == 0 && IsHotKey(Keys, Pressed.ScanCode)) break;
    if (Pressed.UnicodeChar == 0 && Pressed.ScanCode == kLayoutKey && Layout.Selector != nullptr) {
      NextLayout(&Layout);
      View.LayoutName = LayoutName(Layout);
      (VOID) DrawDialogScreen(View);
      WriteLayoutPrompt(Layout);
      // One mark for each character typed so far. Unmasked text comes back as "?" too, and the
      // characters already entered are not translated again.
      for (UINT16 I = 0; I < Used; ++I) ConsoleAscii(Masked ? "*" : "?");
      continue;
    }
    if (Pressed.UnicodeChar == CHAR_CARRIAGE_RETURN || Pressed.UnicodeChar == CHAR_LINEFEED) {
      // Both forms of Enter reach the caller as a carriage return with scan code 0.
      Pressed.UnicodeChar = CHAR_CARRIAGE_RETURN;
      Pressed.ScanCode = 0;
      break;
    }
    if (Pressed.UnicodeChar == CHAR_BACKSPACE || Pressed.UnicodeChar == kDelete) {
      // With nothing typed the key does nothing; otherwise the console would rub out its own
      // prompt.
      if (Used > 0) {
        // Clearing the element removes the character from memory and keeps the shorter text
        // terminated.
        Entry[--Used] = 0;
        View.EntryLength = Used;
        (VOID) DrawDialogScreen(View);
        // Steps back, overwrites the mark with a blank and steps back again.
        ConsoleAscii("\b \b");
      }
      continue;
    }
    // Leaves out control characters and keys without a character. Once MaxLength is reached,
    // further characters are dropped without a sign.
    if (Pressed.UnicodeChar >= 0x20 && Used < MaxLength) {
      // The layout is asked for at each key, so a change made with F4 applies from the next
      // character on.
      CHAR16 Typed = TranslateForLayout(ActiveKeyboardLayout(), Pressed.UnicodeChar);
      Entry[Used++] = Typed;
      // The view is given only the length, never the characters.
      View.EntryLength = Used;
      (VOID) DrawDialogScreen(View);
      if (Masked) {
        ConsoleAscii("*");
      } else {
        CHAR16 Echo[2] = {Typed, 0};
        ConsoleText(Echo);
      }
    }
  }
  ConsoleAscii("\r\n");
  // Also filled in when the entry was cancelled or failed.
  if (Key != nullptr) *Key = Pressed;
  RefReport Done(Name);
  Done.Text("phase", "done").Status("status", Status);
  if (Status == EFI_SUCCESS) {
    // The length and the closing key are reported, but no typed character. For Enter that is scan
    // 0 and char 0x0D, for a hot key its scan code and char 0.
    Done.Unsigned("length", Used).Hex("scan", Pressed.ScanCode).Hex("char", Pressed.ScanCode == 0 ? Pressed.UnicodeChar : 0);
  }
  Done.Send();
  if (EFI_ERROR(Status)) {
    // An abandoned entry may hold most of a password, so the whole buffer is wiped before it is
    // freed.
    PoolWipeAndFree(&Entry, Bytes);
    return Status;
  }
  *Length = Used;
  *Text = Entry;
  // The buffer now belongs to the caller, who has to wipe and free it. It is MaxLength + 1
  // characters large, however few *Length counts.
  return EFI_SUCCESS;
}

// A message needs no answer: it is drawn as an alert without key caps (the
// lock-out's "System Locked" is its use).
EFI_STATUS EFIAPI ShowMessage(CHAR16 *Title, DialogImage *Image, DialogLine **Lines, BOOLEAN Flag) {
  DialogView View;
  ViewHeader(&View, Title, Image, Lines);
  View.Style = DialogStyle::Alert;
  const ScreenDrawn Drawn = DrawDialogScreen(View);
  DrawHeader(Title, Image, Lines);
  RefReport("DialogService.ShowMessage").Text16("title", Title).Unsigned("lines", CountLines(Lines)).Send();
  ReportScreenDrawn("DialogService", Drawn);
  // The function returns after these reports without reading a key, so the message stays up until
  // something else is drawn.
  for (UINTN I = 0; Lines != nullptr && Lines[I] != nullptr; ++I) {
    RefReport("DialogService.ShowMessage.Line").Unsigned("n", I).Text16("text", Lines[I]->Text).Send();
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ReadPassword(CHAR16 *Title, DialogImage *Image, DialogLine **Lines, BOOLEAN Flag, UINT16 MaxLength,
                               UINT16 *Length, CHAR16 **Text) {
  // Flag decides whether the echo is masked. Without hot keys and layouts Enter is the only
  // successful end, and F4 is ignored.
  return ReadEntry("DialogService.ReadPassword", Title, Image, Lines, nullptr, nullptr, Flag, MaxLength, nullptr,
                   Length, Text);
}

EFI_STATUS EFIAPI ReadPasswordWithLayouts(CHAR16 *Title, DialogImage *Image, DialogLine **Lines, BOOLEAN Flag,
                                          UINT16 MaxLength, LayoutSelector **Layouts, UINT16 *Length, CHAR16 **Text) {
  // Without hot keys success always means Enter, so no key is handed back.
  return ReadEntry("DialogService.ReadPasswordWithLayouts", Title, Image, Lines, nullptr, nullptr, Flag, MaxLength,
                   Layouts, Length, Text);
}

EFI_STATUS EFIAPI ReadPasswordWithKeys(CHAR16 *Title, DialogImage *Image, DialogLine **Lines, LIST_ENTRY *HotKeyList,
                                       EFI_INPUT_KEY *Key, BOOLEAN Flag, UINT16 MaxLength, UINT16 *Length,
                                       CHAR16 **Text) {
  // Key is how the caller learns whether Enter or one of its hot keys ended the entry.
  return ReadEntry("DialogService.ReadPasswordWithKeys", Title, Image, Lines, HotKeyList, Key, Flag, MaxLength,
                   nullptr, Length, Text);
}

EFI_STATUS EFIAPI ReadPasswordWithKeysAndLayouts(CHAR16 *Title, DialogImage *Image, DialogLine **Lines,
                                                 LIST_ENTRY *HotKeyList, EFI_INPUT_KEY *Key, BOOLEAN Flag,
                                                 UINT16 MaxLength, LayoutSelector **Layouts, UINT16 *Length,
                                                 CHAR16 **Text) {
  return ReadEntry("DialogService.ReadPasswordWithKeysAndLayouts", Title, Image, Lines, HotKeyList, Key, Flag,
                   MaxLength, Layouts, Length, Text);
}

// Indices count from 0 and the numbers shown from 1, matching the digit keys: index 11 prints as
// "12) ".
VOID DrawItem(DialogItem **Items, UINTN Index, const CHAR8 *Prefix) {
  CHAR8 Number[8] = {0};
  UINTN Shown = Index + 1;
  UINTN N = 0;
  if (Shown >= 10) Number[N++] = static_cast<CHAR8>('0' + Shown / 10);
  Number[N++] = static_cast<CHAR8>('0' + Shown % 10);
  Number[N++] = ')';
  Number[N++] = ' ';
  ConsoleAscii(Prefix);
  ConsoleAscii(Number);
  ConsoleText(Items[Index]->Text);
  ConsoleAscii("\r\n");
}

// Up/Down move the choice, Home/End go to the first/last item, a digit 1-9
// picks that item, Enter confirms, Escape cancels (EFI_ABORTED).
EFI_STATUS EFIAPI SelectItem(CHAR16 *Title, DialogImage *Image, DialogLine **Lines, DialogItem **Items, UINTN Arg5,
                             BOOLEAN Arg6, BOOLEAN Arg7, UINT16 Arg8, UINTN *Selected, BOOLEAN Arg10, BOOLEAN Arg11,
                             BOOLEAN Arg12) {
  if (Items == nullptr || Selected == nullptr) return EFI_INVALID_PARAMETER;
  UINTN Count = 0;
  while (Items[Count] != nullptr) ++Count;
  if (Count == 0) return EFI_INVALID_PARAMETER;
  // *Selected is input as well as output: it names the item highlighted first, and a value outside
  // the list means item 0.
  UINTN Current = *Selected < Count ? *Selected : 0;
  DialogView View;
  ViewHeader(&View, Title, Image, Lines);
  for (UINTN I = 0; I < Count; ++I) AddViewItem(&View, Items[I]->Text);
  View.Highlighted = Current;
  // The message boxes built on this list pass TRUE last: their items are
  // its buttons.
  View.ItemButtons = Arg12;
  // A single item leaves nothing to move to, so the arrow keys are not offered.
  if (Count > 1) {
    AddViewKey(&View, kKeyUp);
    AddViewKey(&View, kKeyDown);
  }
  AddViewKey(&View, u"Enter");
  AddViewKey(&View, u"Esc");
  const ScreenDrawn Drawn = DrawDialogScreen(View);
  DrawHeader(Title, Image, Lines);
  for (UINTN I = 0; I < Count; ++I) DrawItem(Items, I, I == Current ? "> " : "  ");
  ConsoleAscii("Select (Up/Down or digit, Enter): ");
  RefReport Shown("DialogService.SelectItem");
  Shown.Text("phase", "shown").Text16("title", Title).Unsigned("lines", CountLines(Lines)).Unsigned("items", Count);
  Shown.Unsigned("current", Current).Boolean("picture", Image != nullptr ? TRUE : FALSE).Send();
  for (UINTN I = 0; Lines != nullptr && Lines[I] != nullptr; ++I) {
    RefReport("DialogService.SelectItem.Line").Unsigned("n", I).Text16("text", Lines[I]->Text).Send();
  }
  for (UINTN I = 0; I < Count; ++I) RefReport("DialogService.SelectItem.Item").Unsigned("n", I).Text16("text", Items[I]->Text).Send();
  ReportScreenDrawn("DialogService", Drawn);

  EFI_STATUS Status;
  for (;;) {
    EFI_INPUT_KEY Key;
    Status = WaitForKey(&Key);
    if (EFI_ERROR(Status)) break;
    if (Key.ScanCode == SCAN_ESC) {
      Status = EFI_ABORTED;
      break;
    }
    if (Key.UnicodeChar == CHAR_CARRIAGE_RETURN || Key.UnicodeChar == CHAR_LINEFEED) break;
    // The keys only propose a position. Comparing it with Current afterwards avoids a redraw for
    // keys that change nothing.
    UINTN Next = Current;
    // Up and Down stop at the ends of the list and do not wrap around.
    if (Key.ScanCode == SCAN_UP && Current > 0) Next = Current - 1;
    if (Key.ScanCode == SCAN_DOWN && Current + 1 < Count) Next = Current + 1;
    if (Key.ScanCode == SCAN_HOME) Next = 0;
    if (Key.ScanCode == SCAN_END) Next = Count - 1;
    // "3" stands for index 2 and is accepted only if there are at least three items. It moves the
    // highlight; Enter is still needed.
    if (Key.UnicodeChar >= u'1' && Key.UnicodeChar <= u'9' && static_cast<UINTN>(Key.UnicodeChar - u'1') < Count) {
      Next = Key.UnicodeChar - u'1';
    }
    if (Next != Current) {
      Current = Next;
      View.Highlighted = Current;
      (VOID) DrawDialogScreen(View);
      ConsoleAscii("\r\n");
      // The console cannot redraw its list, so the new choice is added as a line of its own.
      DrawItem(Items, Current, "Selected: ");
    }
  }
  ConsoleAscii("\r\n");
  // After Escape, a timeout or an input error the caller's value stays as it was.
  if (Status == EFI_SUCCESS) *Selected = Current;
  RefReport Done("DialogService.SelectItem");
  Done.Text("phase", "done").Status("status", Status);
  if (Status == EFI_SUCCESS) Done.Unsigned("selected", Current);
  Done.Send();
  return Status;
}

// Slots 2-4, 6-8 and 10 are never called; they report and refuse.
EFI_STATUS EFIAPI UnexpectedSlot() {
  // Takes no parameters, since the argument lists of these slots are not used here.
  RefReport("DialogService.UnexpectedSlot").Send();
  return EFI_UNSUPPORTED;
}

// The initialisers follow the slot order: 1, 5, 9, 11, 12 and 13 are real, and
// InstallDialogService fills the null ones.
DialogService gDialogService = {
    ShowMessage, nullptr, nullptr, nullptr, ReadPassword, nullptr, nullptr, nullptr,
    ReadPasswordWithLayouts, nullptr, SelectItem, ReadPasswordWithKeys, ReadPasswordWithKeysAndLayouts,
};

}  // namespace

EFI_STATUS InstallDialogService() {
  VOID **Unused[] = {&gDialogService.Slot2, &gDialogService.Slot3, &gDialogService.Slot4, &gDialogService.Slot6,
                     &gDialogService.Slot7, &gDialogService.Slot8, &gDialogService.Slot10};
  // Done before the protocol is installed, so nobody who finds the service can call through a null
  // slot.
  for (VOID **Slot : Unused) *Slot = reinterpret_cast<VOID *>(UnexpectedSlot);
  // A null handle makes the firmware create a new one for the protocol. The table is handed over
  // by address, so it must have static storage.
  EFI_HANDLE Handle = nullptr;
  return gBS->InstallProtocolInterface(&Handle, &DialogServiceGuid, EFI_NATIVE_INTERFACE, &gDialogService);
}

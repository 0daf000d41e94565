// The look of every dialog of the reference platform on the graphics screen:
// a framed box centred on a cleared screen, with a title bar, the picture,
// the lines, the entry field with its cursor, the keyboard-layout selector,
// a list with its highlighted item and a bar of key caps at the bottom. The
// dialog components fill a DialogView and draw it after every change; the
// serial console keeps their text lines.
#pragma once

#include "contracts/DialogService.h"
#include "platform/qemu/reference/Canvas.h"

inline constexpr UINTN kViewLines = 12;
inline constexpr UINTN kViewItems = 12;
inline constexpr UINTN kViewKeys = 8;

enum class DialogStyle { Normal, Alert };

struct DialogView {
  DialogStyle        Style;
  const CHAR16      *Title;                // may be null
  const DialogImage *Picture;              // null, or a BMP file (unreadable ones are left out)
  const CHAR16      *Lines[kViewLines];    // null entries are empty lines
  UINTN              LineCount;
  BOOLEAN            Entry;                // an entry field ...
  UINTN              EntryLength;          // ... showing this many mask characters
  const CHAR16      *LayoutLabel;          // the layout selector, when LayoutName is not null
  const CHAR16      *LayoutName;
  const CHAR16      *Items[kViewItems];    // a list (null entries are items without text)
  UINTN              ItemCount;
  UINTN              Highlighted;          // position of the highlighted item
  BOOLEAN            ItemButtons;          // the items as a row of buttons (a message box)
  const CHAR16      *Keys[kViewKeys];      // key caps of the bar at the bottom
  UINTN              KeyCount;
};

// A view with nothing in it.
VOID ClearView(DialogView *View);
VOID AddViewLine(DialogView *View, const CHAR16 *Text);  // lines past kViewLines are dropped
VOID AddViewItem(DialogView *View, const CHAR16 *Text);  // items past kViewItems are dropped
VOID AddViewKey(DialogView *View, const CHAR16 *Key);    // keys past kViewKeys are dropped

// The label of a function key's scan code (F1 ... F12), null for others.
const CHAR16 *FunctionKeyLabel(UINT32 ScanCode);

// What drawing a screen came to.
struct ScreenDrawn {
  EFI_STATUS Shown;    // the Blt's status; EFI_NOT_STARTED without graphics
  BOOLEAN    Picture;  // the picture was readable and drawn
  UINT32     PictureWidth;
  UINT32     PictureHeight;
  TextTally  Text;
};

// Draws View centred on a cleared screen and shows it.
ScreenDrawn DrawDialogScreen(const DialogView &View);

// Key caps of the list dialogs' arrow keys.
inline constexpr const CHAR16 *kKeyUp = u"\u2191";
inline constexpr const CHAR16 *kKeyDown = u"\u2193";

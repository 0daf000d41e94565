/*
 * Turns a filled DialogView into one finished screen. DrawDialogScreen first measures the parts to
 * find the box's width and height, caps both to the screen, then paints from back to front and
 * shows the canvas once at the end. The measuring helpers repeat the arithmetic of the drawing
 * helpers, so a changed gap or size has to change in both. The view holds only pointers to its
 * strings, which therefore have to stay valid until the drawing returns.
 */
#include "platform/qemu/reference/DialogScreen.h"

namespace {

// Colours.
constexpr Pixel kScreenTop = Rgb(0x0E2A47);
constexpr Pixel kScreenBottom = Rgb(0x04101E);
constexpr Pixel kShadow = Rgb(0x020A14);
constexpr Pixel kBody = Rgb(0xE9EDF2);
constexpr Pixel kBorder = Rgb(0x5D6B7A);
constexpr Pixel kTitleTop = Rgb(0x2F6DB5);
constexpr Pixel kTitleBottom = Rgb(0x1D4F8C);
constexpr Pixel kAlertTop = Rgb(0xC0392B);
constexpr Pixel kAlertBottom = Rgb(0x8E2418);
constexpr Pixel kTitleText = Rgb(0xFFFFFF);
constexpr Pixel kText = Rgb(0x1B232C);
constexpr Pixel kFaint = Rgb(0x4A5663);
constexpr Pixel kField = Rgb(0xFFFFFF);
constexpr Pixel kFieldBorder = Rgb(0x6F7E8E);
constexpr Pixel kFieldShade = Rgb(0xC9D1DA);
constexpr Pixel kCursor = Rgb(0x1D4F8C);
constexpr Pixel kHighlight = Rgb(0x245A9C);
constexpr Pixel kHighlightText = Rgb(0xFFFFFF);
constexpr Pixel kListBackground = Rgb(0xFFFFFF);
constexpr Pixel kBar = Rgb(0xD9DFE6);
constexpr Pixel kSeparator = Rgb(0xB4BFCB);
constexpr Pixel kCap = Rgb(0xFBFCFD);
constexpr Pixel kCapBorder = Rgb(0x7D8A98);
constexpr Pixel kCapShade = Rgb(0xAEB8C3);

// Measures (pixels).
constexpr INTN kMinimumWidth = 480;
constexpr INTN kScreenMargin = 24;
constexpr INTN kPadding = 28;
constexpr INTN kTitleHeight = 34;
constexpr INTN kLineHeight = 22;
constexpr INTN kGap = 14;
constexpr INTN kFieldWidth = 300;
constexpr INTN kFieldHeight = 30;
constexpr INTN kLayoutHeight = 26;
constexpr INTN kItemHeight = 26;
constexpr INTN kBarHeight = 44;
constexpr INTN kCapHeight = 24;
constexpr INTN kCapPadding = 9;
constexpr INTN kCapGap = 10;
constexpr INTN kShadowOffset = 8;
constexpr UINTN kMaskCharacters = 32;  // the most the field shows

constexpr const CHAR16 *kFunctionKeys[] = {u"F1", u"F2", u"F3", u"F4",  u"F5",  u"F6",
                                           u"F7", u"F8", u"F9", u"F10", u"F11", u"F12"};
constexpr UINT32 kScanF1 = 0x0B;
constexpr UINT32 kScanF10 = 0x14;
constexpr UINT32 kScanF11 = 0x15;
constexpr UINT32 kScanF12 = 0x16;

INTN Larger(INTN A, INTN B) { return A > B ? A : B; }

// Measures without drawing. The signed result lets callers subtract and centre without unsigned
// wrap-around.
INTN TextWidth(Canvas &Screen, const CHAR16 *Text) {
  UINTN Width = 0;
  Screen.Measure(Text, &Width, nullptr);
  return static_cast<INTN>(Width);
}

// A key cap: the key's name in a small raised box. Returns its width.
INTN DrawCap(Canvas &Screen, INTN X, INTN Y, const CHAR16 *Key) {
  const INTN Width = TextWidth(Screen, Key) + 2 * kCapPadding;
  // The shade lies below the cap's own rectangle, so a cap takes 26 rows in all, two more than
  // kCapHeight.
  Screen.Fill({X + 1, Y + kCapHeight, Width - 2, 2}, kCapShade);
  Screen.Fill({X, Y, Width, kCapHeight}, kCap);
  Screen.Frame({X, Y, Width, kCapHeight}, kCapBorder);
  Screen.Text({X, Y, Width, kCapHeight}, Key, kText, Align::Centre);
  return Width;
}

// Has to add up what DrawCap returns and its caller advances, or the row would sit off centre. A
// gap counts only between caps: texts 16 and 24 pixels wide give 34 + 42 + 10 = 86.
INTN CapsWidth(Canvas &Screen, const DialogView &View) {
  INTN Width = 0;
  for (UINTN I = 0; I < View.KeyCount; ++I) Width += TextWidth(Screen, View.Keys[I]) + 2 * kCapPadding + (I > 0 ? kCapGap : 0);
  return Width;
}

// The layout selector: "<label>:  < name >" with the F4 cap after it.
constexpr const CHAR16 *kLayoutKey = u"F4";
constexpr INTN kArrowSize = 11;
// Fixed, so the arrows and the key cap stay in place when another layout name is chosen.
constexpr INTN kLayoutNameWidth = 150;
constexpr INTN kLabelGap = 22;  // the colon and a space

// Zero without a layout name, which leaves the box's width alone. Otherwise the sum matches the
// steps of X in DrawLayout: the cap starts 220 pixels after the label's end, there as 22 + 19 +
// 158 + 21, here as 22 + 150 + 38 + 10.
INTN LayoutWidth(Canvas &Screen, const DialogView &View) {
  if (View.LayoutName == nullptr) return 0;
  return TextWidth(Screen, View.LayoutLabel) + kLabelGap + kLayoutNameWidth + 2 * (kArrowSize + 8) + kCapGap +
         TextWidth(Screen, kLayoutKey) + 2 * kCapPadding;
}

VOID DrawLayout(Canvas &Screen, const DialogView &View, const Rect &Row) {
  const INTN Width = LayoutWidth(Screen, View);
  INTN X = Row.X + (Row.Width - Width) / 2;
  const INTN Label = TextWidth(Screen, View.LayoutLabel);
  if (View.LayoutLabel != nullptr) {
    Screen.Text({X, Row.Y, Label, Row.Height}, View.LayoutLabel, kFaint, Align::Left);
    Screen.Text({X + Label, Row.Y, 8, Row.Height}, u":", kFaint, Align::Left);
  }
  X += Label + kLabelGap;
  // Centred by integer division: an 11-pixel arrow in a 26-pixel row starts 7 pixels down and
  // leaves 8 below.
  const INTN ArrowY = Row.Y + (Row.Height - kArrowSize) / 2;
  Screen.Arrow(X, ArrowY, kArrowSize, TRUE, kHighlight);
  X += kArrowSize + 8;
  Screen.Fill({X, Row.Y, kLayoutNameWidth, Row.Height}, kField);
  Screen.Frame({X, Row.Y, kLayoutNameWidth, Row.Height}, kFieldBorder);
  Screen.Text({X, Row.Y, kLayoutNameWidth, Row.Height}, View.LayoutName, kText, Align::Centre);
  X += kLayoutNameWidth + 8;
  Screen.Arrow(X, ArrowY, kArrowSize, FALSE, kHighlight);
  X += kArrowSize + kCapGap;
  DrawCap(Screen, X, Row.Y + (Row.Height - kCapHeight) / 2, kLayoutKey);
}

// Works from the entry's length alone; the typed characters are not part of the view.
VOID DrawEntry(Canvas &Screen, const DialogView &View, const Rect &Field) {
  Screen.Fill(Field, kField);
  Screen.Fill({Field.X + 1, Field.Y + 1, Field.Width - 2, 2}, kFieldShade);
  Screen.Frame(Field, kFieldBorder);
  CHAR16 Mask[kMaskCharacters + 1];
  // Capped to fit Mask with its terminator: a length of 40 draws 32 asterisks, and the cursor then
  // stops moving.
  UINTN Count = View.EntryLength < kMaskCharacters ? View.EntryLength : kMaskCharacters;
  for (UINTN I = 0; I < Count; ++I) Mask[I] = u'*';
  Mask[Count] = 0;
  const INTN TextX = Field.X + 10;
  // The value Text returns places the cursor. An empty entry draws no text and puts the cursor 11
  // pixels inside the field.
  const INTN Drawn = Count > 0 ? static_cast<INTN>(Screen.Text({TextX, Field.Y + 2, Field.Width - 24, Field.Height - 2}, Mask, kText, Align::Left)) : 0;
  // The cursor: a bar after the last character.
  Screen.Fill({TextX + Drawn + 1, Field.Y + 6, 2, Field.Height - 12}, kCursor);
}

VOID DrawItems(Canvas &Screen, const DialogView &View, const Rect &List) {
  Screen.Fill(List, kListBackground);
  Screen.Frame(List, kFieldBorder);
  for (UINTN I = 0; I < View.ItemCount; ++I) {
    // Rows start 2 pixels inside the list so that the highlight does not cover its frame; this is
    // where the 4 extra pixels of ListHeight go. The third item starts 2 + 2 * 26 = 54 pixels
    // down.
    const Rect Row = {List.X + 2, List.Y + 2 + static_cast<INTN>(I) * kItemHeight, List.Width - 4, kItemHeight};
    // A Highlighted value at or past ItemCount matches no row, so nothing is highlighted.
    const BOOLEAN Selected = I == View.Highlighted ? TRUE : FALSE;
    if (Selected) Screen.Fill(Row, kHighlight);
    const CHAR16 *Text = View.Items[I] != nullptr ? View.Items[I] : u"";
    Screen.Text({Row.X + 14, Row.Y, Row.Width - 28, Row.Height}, Text, Selected ? kHighlightText : kText, Align::Left);
    if (Selected) Screen.Arrow(Row.X + Row.Width - 16, Row.Y + (kItemHeight - 9) / 2, 9, TRUE, kHighlightText);
  }
}

// The items of a message box: buttons in a row, the highlighted one filled.
constexpr INTN kButtonHeight = 30;
constexpr INTN kButtonMinimum = 96;
constexpr INTN kButtonGap = 18;

// Short captions share the minimum width: a 50-pixel text gives 96, a 70-pixel text gives 110.
INTN ButtonWidth(Canvas &Screen, const CHAR16 *Text) { return Larger(kButtonMinimum, TextWidth(Screen, Text) + 40); }

INTN ButtonsWidth(Canvas &Screen, const DialogView &View) {
  INTN Width = 0;
  for (UINTN I = 0; I < View.ItemCount; ++I) Width += ButtonWidth(Screen, View.Items[I]) + (I > 0 ? kButtonGap : 0);
  return Width;
}

VOID DrawButtons(Canvas &Screen, const DialogView &View, const Rect &Row) {
  // ButtonsWidth uses the same widths and gaps as the loop below, which keeps the row centred.
  INTN X = Row.X + (Row.Width - ButtonsWidth(Screen, View)) / 2;
  for (UINTN I = 0; I < View.ItemCount; ++I) {
    const INTN Width = ButtonWidth(Screen, View.Items[I]);
    const BOOLEAN Selected = I == View.Highlighted ? TRUE : FALSE;
    const Rect Button = {X, Row.Y, Width, kButtonHeight};
    // Two rows of shade under the button; DrawDialogScreen adds 2 to the row's height for them.
    Screen.Fill({X + 2, Row.Y + kButtonHeight, Width - 2, 2}, kCapShade);
    Screen.Fill(Button, Selected ? kHighlight : kCap);
    Screen.Frame(Button, Selected ? kTitleBottom : kCapBorder);
    if (Selected) Screen.Frame({X + 2, Row.Y + 2, Width - 4, kButtonHeight - 4}, kHighlightText);
    const CHAR16 *Text = View.Items[I] != nullptr ? View.Items[I] : u"";
    Screen.Text(Button, Text, Selected ? kHighlightText : kText, Align::Centre);
    X += Width + kButtonGap;
  }
}

}  // namespace

VOID ClearView(DialogView *View) {
  *View = {};
  View->Style = DialogStyle::Normal;
}

// A null Text is stored and counted too: it becomes an empty line that still takes its height.
VOID AddViewLine(DialogView *View, const CHAR16 *Text) {
  if (View->LineCount < kViewLines) View->Lines[View->LineCount++] = Text;
}

VOID AddViewItem(DialogView *View, const CHAR16 *Text) {
  if (View->ItemCount < kViewItems) View->Items[View->ItemCount++] = Text;
}

// Unlike lines and items, a null key is skipped, so the result of FunctionKeyLabel can be passed
// in unchecked.
VOID AddViewKey(DialogView *View, const CHAR16 *Key) {
  if (Key != nullptr && View->KeyCount < kViewKeys) View->Keys[View->KeyCount++] = Key;
}

// F1 to F10 index the table by their distance from kScanF1: 0x0F - 0x0B = 4 gives "F5".
const CHAR16 *FunctionKeyLabel(UINT32 ScanCode) {
  if (ScanCode >= kScanF1 && ScanCode <= kScanF10) return kFunctionKeys[ScanCode - kScanF1];
  if (ScanCode == kScanF11) return kFunctionKeys[10];
  if (ScanCode == kScanF12) return kFunctionKeys[11];
  return nullptr;
}

ScreenDrawn DrawDialogScreen(const DialogView &View) {
  // This is the answer when the canvas did not open: nothing shown, no picture, no text counted.
  ScreenDrawn Drawn = {EFI_NOT_STARTED, FALSE, 0, 0, {0, 0, EFI_SUCCESS}};
  Canvas Screen;
  if (!Screen.IsOpen()) return Drawn;

  BmpPicture Picture;
  // An unreadable picture counts as none from here on, so it takes no room in the box either.
  const BOOLEAN HasPicture = View.Picture != nullptr && ReadBmpPicture(*View.Picture, &Picture) ? TRUE : FALSE;

  // The box's width: the widest of its parts.
  INTN Inner = kMinimumWidth - 2 * kPadding;
  // The title keeps a further kPadding free on both sides, on top of the box's own padding.
  Inner = Larger(Inner, TextWidth(Screen, View.Title) + 2 * kPadding);
  for (UINTN I = 0; I < View.LineCount; ++I) Inner = Larger(Inner, TextWidth(Screen, View.Lines[I]));
  if (View.ItemButtons) {
    Inner = Larger(Inner, ButtonsWidth(Screen, View));
  } else {
    // The 60 pixels cover the frame, the text's indent and the arrow, with 26 pixels left between
    // the longest text and the arrow.
    for (UINTN I = 0; I < View.ItemCount; ++I) Inner = Larger(Inner, TextWidth(Screen, View.Items[I]) + 60);
  }
  if (HasPicture) Inner = Larger(Inner, static_cast<INTN>(Picture.Width));
  if (View.Entry) Inner = Larger(Inner, kFieldWidth);
  Inner = Larger(Inner, LayoutWidth(Screen, View));
  Inner = Larger(Inner, CapsWidth(Screen, View));
  INTN Width = Inner + 2 * kPadding;
  // The cap may undercut the widest part, so Inner is worked out again from the final width. On an
  // 800-pixel screen the box gets at most 752 and Inner 696.
  if (Width > Screen.Width() - 2 * kScreenMargin) Width = Screen.Width() - 2 * kScreenMargin;
  Inner = Width - 2 * kPadding;

  // Its height: the parts from the top down.
  INTN Height = kTitleHeight + kGap + 6;
  if (HasPicture) Height += static_cast<INTN>(Picture.Height) + kGap;
  Height += static_cast<INTN>(View.LineCount) * kLineHeight;
  if (View.Entry) Height += kGap + kFieldHeight;
  if (View.LayoutName != nullptr) Height += kGap + kLayoutHeight;
  if (View.ItemCount > 0 && View.ItemButtons) Height += kGap + kButtonHeight + 2;
  if (View.ItemCount > 0 && !View.ItemButtons) Height += kGap + static_cast<INTN>(View.ItemCount) * kItemHeight + 4;
  Height += kGap + 6;
  if (View.KeyCount > 0) Height += kBarHeight;
  if (Height > Screen.Height() - 2 * kScreenMargin) Height = Screen.Height() - 2 * kScreenMargin;

  const INTN Left = (Screen.Width() - Width) / 2;
  const INTN Top = (Screen.Height() - Height) / 2;

  // The screen, the shadow, the box and its title bar.
  Screen.FillVertical({0, 0, Screen.Width(), Screen.Height()}, kScreenTop, kScreenBottom);
  Screen.Fill({Left + kShadowOffset, Top + kShadowOffset, Width, Height}, kShadow);
  Screen.Fill({Left, Top, Width, Height}, kBody);
  const BOOLEAN Alert = View.Style == DialogStyle::Alert ? TRUE : FALSE;
  Screen.FillVertical({Left, Top, Width, kTitleHeight}, Alert ? kAlertTop : kTitleTop, Alert ? kAlertBottom : kTitleBottom);
  Screen.Frame({Left, Top, Width, Height}, kBorder);
  if (View.Title != nullptr) Screen.Text({Left + kPadding, Top, Width - 2 * kPadding, kTitleHeight}, View.Title, kTitleText, Align::Centre);

  const INTN X = Left + kPadding;
  INTN Y = Top + kTitleHeight + kGap + 6;
  if (HasPicture) {
    Screen.Picture(Left + (Width - static_cast<INTN>(Picture.Width)) / 2, Y, Picture);
    Y += static_cast<INTN>(Picture.Height) + kGap;
    Drawn.Picture = TRUE;
    Drawn.PictureWidth = Picture.Width;
    Drawn.PictureHeight = Picture.Height;
  }
  // Y advances for null lines as well, in step with the height, which counts LineCount rows.
  for (UINTN I = 0; I < View.LineCount; ++I, Y += kLineHeight) {
    if (View.Lines[I] != nullptr) Screen.Text({X, Y, Inner, kLineHeight}, View.Lines[I], kText, Align::Centre);
  }
  if (View.Entry) {
    Y += kGap;
    DrawEntry(Screen, View, {Left + (Width - kFieldWidth) / 2, Y, kFieldWidth, kFieldHeight});
    Y += kFieldHeight;
  }
  if (View.LayoutName != nullptr) {
    Y += kGap;
    DrawLayout(Screen, View, {X, Y, Inner, kLayoutHeight});
    Y += kLayoutHeight;
  }
  if (View.ItemCount > 0 && View.ItemButtons) {
    Y += kGap;
    DrawButtons(Screen, View, {X, Y, Inner, kButtonHeight});
    Y += kButtonHeight + 2;
  } else if (View.ItemCount > 0) {
    Y += kGap;
    const INTN ListHeight = static_cast<INTN>(View.ItemCount) * kItemHeight + 4;
    DrawItems(Screen, View, {X, Y, Inner, ListHeight});
    Y += ListHeight;
  }
  if (View.KeyCount > 0) {
    // Placed from the box's bottom edge and not from Y, so the bar stays at the bottom when the
    // height was capped.
    const INTN BarTop = Top + Height - kBarHeight;
    // The box's frame is already painted; the bar stays one pixel inside it at the left, right and
    // bottom.
    Screen.Fill({Left + 1, BarTop, Width - 2, kBarHeight - 1}, kBar);
    Screen.Fill({Left + 1, BarTop, Width - 2, 1}, kSeparator);
    INTN CapX = Left + (Width - CapsWidth(Screen, View)) / 2;
    // The -1 makes up for the shade under the caps: 9 rows above, 26 for cap and shade, 9 below.
    const INTN CapY = BarTop + (kBarHeight - kCapHeight) / 2 - 1;
    for (UINTN I = 0; I < View.KeyCount; ++I) CapX += DrawCap(Screen, CapX, CapY, View.Keys[I]) + kCapGap;
  }
  // Comes after all painting, so the status and the tally describe the complete screen.
  Drawn.Shown = Screen.Show();
  Drawn.Text = Screen.Tally();
  return Drawn;
}

/*
 * Draws a screen into a pool buffer of one Pixel per screen dot and sends it to the display with a
 * single Blt in Show. Shapes and pictures are clipped and written straight into the buffer. Text
 * takes a detour: Compose has the font render it into a separate strip through RenderInStrip, then
 * Text copies the glyph dots from there, leaving the background already drawn visible between
 * them. Both Measure and Text overwrite the strip, so its content is good only until the next call
 * of either.
 */
#include "platform/qemu/reference/Canvas.h"

#include "support/Globals.h"
#include "support/Pool.h"
#include "uefi/protocols/HiiFont.h"

namespace {

constexpr UINTN kNarrowWidth = 8;

// The strip the font renders one text into before it is copied onto the
// canvas.
constexpr UINTN kStripWidth = 2048;
constexpr UINTN kStripHeight = 2 * kCellHeight;

// Prefers the Graphics Output on the active console's own handle, as a machine may have several;
// the first one LocateProtocol finds is only the fallback.
EFI_GRAPHICS_OUTPUT_PROTOCOL *FindGraphicsOutput() {
  VOID *Interface = nullptr;
  if (gST->ConsoleOutHandle != nullptr &&
      !EFI_ERROR(gBS->HandleProtocol(gST->ConsoleOutHandle, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, &Interface)) &&
      Interface != nullptr) {
    return static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL *>(Interface);
  }
  Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, nullptr, &Interface))) return nullptr;
  return static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL *>(Interface);
}

EFI_HII_FONT_PROTOCOL *FindFont() {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&EFI_HII_FONT_PROTOCOL_GUID, nullptr, &Interface))) return nullptr;
  return static_cast<EFI_HII_FONT_PROTOCOL *>(Interface);
}

// The part of Area that lies on a screen of Width x Height.
BOOLEAN Clip(const Rect &Area, UINTN Width, UINTN Height, Rect *Out) {
  INTN X0 = Area.X < 0 ? 0 : Area.X;
  INTN Y0 = Area.Y < 0 ? 0 : Area.Y;
  // The far edges come from the unclipped origin, so a part cut off on the left is not added on
  // the right: X -10 with Width 30 gives 0 to 20. X1 and Y1 are exclusive.
  INTN X1 = Area.X + Area.Width;
  INTN Y1 = Area.Y + Area.Height;
  if (X1 > static_cast<INTN>(Width)) X1 = static_cast<INTN>(Width);
  if (Y1 > static_cast<INTN>(Height)) Y1 = static_cast<INTN>(Height);
  // An empty area, or one wholly off the screen, gives FALSE and leaves *Out unset, so callers
  // must test the result first.
  if (X1 <= X0 || Y1 <= Y0) return FALSE;
  *Out = {X0, Y0, X1 - X0, Y1 - Y0};
  return TRUE;
}

// The width of a character's cell when the font has no glyph for it: the
// East Asian scripts take two columns.
UINTN MissingGlyphWidth(CHAR16 Char) {
  const BOOLEAN Wide = (Char >= 0x1100 && Char <= 0x115F) || (Char >= 0x2E80 && Char <= 0xA4CF) ||
                       (Char >= 0xAC00 && Char <= 0xD7A3) || (Char >= 0xF900 && Char <= 0xFAFF) ||
                       (Char >= 0xFE30 && Char <= 0xFE4F) || (Char >= 0xFF00 && Char <= 0xFF60) ||
                       (Char >= 0xFFE0 && Char <= 0xFFE6);
  return Wide ? 2 * kNarrowWidth : kNarrowWidth;
}

// Linear mix that reaches To exactly at Step = Steps - 1. The difference is signed, so a channel
// can also fall: 200 to 100 in 3 steps gives 200, 150, 100. With a single step the divisor is 1
// and the result is From.
UINT8 Blend(UINT8 From, UINT8 To, INTN Step, INTN Steps) {
  return static_cast<UINT8>(From + (static_cast<INTN>(To) - From) * Step / (Steps > 1 ? Steps - 1 : 1));
}

}  // namespace

Canvas::Canvas() {
  Gop_ = FindGraphicsOutput();
  if (Gop_ == nullptr || Gop_->Mode == nullptr || Gop_->Mode->Info == nullptr) return;
  const UINTN Width = Gop_->Mode->Info->HorizontalResolution;
  const UINTN Height = Gop_->Mode->Info->VerticalResolution;
  // Bounds the buffer: 8192 x 8192 pixels of 4 bytes are 256 MB.
  if (Width == 0 || Height == 0 || Width > 8192 || Height > 8192) return;
  Pixels_.Reset(static_cast<Pixel *>(PoolAllocate(Width * Height * sizeof(Pixel))));
  if (!Pixels_) return;
  Font_ = FindFont();
  // The size is set only once the pixels exist, so a canvas that failed to open reports 0 x 0.
  Width_ = Width;
  Height_ = Height;
}

VOID Canvas::Fill(const Rect &Area, Pixel Colour) {
  Rect On;
  if (!IsOpen() || !Clip(Area, Width_, Height_, &On)) return;
  for (INTN Y = On.Y; Y < On.Y + On.Height; ++Y) {
    Pixel *Row = Pixels_.Get() + static_cast<UINTN>(Y) * Width_;
    for (INTN X = On.X; X < On.X + On.Width; ++X) Row[X] = Colour;
  }
}

// Draws one Fill per row, and Fill does the clipping. The shade is taken from the row's place in
// Area, so a gradient partly off the screen keeps its slope.
VOID Canvas::FillVertical(const Rect &Area, Pixel Top, Pixel Bottom) {
  for (INTN Y = 0; Y < Area.Height; ++Y) {
    const Pixel Colour = {Blend(Top.Blue, Bottom.Blue, Y, Area.Height), Blend(Top.Green, Bottom.Green, Y, Area.Height),
                          Blend(Top.Red, Bottom.Red, Y, Area.Height), 0};
    Fill({Area.X, Area.Y + Y, Area.Width, 1}, Colour);
  }
}

VOID Canvas::Frame(const Rect &Area, Pixel Colour) {
  Fill({Area.X, Area.Y, Area.Width, 1}, Colour);
  Fill({Area.X, Area.Y + Area.Height - 1, Area.Width, 1}, Colour);
  Fill({Area.X, Area.Y, 1, Area.Height}, Colour);
  Fill({Area.X + Area.Width - 1, Area.Y, 1, Area.Height}, Colour);
}

// Rows grow by one pixel up to the middle and shrink again: Size 5 gives lengths 1, 2, 3, 2, 1.
// For a left arrow the right edge stays at X + Half and the start moves; for a right arrow the
// start stays at X. An even Size comes out lopsided: 4 gives 1, 2, 3, 1.
VOID Canvas::Arrow(INTN X, INTN Y, INTN Size, BOOLEAN Left, Pixel Colour) {
  const INTN Half = Size / 2;
  for (INTN Row = 0; Row < Size; ++Row) {
    const INTN Distance = Row <= Half ? Row : Size - 1 - Row;
    const INTN Length = Distance + 1;
    Fill({Left ? X + Half - Distance : X, Y + Row, Length, 1}, Colour);
  }
}

VOID Canvas::Picture(INTN X, INTN Y, const BmpPicture &Picture) {
  Rect On;
  if (!IsOpen() || !Clip({X, Y, static_cast<INTN>(Picture.Width), static_cast<INTN>(Picture.Height)}, Width_, Height_, &On))
    return;
  // Clipping keeps Column - X and Row - Y inside the picture, as BmpPixel requires; with X at -10
  // the copy starts at picture column 10.
  for (INTN Row = On.Y; Row < On.Y + On.Height; ++Row) {
    Pixel *Target = Pixels_.Get() + static_cast<UINTN>(Row) * Width_;
    for (INTN Column = On.X; Column < On.X + On.Width; ++Column)
      Target[Column] = BmpPixel(Picture, static_cast<UINT32>(Column - X), static_cast<UINT32>(Row - Y));
  }
}

EFI_STATUS Canvas::RenderInStrip(const CHAR16 *Text, UINTN X, Pixel Colour, Pixel Background, UINTN *Width) {
  *Width = 0;
  EFI_HII_FONT_PROTOCOL *Font = Font_;
  if (Font == nullptr) return EFI_NOT_FOUND;
  if (!Strip_) Strip_.Reset(static_cast<Pixel *>(PoolAllocate(kStripWidth * kStripHeight * sizeof(Pixel))));
  if (!Strip_) return EFI_OUT_OF_RESOURCES;
  EFI_FONT_DISPLAY_INFO Info = {};
  Info.ForegroundColor = Colour;
  Info.BackgroundColor = Background;
  Info.FontInfoMask = EFI_FONT_INFO_SYS_FONT | EFI_FONT_INFO_SYS_SIZE | EFI_FONT_INFO_SYS_STYLE;
  // The bitmap pointer is already set, so the font draws into the strip instead of allocating an
  // image of its own.
  EFI_IMAGE_OUTPUT Image = {static_cast<UINT16>(kStripWidth), static_cast<UINT16>(kStripHeight), {Strip_.Get()}};
  EFI_IMAGE_OUTPUT *Target = &Image;
  EFI_HII_ROW_INFO *Rows = nullptr;
  UINTN RowCount = 0;
  EFI_STATUS Status = Font->StringToImage(Font, EFI_HII_IGNORE_LINE_BREAK | EFI_HII_OUT_FLAG_CLIP, const_cast<CHAR16 *>(Text),
                                          &Info, &Target, X, 0, &Rows, &RowCount, nullptr);
  // Rows[0] is read next, so a success without row data has to become an error first. With line
  // breaks ignored the text is a single row, and Rows[0] holds its whole width.
  if (Status == EFI_SUCCESS && (Rows == nullptr || RowCount == 0)) Status = EFI_DEVICE_ERROR;
  if (Status == EFI_SUCCESS) *Width = Rows[0].LineWidth;
  // The font protocol allocates the row array and leaves it to the caller to free.
  PoolFreeAndClear(&Rows);
  return Status;
}

UINTN Canvas::Compose(const CHAR16 *Text, Pixel Colour, Pixel Background, BOOLEAN Count) {
  if (Text == nullptr || Text[0] == 0) return 0;
  UINTN Width = 0;
  EFI_STATUS Status = RenderInStrip(Text, 0, Colour, Background, &Width);
  // Without a font or a strip, going character by character cannot help, and the box drawing below
  // would write through a null Strip_. The reason is kept in the tally.
  if (Status == EFI_NOT_FOUND || Status == EFI_OUT_OF_RESOURCES) {
    Tally_.Font = Status;
    return 0;
  }
  // Text reads this many columns from the strip, so the width must not exceed the strip's.
  if (Status == EFI_SUCCESS) return Width < kStripWidth ? Width : kStripWidth;
  // The font lacks a glyph: the text is put together character by
  // character, with an empty box in the cell of each missing one, as a
  // person should see that something is missing.
  Width = 0;
  for (UINTN I = 0; Text[I] != 0; ++I) {
    const CHAR16 One[2] = {Text[I], 0};
    UINTN Drawn = 0;
    // Asks for room for a wide cell before rendering, as the width of the glyph is known only
    // afterwards.
    if (Width + 2 * kNarrowWidth <= kStripWidth && RenderInStrip(One, Width, Colour, Background, &Drawn) == EFI_SUCCESS) {
      Width += Drawn;
      continue;
    }
    const UINTN Cell = MissingGlyphWidth(Text[I]);
    if (Width + Cell > kStripWidth) break;
    for (UINTN Row = 0; Row < kCellHeight; ++Row) {
      Pixel *Line = Strip_.Get() + Row * kStripWidth + Width;
      for (UINTN Column = 0; Column < Cell; ++Column) {
        // The box is inset in its cell: rows 3 to 15 of 19, and columns 2 to 5 of a narrow cell or
        // 2 to 13 of a wide one.
        const BOOLEAN Edge = (Row == 3 || Row == kCellHeight - 4 || Column == 2 || Column == Cell - 3) &&
                             Row >= 3 && Row <= kCellHeight - 4 && Column >= 2 && Column <= Cell - 3;
        Line[Column] = Edge ? Colour : Background;
      }
    }
    if (Count) ++Tally_.MissingGlyphs;
    Width += Cell;
  }
  return Width;
}

// Composes the text just as Text does, so both agree on the width. The colours do not matter here,
// and missing glyphs are not counted, or a text measured and then drawn would count them twice.
VOID Canvas::Measure(const CHAR16 *Text, UINTN *Width, UINTN *Height) {
  const UINTN W = Compose(Text, Rgb(0xFFFFFF), Rgb(0), FALSE);
  if (Width != nullptr) *Width = W;
  if (Height != nullptr) *Height = W > 0 ? kCellHeight : 0;
}

UINTN Canvas::Text(const Rect &Area, const CHAR16 *Text, Pixel Colour, Align How) {
  if (!IsOpen()) return 0;
  // The background the font fills the cells with: anything but the colour.
  const Pixel Background = {static_cast<UINT8>(~Colour.Blue), static_cast<UINT8>(~Colour.Green),
                            static_cast<UINT8>(~Colour.Red), 0};
  // No byte equals its own complement, so Background differs from Colour in each channel and the
  // copy loop can tell glyph dots from cell filling.
  const UINTN Width = Compose(Text, Colour, Background, TRUE);
  const INTN Shown = static_cast<INTN>(Width) < Area.Width ? static_cast<INTN>(Width) : Area.Width;
  if (Shown <= 0) return 0;
  ++Tally_.Texts;
  const INTN X = How == Align::Centre ? Area.X + (Area.Width - Shown) / 2 : Area.X;
  // Centres the 19-pixel cell: an area 29 high leaves 5 rows above it.
  const INTN Y = Area.Y + (Area.Height - static_cast<INTN>(kCellHeight)) / 2;
  Rect On;
  if (!Clip({X, Y, Shown, static_cast<INTN>(kCellHeight)}, Width_, Height_, &On)) return 0;
  for (INTN Row = On.Y; Row < On.Y + On.Height; ++Row) {
    const Pixel *Source = Strip_.Get() + static_cast<UINTN>(Row - Y) * kStripWidth;
    Pixel *Target = Pixels_.Get() + static_cast<UINTN>(Row) * Width_;
    for (INTN Column = On.X; Column < On.X + On.Width; ++Column) {
      const Pixel &Dot = Source[Column - X];
      if (Dot.Blue != Background.Blue || Dot.Green != Background.Green || Dot.Red != Background.Red) Target[Column] = Colour;
    }
  }
  return static_cast<UINTN>(Shown);
}

EFI_STATUS Canvas::Show() {
  if (!IsOpen()) return EFI_NOT_STARTED;
  // The last argument, Delta, may be 0 because the buffer's rows are exactly as wide as the block
  // being copied.
  return Gop_->Blt(Gop_, Pixels_.Get(), EfiBltBufferToVideo, 0, 0, 0, 0, Width_, Height_, 0);
}

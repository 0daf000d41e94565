// The dialogs' drawing surface: a copy of the whole graphics screen in pool
// memory, made for one screen and released with it. A screen is drawn into it from the background up and shown with
// one Blt, so no half-drawn dialog is ever seen and nothing of what was on
// the screen before (boot messages, the boot logo, the last dialog) stays.
// Text goes through the firmware's HII Font protocol in its system font; a
// character the font has no glyph for is drawn as an empty box in its cell.
#pragma once

#include "platform/qemu/reference/BmpPicture.h"
#include "uefi/Uefi.h"
#include "support/Pool.h"
#include "uefi/protocols/HiiFont.h"

using Pixel = EFI_GRAPHICS_OUTPUT_BLT_PIXEL;

// The height of the system font's character cell.
inline constexpr UINTN kCellHeight = 19;

// 0xRRGGBB.
constexpr Pixel Rgb(UINT32 Value) {
  return {static_cast<UINT8>(Value), static_cast<UINT8>(Value >> 8), static_cast<UINT8>(Value >> 16), 0};
}

struct Rect {
  INTN X;
  INTN Y;
  INTN Width;
  INTN Height;
};

enum class Align { Left, Centre };

// What the text of one screen came to. The firmware's font may lack a
// script: the characters it has no glyph for are counted.
struct TextTally {
  UINTN      Texts;          // texts drawn
  UINTN      MissingGlyphs;  // characters without a glyph in the font
  EFI_STATUS Font;           // EFI_SUCCESS, or why no text could be drawn
};

class Canvas {
 public:
  // Opens the canvas over the current graphics mode of the console's
  // screen. IsOpen() is FALSE without Graphics Output or memory; every
  // drawing call is then a no-op and Show() answers EFI_NOT_STARTED.
  Canvas();
  ~Canvas() = default;
  Canvas(const Canvas &) = delete;
  Canvas &operator=(const Canvas &) = delete;

  BOOLEAN IsOpen() const { return Pixels_ ? TRUE : FALSE; }
  INTN Width() const { return static_cast<INTN>(Width_); }
  INTN Height() const { return static_cast<INTN>(Height_); }

  // Every drawing call clips to the screen.
  VOID Fill(const Rect &Area, Pixel Colour);
  VOID FillVertical(const Rect &Area, Pixel Top, Pixel Bottom);  // a gradient
  VOID Frame(const Rect &Area, Pixel Colour);                    // 1-pixel outline
  VOID Picture(INTN X, INTN Y, const BmpPicture &Picture);
  // A triangle pointing left (Left TRUE) or right, Size pixels high.
  VOID Arrow(INTN X, INTN Y, INTN Size, BOOLEAN Left, Pixel Colour);

  // The size of Text in the system font (0, 0 when it cannot be drawn).
  VOID Measure(const CHAR16 *Text, UINTN *Width, UINTN *Height);
  // Draws Text in Area (left-aligned or centred, vertically centred),
  // clipped to the area; returns the width drawn.
  UINTN Text(const Rect &Area, const CHAR16 *Text, Pixel Colour, Align How);

  const TextTally &Tally() const { return Tally_; }

  // Puts the canvas on the screen.
  EFI_STATUS Show();

 private:
  // Renders Text in the font at (X, 0) of the text strip, its cells filled
  // with Background; *Width gets its width. The font's status.
  EFI_STATUS RenderInStrip(const CHAR16 *Text, UINTN X, Pixel Colour, Pixel Background, UINTN *Width);
  // Puts Text into the strip from its left end, a box for each character
  // the font lacks (counted in the tally when Count); returns its width.
  UINTN Compose(const CHAR16 *Text, Pixel Colour, Pixel Background, BOOLEAN Count);

  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop_ = nullptr;
  EFI_HII_FONT_PROTOCOL *Font_ = nullptr;
  PoolPtr<Pixel> Pixels_;  // the screen copy
  PoolPtr<Pixel> Strip_;   // made when the first text is drawn
  UINTN Width_ = 0;
  UINTN Height_ = 0;
  TextTally Tally_ = {0, 0, EFI_SUCCESS};
};

// HII Font protocol: text rendered with the fonts of the HII database.
#pragma once

#include "../UefiBase.h"
#include "GraphicsOutput.h"
#include "HiiDatabase.h"

// Declares the interface that turns strings and single characters into pixels, together with the
// glyph format in which a driver supplies its own fonts. Simple font packages enter through the
// HII database; the calls here then pick a font by EFI_FONT_DISPLAY_INFO and draw into an
// EFI_IMAGE_OUTPUT. That output is either a bitmap in memory or the screen itself, depending on
// the flags. Row and column results let the caller place a cursor or further text after drawing.
struct EFI_HII_FONT_PROTOCOL;

typedef UINT32 EFI_HII_OUT_FLAGS;
#define EFI_HII_OUT_FLAG_CLIP         0x00000001
#define EFI_HII_OUT_FLAG_WRAP         0x00000002
// The two CLEAN flags refine clipping by dropping partly visible rows (Y) or characters (X), so
// they are passed along with EFI_HII_OUT_FLAG_CLIP: 1 | 4 = 5 for whole rows only.
#define EFI_HII_OUT_FLAG_CLIP_CLEAN_Y 0x00000004
#define EFI_HII_OUT_FLAG_CLIP_CLEAN_X 0x00000008
#define EFI_HII_OUT_FLAG_TRANSPARENT  0x00000010
#define EFI_HII_IGNORE_IF_NO_GLYPH    0x00000020
#define EFI_HII_IGNORE_LINE_BREAK     0x00000040
// Selects which member of EFI_IMAGE_OUTPUT::Image is used: Screen when set, Bitmap when clear. A
// mismatch makes the callee read one pointer type as the other.
#define EFI_HII_DIRECT_TO_SCREEN      0x00000080

typedef UINT32 EFI_HII_FONT_STYLE;
typedef UINT32 EFI_FONT_INFO_MASK;
// The SYS bits take the named property from the system default instead of the caller's structure;
// the ANY bits accept any available value for it.
#define EFI_FONT_INFO_SYS_FONT       0x00000001
#define EFI_FONT_INFO_SYS_SIZE       0x00000002
#define EFI_FONT_INFO_SYS_STYLE      0x00000004
#define EFI_FONT_INFO_SYS_FORE_COLOR 0x00000010
#define EFI_FONT_INFO_SYS_BACK_COLOR 0x00000020
#define EFI_FONT_INFO_RESIZE         0x00001000
#define EFI_FONT_INFO_RESTYLE        0x00002000
#define EFI_FONT_INFO_ANY_FONT       0x00010000
#define EFI_FONT_INFO_ANY_SIZE       0x00020000
#define EFI_FONT_INFO_ANY_STYLE      0x00040000

typedef VOID *EFI_FONT_HANDLE;

// Simple font packages: glyphs of 8 (narrow) or 16 (wide) x 19 pixels, one
// bit per pixel, the leftmost pixel in the top bit.
#define EFI_HII_PACKAGE_SIMPLE_FONTS 0x07
#define EFI_GLYPH_HEIGHT             19
#define EFI_GLYPH_WIDTH              8
#define EFI_GLYPH_NON_SPACING        0x01
#define EFI_GLYPH_WIDE               0x02

#pragma pack(push, 1)
struct EFI_NARROW_GLYPH {
  // Holds the character code this glyph draws.
  CHAR16 UnicodeWeight;
  UINT8  Attributes;
  // One byte per row, top row first; 0x81 lights the first and the last pixel of a row.
  UINT8  GlyphCol1[EFI_GLYPH_HEIGHT];
};
static_assert(sizeof(EFI_NARROW_GLYPH) == 22);

struct EFI_WIDE_GLYPH {
  CHAR16 UnicodeWeight;
  UINT8  Attributes;
  UINT8  GlyphCol1[EFI_GLYPH_HEIGHT];  // the left 8 columns
  UINT8  GlyphCol2[EFI_GLYPH_HEIGHT];  // the right 8 columns
  // Brings 2 + 1 + 19 + 19 = 41 bytes to 44, the stride between wide glyphs.
  UINT8  Pad[3];
};
static_assert(sizeof(EFI_WIDE_GLYPH) == 44);

// Followed by the narrow glyphs, then the wide glyphs.
struct EFI_HII_SIMPLE_FONT_PACKAGE_HDR {
  EFI_HII_PACKAGE_HEADER Header;
  // The two counts locate the wide glyphs and give the package length: 95 narrow and 2 wide glyphs
  // take 8 + 95 * 22 + 2 * 44 = 2186 bytes.
  UINT16                 NumberOfNarrowGlyphs;
  UINT16                 NumberOfWideGlyphs;
};
static_assert(sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR) == 8);
#pragma pack(pop)

#pragma pack(push, 1)
struct EFI_FONT_INFO {
  EFI_HII_FONT_STYLE FontStyle;
  UINT16             FontSize;  // character cell height in pixels
  // First character of a null-terminated name that runs on past the structure. The one element
  // already has room for the terminator, so a four-letter name needs 8 + 4 * 2 = 16 bytes.
  CHAR16             FontName[1];
};
#pragma pack(pop)
static_assert(OFFSET_OF(EFI_FONT_INFO, FontSize) == 4);
static_assert(OFFSET_OF(EFI_FONT_INFO, FontName) == 6);

struct EFI_FONT_DISPLAY_INFO {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL ForegroundColor;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL BackgroundColor;
  EFI_FONT_INFO_MASK            FontInfoMask;
  // Must remain last, because its font name extends beyond the end of the structure.
  EFI_FONT_INFO                 FontInfo;
};
static_assert(OFFSET_OF(EFI_FONT_DISPLAY_INFO, FontInfoMask) == 8);
static_assert(OFFSET_OF(EFI_FONT_DISPLAY_INFO, FontInfo) == 12);

struct EFI_IMAGE_OUTPUT {
  UINT16 Width;
  UINT16 Height;
  // No tag is stored here; the drawing flags say which member is valid. Four padding bytes precede
  // it to align the pointer at 8.
  union {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap;
    EFI_GRAPHICS_OUTPUT_PROTOCOL  *Screen;
  } Image;
};
static_assert(OFFSET_OF(EFI_IMAGE_OUTPUT, Image) == 8);
static_assert(sizeof(EFI_IMAGE_OUTPUT) == 16);

struct EFI_HII_ROW_INFO {
  UINTN StartIndex;
  UINTN EndIndex;
  UINTN LineHeight;
  UINTN LineWidth;
  UINTN BaselineOffset;
};
static_assert(sizeof(EFI_HII_ROW_INFO) == 40);

struct EFI_HII_FONT_PROTOCOL {
  // If *Blt is null the callee allocates the image and the caller frees it; otherwise it draws
  // into the given one at BltX, BltY. RowInfoArray is also allocated by the callee, while
  // ColumnInfoArray is the caller's buffer. In const EFI_STRING the const binds to the pointer,
  // not to the characters, so a const CHAR16 pointer does not convert to it.
  EFI_STATUS(EFIAPI *StringToImage)(const EFI_HII_FONT_PROTOCOL *This, EFI_HII_OUT_FLAGS Flags, const EFI_STRING String,
                                    const EFI_FONT_DISPLAY_INFO *StringInfo, EFI_IMAGE_OUTPUT **Blt, UINTN BltX,
                                    UINTN BltY, EFI_HII_ROW_INFO **RowInfoArray, UINTN *RowInfoArraySize,
                                    UINTN *ColumnInfoArray);
  // Draws like StringToImage, but takes the text from the database by package list and string id.
  EFI_STATUS(EFIAPI *StringIdToImage)(const EFI_HII_FONT_PROTOCOL *This, EFI_HII_OUT_FLAGS Flags,
                                      EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId, const CHAR8 *Language,
                                      const EFI_FONT_DISPLAY_INFO *StringInfo, EFI_IMAGE_OUTPUT **Blt, UINTN BltX,
                                      UINTN BltY, EFI_HII_ROW_INFO **RowInfoArray, UINTN *RowInfoArraySize,
                                      UINTN *ColumnInfoArray);
  EFI_STATUS(EFIAPI *GetGlyph)(const EFI_HII_FONT_PROTOCOL *This, CHAR16 Char, const EFI_FONT_DISPLAY_INFO *StringInfo,
                               EFI_IMAGE_OUTPUT **Blt, UINTN *Baseline);
  // FontHandle carries the position of the search between calls; it starts out null.
  EFI_STATUS(EFIAPI *GetFontInfo)(const EFI_HII_FONT_PROTOCOL *This, EFI_FONT_HANDLE *FontHandle,
                                  const EFI_FONT_DISPLAY_INFO *StringInfoIn, EFI_FONT_DISPLAY_INFO **StringInfoOut,
                                  const EFI_STRING String);
};
static_assert(sizeof(EFI_HII_FONT_PROTOCOL) == 4 * 8);

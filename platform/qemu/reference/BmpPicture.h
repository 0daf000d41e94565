// Uncompressed 24-bit BMP files, as the drivers hand their pictures over
// (DialogImage Kind 4: the whole file, headers included), checked against
// the size they come with before a pixel is read.
#pragma once

#include "contracts/DialogService.h"
#include "uefi/Uefi.h"

inline constexpr UINT32 kBmpHeadersBytes = 54;
inline constexpr UINT32 kLargestPictureSide = 1024;

struct BmpPicture {
  const UINT8 *File;
  UINT32       Width;
  UINT32       Height;
  BOOLEAN      TopDown;
  UINT32       RowBytes;
  UINT32       PixelOffset;
  UINT32       FileSize;  // from the file header; never more than the size given
};

// TRUE when Image holds a readable picture; *Out then describes it. A file
// that is not an uncompressed 24-bit BMP, or whose pixels would lie past the
// size it comes with, gives FALSE.
BOOLEAN ReadBmpPicture(const DialogImage &Image, BmpPicture *Out);

// The pixel at (X, Y) counted from the top left; X < Width, Y < Height.
inline EFI_GRAPHICS_OUTPUT_BLT_PIXEL BmpPixel(const BmpPicture &Picture, UINT32 X, UINT32 Y) {
  const UINT32 Stored = Picture.TopDown ? Y : Picture.Height - 1 - Y;
  const UINT8 *At = Picture.File + Picture.PixelOffset + static_cast<UINTN>(Stored) * Picture.RowBytes + X * 3u;
  return {At[0], At[1], At[2], 0};
}

/*
 * Validates an uncompressed BMP held in memory and works out where its pixel rows lie. *Out is
 * written only after the last check, so a refused file leaves the caller's description untouched;
 * BmpPixel relies on these checks and makes none itself.
 */
#include "platform/qemu/reference/BmpPicture.h"

namespace {

// Joins single bytes, lowest first, so the address needs no alignment: the fields at 2, 10 and 18
// are not on 4-byte boundaries.
UINT32 Read32(const UINT8 *At) {
  return static_cast<UINT32>(At[0]) | static_cast<UINT32>(At[1]) << 8 | static_cast<UINT32>(At[2]) << 16 |
         static_cast<UINT32>(At[3]) << 24;
}
UINT16 Read16(const UINT8 *At) { return static_cast<UINT16>(At[0] | At[1] << 8); }

}  // namespace

BOOLEAN ReadBmpPicture(const DialogImage &Image, BmpPicture *Out) {
  if (Out == nullptr || Image.Data == nullptr || Image.Size < kBmpHeadersBytes) return FALSE;
  const UINT8 *File = static_cast<const UINT8 *>(Image.Data);
  if (File[0] != 'B' || File[1] != 'M') return FALSE;
  const UINT32 FileSize = Read32(File + 2);
  if (FileSize < kBmpHeadersBytes || FileSize > Image.Size) return FALSE;
  const INT32 Width = static_cast<INT32>(Read32(File + 18));
  const INT32 Height = static_cast<INT32>(Read32(File + 22));
  if (Read32(File + 14) < 40 || Read16(File + 26) != 1 || Read16(File + 28) != 24 || Read32(File + 30) != 0) return FALSE;
  if (Width <= 0 || Width > static_cast<INT32>(kLargestPictureSide) || Height == 0 ||
      Height > static_cast<INT32>(kLargestPictureSide) || Height < -static_cast<INT32>(kLargestPictureSide)) {
    return FALSE;
  }
  BmpPicture Picture;
  Picture.File = File;
  Picture.Width = static_cast<UINT32>(Width);
  Picture.TopDown = Height < 0 ? TRUE : FALSE;
  Picture.Height = static_cast<UINT32>(Height < 0 ? -Height : Height);
  // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and are stored in 16.
  Picture.RowBytes = (Picture.Width * 3 + 3) & ~3u;
  Picture.PixelOffset = Read32(File + 10);
  Picture.FileSize = FileSize;
  // Summed in 64 bits, since a huge pixel offset could wrap a 32-bit sum and pass the test below.
  const UINT64 End = static_cast<UINT64>(Picture.PixelOffset) + static_cast<UINT64>(Picture.RowBytes) * Picture.Height;
  if (Picture.PixelOffset < kBmpHeadersBytes || End > FileSize) return FALSE;
  *Out = Picture;
  return TRUE;
}

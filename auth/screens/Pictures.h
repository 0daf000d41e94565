// The built-in pictures of the password prompt screens: complete BMP files
// (uncompressed 24-bit, bottom-up rows padded to 4 bytes, pixel data at
// offset 54), embedded from auth/screens/pictures/ at build time.
//
// Constant data: screens that hand a picture to another component copy it into
// pool first. Each array starts on a 4-byte boundary; its Size is the whole
// file, equal to the 32-bit file-size field at byte offset 2.
#pragma once

#include "uefi/UefiBase.h"

// Three people (green, blue, orange) above the user list; 124 x 105 pixels,
// 39,114 bytes.
extern "C" const UINT8 UsersImage[];
extern "C" const UINT32 UsersImageSize;

// An Enter key and a fingerprint on its pad, for the method and
// fingerprint-only screens; 154 x 76 pixels, 35,318 bytes.
extern "C" const UINT8 FingerprintImage[];
extern "C" const UINT32 FingerprintImageSize;

// A DialogImage of this Kind holds a whole BMP file.
inline constexpr UINT32 kImageKindBmp = 4;
// A BMP file starts with a 14-byte file header and a 40-byte information
// header; the 32-bit little-endian file size sits at byte offset 2.
inline constexpr UINT32 kBmpHeadersBytes = 54;
inline constexpr UINTN kBmpFileSizeOffset = 2;

// The 32-bit little-endian field at Offset of a BMP file.
inline UINT32 ReadBmp32(const VOID *File, UINTN Offset) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(File) + Offset;
  return static_cast<UINT32>(Bytes[0]) | static_cast<UINT32>(Bytes[1]) << 8 | static_cast<UINT32>(Bytes[2]) << 16 |
         static_cast<UINT32>(Bytes[3]) << 24;
}
inline UINT32 BmpFileSize(const VOID *File) { return ReadBmp32(File, kBmpFileSizeOffset); }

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

/*
 * Clears and copies buffers and compares every byte with an independently known result: a numbered
 * ramp for clearing, std::memmove for overlapping copies, and a table of sizes and null pointers
 * for the bounded copy. Each case rebuilds its buffers, so one case cannot hide damage done by
 * another, and the bytes around the target are checked as well as the target itself.
 */
#include <array>
#include <cstring>
#include <numeric>

#include <gtest/gtest.h>

#include "support/Memory.h"

namespace {

// The byte at index i holds i + 1, up to 40, so no byte starts as zero and a misplaced byte can be
// recognised by its value.
std::array<UINT8, 40> Ramp() {
  std::array<UINT8, 40> Bytes;
  std::iota(Bytes.begin(), Bytes.end(), 1);
  return Bytes;
}

TEST(Memory, ZeroBufferClearsExactlyTheRange) {
  // The lengths include both sides of 8. With length 17, indexes 3 to 19 must be zero while index
  // 20 still holds 21.
  for (UINTN Length : {0u, 1u, 7u, 8u, 9u, 17u}) {
    auto Bytes = Ramp();
    EXPECT_EQ(ZeroBuffer(Bytes.data() + 3, Length), Bytes.data() + 3);
    for (UINTN Index = 0; Index < Bytes.size(); ++Index) {
      bool Inside = Index >= 3 && Index < 3 + Length;
      EXPECT_EQ(Bytes[Index], Inside ? 0 : Index + 1) << "length " << Length << " index " << Index;
    }
  }
}

// Overlapping copies in both directions and at word/byte boundaries, checked
// against memmove.
TEST(Memory, CopyBufferHandlesOverlapLikeMemmove) {
  struct Case { int From, To, Length; } Cases[] = {
      {0, 1, 16}, {0, 8, 16}, {1, 0, 16}, {8, 0, 17}, {0, 20, 20}, {5, 5, 10}, {3, 4, 0}, {0, 3, 23},
  };
  for (auto C : Cases) {
    auto Actual = Ramp();
    auto Expected = Ramp();
    std::memmove(Expected.data() + C.To, Expected.data() + C.From, C.Length);
    EXPECT_EQ(CopyBuffer(Actual.data() + C.To, Actual.data() + C.From, C.Length), Actual.data() + C.To);
    EXPECT_EQ(Actual, Expected) << C.From << "->" << C.To << " x" << C.Length;
  }
}

TEST(Memory, CopyBufferOneByteUpShiftsInsteadOfRepeating) {
  auto Bytes = Ramp();
  // Copying upward from the first byte would overwrite each source byte before it is read and
  // leave 1 in all 16 places.
  CopyBuffer(Bytes.data() + 1, Bytes.data(), 16);
  for (int Index = 1; Index <= 16; ++Index) EXPECT_EQ(Bytes[Index], Index);
}

TEST(Memory, CopyBufferBoundedCopiesTheSmallerSizeOrNothing) {
  UINT8 Source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case { bool NullDest, NullSource; UINTN DestSize, SourceSize; int Copied; } Cases[] = {
      {false, false, 4, 8, 4}, {false, false, 8, 3, 3}, {false, false, 0, 8, 0},
      {false, false, 8, 0, 0}, {true, false, 8, 8, 0}, {false, true, 8, 8, 0},
  };
  for (auto C : Cases) {
    // The source holds no zero, so a zero in Dest marks a byte that was not copied.
    UINT8 Dest[8] = {};
    CopyBufferBounded(C.NullDest ? nullptr : Dest, C.DestSize, C.NullSource ? nullptr : Source, C.SourceSize);
    for (int Index = 0; Index < 8; ++Index) EXPECT_EQ(Dest[Index], Index < C.Copied ? Source[Index] : 0);
  }
  // The same buffer as source and destination is left alone.
  UINT8 Same[4] = {9, 9, 9, 9};
  CopyBufferBounded(Same, 4, Same, 4);
  EXPECT_EQ(Same[0], 9);
}

}  // namespace

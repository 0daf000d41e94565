// The two embedded pictures are complete, well-formed BMP files of the agreed
// shape, identical to the committed files, and actually show something.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "auth/screens/Pictures.h"

namespace {

// The defaulted comparison needs all three channels to match exactly. The white test and the
// neighbour count both rely on it.
struct Rgb {
  uint8_t R, G, B;
  bool operator==(const Rgb &) const = default;
};

// How many pixels of one colour family a band of columns [FromX, ToX) holds;
// a negative maximum sets no upper bound.
struct Family {
  const char *Name;
  std::function<bool(Rgb)> Matches;
  int FromX, ToX;
  int MinimumPixels, MaximumPixels = -1;
};

struct PictureCase {
  const char *Name;
  const UINT8 *Data;
  // Points to the size exported with the picture, while FileSize is the expected value it is
  // checked against.
  const UINT32 *Size;
  UINT32 FileSize;
  int32_t Width, Height;
  // The bytes of a stored row, padded to a multiple of 4: 124 pixels need 372 and no padding,
  // while 154 need 462 and are padded to 464.
  UINT32 RowBytes;
  std::vector<Family> Families;
};

// Lets GoogleTest print a case by name in its messages instead of dumping the structure's bytes.
std::ostream &operator<<(std::ostream &Out, const PictureCase &Case) { return Out << Case.Name; }

uint16_t Read16(const UINT8 *Data, size_t Offset) { return uint16_t(Data[Offset] | Data[Offset + 1] << 8); }
// BMP fields are little-endian and may be unaligned, so they are put together from bytes. The
// upper half is widened to unsigned before the shift, which keeps a set top bit from overflowing a
// signed int.
uint32_t Read32(const UINT8 *Data, size_t Offset) { return uint32_t(Read16(Data, Offset)) | uint32_t(Read16(Data, Offset + 2)) << 16; }

bool IsWhite(Rgb P) { return P == Rgb{255, 255, 255}; }
// The sums are computed as int, so they do not wrap at 255: with R = 230 the limit is 280, which
// no green value can reach.
bool IsGreen(Rgb P) { return P.G > P.R + 50 && P.G > P.B + 50; }
bool IsBlue(Rgb P) { return P.B > P.R + 80 && P.B > P.G + 40; }
bool IsOrange(Rgb P) { return P.R > 200 && P.G > 90 && P.G < 190 && P.B < 60; }
bool IsDark(Rgb P) { return P.R < 80 && P.G < 80 && P.B < 80; }

// FileSize is the 54 header bytes plus the rows: 54 + 372 * 105 = 39114 and 54 + 464 * 76 = 35318.
// Changing a picture means updating these numbers together.
const PictureCase kPictures[] = {
    {"UsersImage", UsersImage, &UsersImageSize, 39114, 124, 105, 372,
     {{"green", IsGreen, 0, 124, 500}, {"blue", IsBlue, 0, 124, 500}, {"orange", IsOrange, 0, 124, 500}}},
    {"FingerprintImage", FingerprintImage, &FingerprintImageSize, 35318, 154, 76, 464,
     // A keycap on the left; dark ridges on the right, none on the left.
     {{"key", [](Rgb P) { return !IsWhite(P); }, 0, 77, 1500},
      {"ridge", IsDark, 77, 154, 400},
      {"ridge", IsDark, 0, 77, 0, 0}}},
};

class PictureTest : public ::testing::TestWithParam<PictureCase> {
 protected:
  // Pixel (X, Y) counted from the top-left; rows are stored bottom-up.
  Rgb PixelAt(int X, int Y) const {
    const PictureCase &P = GetParam();
    // In a picture 105 rows high, the top row is the last one stored, so pixel (0, 0) starts at 54
    // + 104 * 372 = 38742, and the bottom-left pixel at 54.
    const UINT8 *Pixel = P.Data + 54 + size_t(P.Height - 1 - Y) * P.RowBytes + size_t(X) * 3;
    // A pixel is stored as blue, green, red, so the order is reversed here.
    return {Pixel[2], Pixel[1], Pixel[0]};
  }
};

TEST_P(PictureTest, HeadersDescribeAnUncompressedBottomUp24BitPicture) {
  const PictureCase &P = GetParam();
  const UINT8 *D = P.Data;
  EXPECT_EQ(*P.Size, P.FileSize);
  EXPECT_EQ(D[0], 'B');
  EXPECT_EQ(D[1], 'M');
  EXPECT_EQ(Read32(D, 2), P.FileSize);
  EXPECT_EQ(Read32(D, 6), 0u) << "reserved";
  EXPECT_EQ(Read32(D, 10), 54u) << "pixel offset: no palette";
  EXPECT_EQ(Read32(D, 14), 40u) << "information header size";
  // Width and height are signed fields. A negative height would mean rows stored top-down, which
  // PixelAt does not handle.
  EXPECT_EQ(int32_t(Read32(D, 18)), P.Width);
  EXPECT_EQ(int32_t(Read32(D, 22)), P.Height) << "positive: bottom-up";
  EXPECT_EQ(Read16(D, 26), 1u) << "planes";
  EXPECT_EQ(Read16(D, 28), 24u) << "bits per pixel";
  EXPECT_EQ(Read32(D, 30), 0u) << "compression";
  EXPECT_EQ(Read32(D, 34), P.RowBytes * UINT32(P.Height)) << "image size";
  EXPECT_EQ(Read32(D, 38), 2834u) << "horizontal pixels per metre";
  EXPECT_EQ(Read32(D, 42), 2834u) << "vertical pixels per metre";
  EXPECT_EQ(Read32(D, 46), 0u) << "colours used";
  EXPECT_EQ(Read32(D, 50), 0u) << "important colours";
  EXPECT_EQ(54 + P.RowBytes * UINT32(P.Height), P.FileSize);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(D) % 4, 0u);
}

TEST_P(PictureTest, RowPaddingIsZero) {
  const PictureCase &P = GetParam();
  const UINT32 Used = UINT32(P.Width) * 3;
  ASSERT_EQ(P.RowBytes % 4, 0u);
  // The subtraction is unsigned, so a RowBytes smaller than the pixel data wraps to a huge value
  // and fails here too. For the 154-pixel picture the result is 2; for the 124-pixel one it is 0
  // and the loop checks nothing.
  ASSERT_LT(P.RowBytes - Used, 4u);
  for (int Row = 0; Row < P.Height; ++Row)
    for (UINT32 Byte = Used; Byte < P.RowBytes; ++Byte)
      ASSERT_EQ(P.Data[54 + size_t(Row) * P.RowBytes + Byte], 0) << "row " << Row << " byte " << Byte;
}

TEST_P(PictureTest, EmbeddedBytesAreTheCommittedFile) {
  const PictureCase &P = GetParam();
  // Binary mode prevents newline translation, which could change picture bytes on some platforms.
  std::ifstream File(std::string(PICTURES_SOURCE_DIR) + "/" + P.Name + ".bmp", std::ios::binary);
  ASSERT_TRUE(File) << P.Name << ".bmp";
  // The stream-buffer iterators read raw bytes; formatted extraction would skip those that look
  // like whitespace.
  const std::vector<UINT8> Committed{std::istreambuf_iterator<char>(File), {}};
  EXPECT_EQ(Committed, std::vector<UINT8>(P.Data, P.Data + *P.Size));
}

TEST_P(PictureTest, ShowsItsSubjectOnAWhiteGround) {
  const PictureCase &P = GetParam();
  EXPECT_TRUE(IsWhite(PixelAt(0, 0)));
  EXPECT_TRUE(IsWhite(PixelAt(P.Width - 1, 0)));
  EXPECT_TRUE(IsWhite(PixelAt(0, P.Height - 1)));
  EXPECT_TRUE(IsWhite(PixelAt(P.Width - 1, P.Height - 1)));

  int White = 0, SameAsRightNeighbour = 0;
  for (int Y = 0; Y < P.Height; ++Y)
    for (int X = 0; X < P.Width; ++X) {
      White += IsWhite(PixelAt(X, Y));
      // The bounds test comes first, so the last column never reads a pixel beyond its row.
      SameAsRightNeighbour += X + 1 < P.Width && PixelAt(X, Y) == PixelAt(X + 1, Y);
    }
  const int Pixels = P.Width * P.Height;
  // Together with the next line this demands both a subject and a background. For 124 x 105 =
  // 13020 pixels, the white count must lie strictly between 3255 and 9765.
  EXPECT_GT(White, Pixels / 4);
  EXPECT_LT(White, Pixels * 3 / 4);
  // Drawn from flat shapes, not noise: most neighbours share their colour.
  EXPECT_GT(SameAsRightNeighbour, (P.Width - 1) * P.Height * 6 / 10);

  for (const Family &F : P.Families) {
    int Count = 0;
    for (int Y = 0; Y < P.Height; ++Y)
      for (int X = F.FromX; X < F.ToX; ++X) Count += F.Matches(PixelAt(X, Y));
    EXPECT_GE(Count, F.MinimumPixels) << F.Name << " in columns " << F.FromX << ".." << F.ToX;
    // Zero is a real limit here, not "unset": the second ridge entry uses it to demand no dark
    // pixel at all in the left half.
    if (F.MaximumPixels >= 0) {
      EXPECT_LE(Count, F.MaximumPixels) << F.Name << " in columns " << F.FromX << ".." << F.ToX;
    }
  }
}

// The case name becomes part of the test name, so it must be unique and contain only letters,
// digits or underscores. The same name also selects the .bmp file to compare.
INSTANTIATE_TEST_SUITE_P(Pictures, PictureTest, ::testing::ValuesIn(kPictures),
                         [](const auto &Info) { return std::string(Info.param.Name); });

}  // namespace

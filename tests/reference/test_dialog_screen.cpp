// The reference platform's drawn dialogs in the simulated firmware: a
// Graphics Output double that keeps the screen, and an HII font double with
// a block glyph for every Latin-1 character and none beyond (as OVMF's font
// has no East Asian glyphs). Checked: the BMP reader's refusals, the
// screen's background and centred box, the masked entry, the highlighted
// item, the picture at its size, the boxes of missing glyphs, and that a
// drawing leaves no pool behind, also when an allocation fails.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/host/HostFirmware.h"
#include "platform/qemu/reference/BmpPicture.h"
#include "platform/qemu/reference/DialogScreen.h"
#include "support/Globals.h"
#include "uefi/protocols/HiiFont.h"

namespace {

constexpr UINT32 kWidth = 1024, kHeight = 768;
constexpr UINTN kGlyphWidth = 8;

// ---- Graphics Output double ------------------------------------------------

struct ScreenDouble {
  EFI_GRAPHICS_OUTPUT_PROTOCOL Protocol;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE Mode;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION Info;
  std::vector<Pixel> Pixels = std::vector<Pixel>(kWidth * kHeight, Pixel{0, 0, 0, 0});
  int Blts = 0;
} gScreen;

EFI_STATUS EFIAPI ScreenBlt(EFI_GRAPHICS_OUTPUT_PROTOCOL *, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Buffer,
                            EFI_GRAPHICS_OUTPUT_BLT_OPERATION Operation, UINTN SourceX, UINTN SourceY, UINTN X, UINTN Y,
                            UINTN Width, UINTN Height, UINTN Delta) {
  if (Operation != EfiBltBufferToVideo || Buffer == nullptr || X + Width > kWidth || Y + Height > kHeight)
    return EFI_INVALID_PARAMETER;
  const UINTN Stride = Delta != 0 ? Delta / sizeof(Pixel) : Width;
  for (UINTN Row = 0; Row < Height; ++Row)
    for (UINTN Column = 0; Column < Width; ++Column)
      gScreen.Pixels[(Y + Row) * kWidth + X + Column] = Buffer[(SourceY + Row) * Stride + SourceX + Column];
  ++gScreen.Blts;
  return EFI_SUCCESS;
}

// ---- HII font double ----------------------------------------------------------
// Each Latin-1 character is an 8x19 cell with a 4x6 block of the
// foreground colour in its middle; a string with any other character has no
// image (EFI_INVALID_PARAMETER, as OVMF answers for Japanese text).

EFI_STATUS EFIAPI FontStringToImage(const EFI_HII_FONT_PROTOCOL *, EFI_HII_OUT_FLAGS, const EFI_STRING String,
                                    const EFI_FONT_DISPLAY_INFO *Info, EFI_IMAGE_OUTPUT **Blt, UINTN BltX, UINTN BltY,
                                    EFI_HII_ROW_INFO **Rows, UINTN *RowCount, UINTN *) {
  if (String == nullptr || Info == nullptr || Blt == nullptr || *Blt == nullptr) return EFI_INVALID_PARAMETER;
  UINTN Length = 0;
  while (String[Length] != 0) {
    if (String[Length] > 0xFF) return EFI_INVALID_PARAMETER;
    ++Length;
  }
  EFI_IMAGE_OUTPUT &Image = **Blt;
  for (UINTN I = 0; I < Length; ++I)
    for (UINTN Row = 0; Row < kCellHeight; ++Row)
      for (UINTN Column = 0; Column < kGlyphWidth; ++Column) {
        const UINTN X = BltX + I * kGlyphWidth + Column, Y = BltY + Row;
        if (X >= Image.Width || Y >= Image.Height) continue;
        const bool Ink = String[I] != u' ' && Column >= 2 && Column < 6 && Row >= 7 && Row < 13;
        Image.Image.Bitmap[Y * Image.Width + X] = Ink ? Info->ForegroundColor : Info->BackgroundColor;
      }
  if (Rows != nullptr) {
    EFI_HII_ROW_INFO *Row = nullptr;
    if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, sizeof(EFI_HII_ROW_INFO), reinterpret_cast<VOID **>(&Row))))
      return EFI_OUT_OF_RESOURCES;
    *Row = {0, Length > 0 ? Length - 1 : 0, kCellHeight, Length * kGlyphWidth, 15};
    *Rows = Row;
    if (RowCount != nullptr) *RowCount = 1;
  }
  return EFI_SUCCESS;
}

EFI_HII_FONT_PROTOCOL gFontDouble = {FontStringToImage, nullptr, nullptr, nullptr};

// ---- BMP files ------------------------------------------------------------------

std::vector<UINT8> Bmp(INT32 Width, INT32 Height, Pixel Colour, UINT16 Bits = 24, UINT32 Compression = 0) {
  const UINT32 Rows = static_cast<UINT32>(Height < 0 ? -Height : Height);
  const UINT32 RowBytes = (static_cast<UINT32>(Width) * 3 + 3) & ~3u;
  const UINT32 Size = 54 + RowBytes * Rows;
  std::vector<UINT8> File(Size, 0);
  auto Put32 = [&](size_t At, UINT32 V) { std::memcpy(&File[At], &V, 4); };
  auto Put16 = [&](size_t At, UINT16 V) { std::memcpy(&File[At], &V, 2); };
  File[0] = 'B';
  File[1] = 'M';
  Put32(2, Size);
  Put32(10, 54);
  Put32(14, 40);
  Put32(18, static_cast<UINT32>(Width));
  Put32(22, static_cast<UINT32>(Height));
  Put16(26, 1);
  Put16(28, Bits);
  Put32(30, Compression);
  for (UINT32 Y = 0; Y < Rows; ++Y)
    for (INT32 X = 0; X < Width; ++X) {
      UINT8 *At = &File[54 + Y * RowBytes + X * 3];
      At[0] = Colour.Blue;
      At[1] = Colour.Green;
      At[2] = Colour.Red;
    }
  return File;
}

DialogImage ImageOf(std::vector<UINT8> &File, UINT64 Size) { return {0, 4, File.data(), Size}; }

struct BmpCase {
  const char *Name;
  std::vector<UINT8> File;
  UINT64 Size;  // what the image descriptor says
  BOOLEAN Readable;
};

TEST(BmpPictureTest, OnlyWholeUncompressed24BitFilesAreRead) {
  const Pixel Red = {0, 0, 0xFF, 0};
  auto Good = Bmp(3, 2, Red);
  auto Shorter = Good;  // the file header claims too few bytes for its pixels
  Shorter.at(2) = 60;
  Shorter.at(3) = 0;
  auto FarPixels = Good;
  FarPixels[10] = 200;  // pixel data would start past the end
  std::vector<BmpCase> Cases = {
      {"whole file", Good, Good.size(), TRUE},
      {"top-down rows", Bmp(3, -2, Red), Bmp(3, -2, Red).size(), TRUE},
      {"descriptor smaller than the file", Good, Good.size() - 1, FALSE},
      {"shorter than its headers", Good, 40, FALSE},
      {"32 bits per pixel", Bmp(3, 2, Red, 32), Good.size(), FALSE},
      {"compressed", Bmp(3, 2, Red, 24, 1), Good.size(), FALSE},
      {"no width", Bmp(0, 2, Red), 54, FALSE},
      {"taller than any screen", Bmp(1, 1025, Red), Bmp(1, 1025, Red).size(), FALSE},
      {"file size too small for its pixels", Shorter, Good.size(), FALSE},
      {"pixels past the end", FarPixels, Good.size(), FALSE},
  };
  Cases.push_back({"not a BMP", Good, Good.size(), FALSE});
  Cases.back().File[0] = 'P';
  for (auto &Case : Cases) {
    BmpPicture Picture = {};
    DialogImage Image = ImageOf(Case.File, Case.Size);
    EXPECT_EQ(ReadBmpPicture(Image, &Picture), Case.Readable) << Case.Name;
  }
  BmpPicture Picture = {};
  DialogImage Image = ImageOf(Good, Good.size());
  ASSERT_TRUE(ReadBmpPicture(Image, &Picture));
  EXPECT_EQ(Picture.Width, 3u);
  EXPECT_EQ(Picture.Height, 2u);
  const Pixel Read = BmpPixel(Picture, 2, 1);
  EXPECT_EQ(Read.Red, 0xFF);
  EXPECT_EQ(Read.Blue, 0);
}

// ---- the drawn screens ------------------------------------------------------------

bool Same(const Pixel &A, const Pixel &B) { return A.Red == B.Red && A.Green == B.Green && A.Blue == B.Blue; }

class DialogScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    InitializeSupportLibrary(F.CreateImageHandle(nullptr, nullptr, nullptr), F.SystemTable(), nullptr);
    gScreen.Info = {0, kWidth, kHeight, PixelBlueGreenRedReserved8BitPerColor, {}, kWidth};
    gScreen.Mode = {1, 0, &gScreen.Info, sizeof(gScreen.Info), 0, 0};
    gScreen.Protocol = {nullptr, nullptr, ScreenBlt, &gScreen.Mode};
    gScreen.Pixels.assign(kWidth * kHeight, Pixel{0, 0, 0, 0});
    gScreen.Blts = 0;
    F.InstallProtocol(EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, &gScreen.Protocol, F.ConsoleOutHandle());
    F.InstallProtocol(EFI_HII_FONT_PROTOCOL_GUID, &gFontDouble);
  }
  void TearDown() override { EXPECT_TRUE(F.Errors().empty()); }

  static Pixel At(UINTN X, UINTN Y) { return gScreen.Pixels[Y * kWidth + X]; }
  // Rows of column X whose pixel has Colour.
  static std::vector<UINTN> RowsOf(UINTN X, Pixel Colour) {
    std::vector<UINTN> Rows;
    for (UINTN Y = 0; Y < kHeight; ++Y)
      if (Same(At(X, Y), Colour)) Rows.push_back(Y);
    return Rows;
  }
  // Runs of Colour along row Y between From and To.
  static int Runs(UINTN Y, UINTN From, UINTN To, Pixel Colour) {
    int Count = 0;
    for (UINTN X = From; X < To; ++X)
      if (Same(At(X, Y), Colour) && !Same(At(X - 1, Y), Colour)) ++Count;
    return Count;
  }

  DialogView PasswordView(UINTN Typed) {
    DialogView View;
    ClearView(&View);
    View.Title = const_cast<CHAR16 *>(u"BIOS Administrator Password");
    AddViewLine(&View, u"Enter Password");
    View.Entry = TRUE;
    View.EntryLength = Typed;
    AddViewKey(&View, u"Enter");
    AddViewKey(&View, u"Esc");
    return View;
  }

  host::HostFirmware F;
};

constexpr Pixel kBody = Rgb(0xE9EDF2);
constexpr INTN kTitleHeight = 34;
constexpr Pixel kHighlight = Rgb(0x245A9C);
constexpr Pixel kText = Rgb(0x1B232C);
constexpr Pixel kScreenTop = Rgb(0x0E2A47);

TEST_F(DialogScreenTest, WithoutGraphicsNothingIsDrawnAndNothingIsKept) {
  F.UninstallProtocol(F.ConsoleOutHandle(), EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID);
  host::PoolWatch Watch(F);
  const ScreenDrawn Drawn = DrawDialogScreen(PasswordView(2));
  EXPECT_EQ(Drawn.Shown, EFI_NOT_STARTED);
  EXPECT_EQ(gScreen.Blts, 0);
  EXPECT_TRUE(Watch.Leaks().empty());
}

TEST_F(DialogScreenTest, ThePromptIsOneBoxCentredOnAClearedScreen) {
  host::PoolWatch Watch(F);
  const ScreenDrawn Drawn = DrawDialogScreen(PasswordView(3));
  EXPECT_EQ(Drawn.Shown, EFI_SUCCESS);
  EXPECT_EQ(gScreen.Blts, 1);  // the whole screen at once
  EXPECT_EQ(Drawn.Text.Font, EFI_SUCCESS);
  EXPECT_EQ(Drawn.Text.MissingGlyphs, 0u);
  EXPECT_TRUE(Watch.Leaks().empty());
  // Nothing of what was on the screen before stays: the corners are the
  // background's.
  EXPECT_TRUE(Same(At(0, 0), kScreenTop));
  EXPECT_TRUE(Same(At(kWidth - 1, 0), kScreenTop));
  // The body's first row spans a box centred across the screen, and the
  // box is centred from top to bottom too.
  const std::vector<UINTN> Body = RowsOf(kWidth / 2 - 230, kBody);
  ASSERT_FALSE(Body.empty());
  UINTN Left = kWidth / 2, Right = kWidth / 2;
  while (Left > 0 && Same(At(Left - 1, Body.front()), kBody)) --Left;
  while (Right + 1 < kWidth && Same(At(Right + 1, Body.front()), kBody)) ++Right;
  EXPECT_NEAR(static_cast<double>(Left + Right) / 2, kWidth / 2.0, 1.0);
  EXPECT_GE(Right - Left, 400u);
  const UINTN Top = Body.front() - kTitleHeight;
  EXPECT_TRUE(Same(At(kWidth / 2, Top - 1), kScreenTop) || !Same(At(kWidth / 2, Top - 1), kBody));
  EXPECT_LT(Top, kHeight / 2);
}

TEST_F(DialogScreenTest, TheEntryShowsOneMaskGlyphPerTypedCharacter) {
  for (UINTN Typed : {0u, 1u, 5u, 32u, 40u}) {
    (VOID) DrawDialogScreen(PasswordView(Typed));
    // The field is the white area of the box (its right end, past any mask
    // glyph); its middle row crosses the mask glyphs' blocks.
    const std::vector<UINTN> White = RowsOf(kWidth / 2 + 140, Rgb(0xFFFFFF));
    ASSERT_GE(White.size(), 20u);
    EXPECT_EQ(White.back() - White.front() + 1, White.size()) << "one white field";
    const UINTN Middle = White.front() + 12;
    const int Expected = static_cast<int>(Typed < 32 ? Typed : 32);  // the field shows at most 32
    EXPECT_EQ(Runs(Middle, kWidth / 2 - 150, kWidth / 2 + 150, kText), Expected) << Typed << " typed";
  }
}

TEST_F(DialogScreenTest, TheHighlightFollowsTheItem) {
  auto BandTop = [&](UINTN Highlighted) {
    DialogView View;
    ClearView(&View);
    View.Title = const_cast<CHAR16 *>(u"Power-On Authentication");
    AddViewItem(&View, u"BIOS Administrator");
    AddViewItem(&View, u"POST Power-On Password");
    AddViewItem(&View, u"LAB\\op1");
    View.Highlighted = Highlighted;
    (VOID) DrawDialogScreen(View);
    const std::vector<UINTN> Rows = RowsOf(kWidth / 2, kHighlight);
    EXPECT_EQ(Rows.size(), 26u) << "one item's band";
    return Rows.empty() ? 0 : Rows.front();
  };
  const UINTN First = BandTop(0);
  EXPECT_EQ(BandTop(1), First + 26);
  EXPECT_EQ(BandTop(2), First + 52);
}

TEST_F(DialogScreenTest, ThePictureIsDrawnAtItsSizeAndAnUnreadableOneIsLeftOut) {
  const Pixel Marker = {0x01, 0x02, 0xFE, 0};  // used nowhere else
  auto File = Bmp(6, 4, Marker);
  DialogImage Image = ImageOf(File, File.size());
  DialogView View = PasswordView(0);
  View.Picture = &Image;
  ScreenDrawn Drawn = DrawDialogScreen(View);
  EXPECT_TRUE(Drawn.Picture);
  EXPECT_EQ(Drawn.PictureWidth, 6u);
  EXPECT_EQ(Drawn.PictureHeight, 4u);
  size_t Count = 0;
  for (const Pixel &Dot : gScreen.Pixels) Count += Same(Dot, Marker) ? 1 : 0;
  EXPECT_EQ(Count, 24u);

  Image.Size = File.size() - 10;  // the file says it is longer than it is
  Drawn = DrawDialogScreen(View);
  EXPECT_FALSE(Drawn.Picture);
  EXPECT_EQ(Drawn.Shown, EFI_SUCCESS);
  Count = 0;
  for (const Pixel &Dot : gScreen.Pixels) Count += Same(Dot, Marker) ? 1 : 0;
  EXPECT_EQ(Count, 0u);
}

TEST_F(DialogScreenTest, CharactersTheFontLacksAreCountedAndBoxed) {
  DialogView View;
  ClearView(&View);
  View.Title = const_cast<CHAR16 *>(u"BIOS \u7BA1\u7406\u8005");  // three characters without glyph
  AddViewLine(&View, u"Kennwort eingeben \u00E4\u00F6\u00FC");   // Latin-1: all there
  const ScreenDrawn Drawn = DrawDialogScreen(View);
  EXPECT_EQ(Drawn.Shown, EFI_SUCCESS);
  EXPECT_EQ(Drawn.Text.MissingGlyphs, 3u);
  EXPECT_EQ(Drawn.Text.Texts, 2u);
  // The title row: "BIOS" (4 blocks), a space, three boxes in wide cells,
  // crossed through the blocks and the boxes' sides.
  const std::vector<UINTN> Body = RowsOf(kWidth / 2 - 230, kBody);
  ASSERT_FALSE(Body.empty());
  const UINTN Middle = Body.front() - kTitleHeight + 17;
  EXPECT_EQ(Runs(Middle, 1, kWidth, Rgb(0xFFFFFF)), 4 + 3 * 2);
}

TEST_F(DialogScreenTest, AFailedAllocationDrawsWhatItCanAndLeavesNothing) {
  for (uint64_t N = 1; N <= 4; ++N) {
    host::PoolWatch Watch(F);
    F.FailNthAllocation(F.AllocationCount() + N);
    (VOID) DrawDialogScreen(PasswordView(2));
    EXPECT_TRUE(Watch.Leaks().empty()) << "failing allocation " << N;
  }
}

}  // namespace

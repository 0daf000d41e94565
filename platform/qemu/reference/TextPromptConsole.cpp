// TextPromptService on the text console, with the picture on the graphics
// screen. Show never waits: the fingerprint sensor owns the keyboard while
// it captures and hands Show the keys that are not swipes
// (TextPromptQueueKey). Each call first takes those keys (Up/Down move the
// highlighted choice, Enter takes it on a selectable screen, Escape leaves
// the screen); when nothing was decided it draws the screen:
//
//   == <title> ==
//   [picture <width>x<height>]
//   <each line as given>
//   > <highlighted choice>
//     <other choices>
//   Choose (Up/Down, Enter), Esc leaves:
//
// and answers EFI_NOT_READY. A choice answers EFI_SUCCESS with its position
// in *Selection; Escape answers EFI_ABORTED, and keeps answering it until the
// sensor starts its next capture, so that a screen left with Escape ends
// even when the caller draws once more before looking at the answer. *State
// holds the highlighted position between calls.
#include "contracts/TextPromptService.h"
#include "platform/qemu/reference/PcdInterposer.h"
#include "platform/qemu/reference/RefReport.h"
#include "platform/qemu/reference/ReferencePlatform.h"
#include "support/Globals.h"
#include "support/Pool.h"

namespace {

constexpr UINTN kQueueCapacity = 16;
constexpr UINT32 kBmpHeadersBytes = 54;
constexpr UINT32 kLargestPictureSide = 1024;
constexpr UINTN kPictureMargin = 16;

EFI_INPUT_KEY gQueue[kQueueCapacity];
UINTN gQueued;
BOOLEAN gLeft;  // Escape was taken and no capture started since

// Where the last picture went on the graphics screen (Width 0: nowhere).
struct Area {
  UINTN X;
  UINTN Y;
  UINTN Width;
  UINTN Height;
} gPictureArea;

// The picture drawn last, to report a new one once.
struct PictureSeen {
  const VOID *Data;
  UINT64      Size;
  UINT32      Sum;
} gLastPicture;

UINT32 Read32(const UINT8 *At) {
  return static_cast<UINT32>(At[0]) | static_cast<UINT32>(At[1]) << 8 | static_cast<UINT32>(At[2]) << 16 |
         static_cast<UINT32>(At[3]) << 24;
}
UINT16 Read16(const UINT8 *At) { return static_cast<UINT16>(At[0] | At[1] << 8); }

// An uncompressed 24-bit BMP file, checked against the size it is given.
struct Bmp {
  const UINT8 *File;
  UINT32       Width;
  UINT32       Height;
  BOOLEAN      TopDown;
  UINT32       RowBytes;
  UINT32       PixelOffset;
};

BOOLEAN ReadBmp(const DialogImage &Image, Bmp *Out) {
  if (Image.Data == nullptr || Image.Size < kBmpHeadersBytes) return FALSE;
  const UINT8 *File = static_cast<const UINT8 *>(Image.Data);
  if (File[0] != 'B' || File[1] != 'M') return FALSE;
  UINT32 FileSize = Read32(File + 2);
  if (FileSize < kBmpHeadersBytes || FileSize > Image.Size) return FALSE;
  INT32 Width = static_cast<INT32>(Read32(File + 18));
  INT32 Height = static_cast<INT32>(Read32(File + 22));
  if (Read32(File + 14) < 40 || Read16(File + 26) != 1 || Read16(File + 28) != 24 || Read32(File + 30) != 0) return FALSE;
  if (Width <= 0 || Width > static_cast<INT32>(kLargestPictureSide) || Height == 0 ||
      Height > static_cast<INT32>(kLargestPictureSide) || Height < -static_cast<INT32>(kLargestPictureSide)) {
    return FALSE;
  }
  Out->File = File;
  Out->Width = static_cast<UINT32>(Width);
  Out->TopDown = Height < 0 ? TRUE : FALSE;
  Out->Height = static_cast<UINT32>(Height < 0 ? -Height : Height);
  Out->RowBytes = (Out->Width * 3 + 3) & ~3u;
  Out->PixelOffset = Read32(File + 10);
  UINT64 End = static_cast<UINT64>(Out->PixelOffset) + static_cast<UINT64>(Out->RowBytes) * Out->Height;
  return Out->PixelOffset >= kBmpHeadersBytes && End <= FileSize ? TRUE : FALSE;
}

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

// Draws the picture in the top right corner of the graphics screen (the
// text console takes the serial port and the left of the screen).
EFI_STATUS BlitPicture(const Bmp &Picture) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = FindGraphicsOutput();
  if (Gop == nullptr || Gop->Mode == nullptr || Gop->Mode->Info == nullptr) return EFI_UNSUPPORTED;
  const UINTN Pixels = static_cast<UINTN>(Picture.Width) * Picture.Height;
  PoolPtr<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Buffer(
      static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(PoolAllocateZeroed(Pixels * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL))));
  if (!Buffer) return EFI_OUT_OF_RESOURCES;
  for (UINT32 Y = 0; Y < Picture.Height; ++Y) {
    UINT32 Stored = Picture.TopDown ? Y : Picture.Height - 1 - Y;
    const UINT8 *Source = Picture.File + Picture.PixelOffset + static_cast<UINTN>(Stored) * Picture.RowBytes;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Target = Buffer.Get() + static_cast<UINTN>(Y) * Picture.Width;
    for (UINT32 X = 0; X < Picture.Width; ++X, Source += 3) {
      Target[X].Blue = Source[0];
      Target[X].Green = Source[1];
      Target[X].Red = Source[2];
    }
  }
  const UINTN ScreenWidth = Gop->Mode->Info->HorizontalResolution;
  const UINTN ScreenHeight = Gop->Mode->Info->VerticalResolution;
  if (Picture.Width > ScreenWidth || Picture.Height > ScreenHeight) return EFI_BAD_BUFFER_SIZE;
  UINTN X = ScreenWidth >= Picture.Width + kPictureMargin ? ScreenWidth - Picture.Width - kPictureMargin : 0;
  UINTN Y = ScreenHeight >= Picture.Height + kPictureMargin ? kPictureMargin : 0;
  // A picture of another size would leave the edges of the last one.
  Area &Last = gPictureArea;
  if (Last.Width != 0 && (Last.X != X || Last.Y != Y || Last.Width != Picture.Width || Last.Height != Picture.Height)) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL Black = {0, 0, 0, 0};
    (VOID) Gop->Blt(Gop, &Black, EfiBltVideoFill, 0, 0, Last.X, Last.Y, Last.Width, Last.Height, 0);
  }
  Last = {X, Y, Picture.Width, Picture.Height};
  return Gop->Blt(Gop, Buffer.Get(), EfiBltBufferToVideo, 0, 0, X, Y, Picture.Width, Picture.Height, 0);
}

UINT32 Checksum(const UINT8 *Bytes, UINTN Size) {
  UINT32 Sum = 2166136261u;
  for (UINTN I = 0; I < Size; ++I) Sum = (Sum ^ Bytes[I]) * 16777619u;
  return Sum;
}

// Appends Value in decimal (at most 10 digits) at Text[*Used].
VOID AppendDecimal(CHAR8 *Text, UINTN *Used, UINT32 Value) {
  CHAR8 Digits[10];
  UINTN Count = 0;
  do {
    Digits[Count++] = static_cast<CHAR8>('0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  while (Count > 0) Text[(*Used)++] = Digits[--Count];
}

// What drawing a picture came to, reported once the whole screen is drawn
// (so that the report does not split the screen on the serial console).
struct PictureDrawn {
  BOOLEAN    Readable;
  BOOLEAN    New;  // differs from the picture drawn before
  UINT32     Width;
  UINT32     Height;
  EFI_STATUS Blt;
};

// Draws the picture: a marker on the console, the pixels on the graphics
// screen.
PictureDrawn DrawPicture(const DialogImage *Image) {
  PictureDrawn Drawn = {FALSE, FALSE, 0, 0, EFI_NOT_STARTED};
  if (Image == nullptr) return Drawn;
  Bmp Picture;
  if (!ReadBmp(*Image, &Picture)) {
    ConsoleAscii("[picture unreadable]\r\n");
    return Drawn;
  }
  Drawn.Readable = TRUE;
  Drawn.Width = Picture.Width;
  Drawn.Height = Picture.Height;
  Drawn.Blt = BlitPicture(Picture);
  const UINT32 Sum = Checksum(Picture.File, Read32(Picture.File + 2));
  if (gLastPicture.Data != Image->Data || gLastPicture.Size != Image->Size || gLastPicture.Sum != Sum) {
    gLastPicture = {Image->Data, Image->Size, Sum};
    Drawn.New = TRUE;
  }
  CHAR8 Marker[40] = "[picture ";
  UINTN Used = 9;
  AppendDecimal(Marker, &Used, Picture.Width);
  Marker[Used++] = 'x';
  AppendDecimal(Marker, &Used, Picture.Height);
  Marker[Used++] = ']';
  Marker[Used++] = '\r';
  Marker[Used++] = '\n';
  Marker[Used] = 0;
  ConsoleAscii(Marker);
  return Drawn;
}

// A new or unreadable picture is reported once.
VOID ReportPicture(const DialogImage *Image, const PictureDrawn &Drawn) {
  if (Image == nullptr) return;
  if (!Drawn.Readable) {
    RefReport("TextPromptService.Picture").Boolean("valid", FALSE).Unsigned("size", Image->Size).Send();
    return;
  }
  if (!Drawn.New) return;
  RefReport("TextPromptService.Picture")
      .Boolean("valid", TRUE)
      .Unsigned("width", Drawn.Width)
      .Unsigned("height", Drawn.Height)
      .Unsigned("size", Image->Size)
      .Unsigned("flags", Image->Flags)
      .Unsigned("kind", Image->Kind)
      .Status("blt", Drawn.Blt)
      .Send();
}

BOOLEAN TokenValue(const EFI_GUID *Space, UINTN Token) {
  const PcdShadowToken *Shadow = PcdShadowFind(Space, Token);
  return Shadow != nullptr && Shadow->Value != 0 ? TRUE : FALSE;
}

VOID ReportDone(EFI_STATUS Status, UINTN Position, const PromptChoice *Choice) {
  RefReport Done("TextPromptService.Show");
  Done.Text("phase", "done").Status("status", Status);
  if (Choice != nullptr) {
    Done.Unsigned("selected", Position).Unsigned("value", Choice->Value);
    if (Choice->Text != nullptr) Done.Text16("text", Choice->Text);
  }
  Done.Send();
}

EFI_STATUS EFIAPI Show(CHAR16 *Title, DialogImage *Image, VOID *Reserved, PromptChoice **Choices, DialogLine **Lines,
                       UINT16 *State, UINT64 *Selection, BOOLEAN Selectable) {
  if (State == nullptr || Selection == nullptr) {
    gQueued = 0;
    ReportDone(EFI_INVALID_PARAMETER, 0, nullptr);
    return EFI_INVALID_PARAMETER;
  }
  UINTN ChoiceCount = 0;
  while (Choices != nullptr && Choices[ChoiceCount] != nullptr) ++ChoiceCount;
  UINTN LineCount = 0;
  while (Lines != nullptr && Lines[LineCount] != nullptr) ++LineCount;
  UINTN Current = *State < ChoiceCount ? *State : 0;

  // The keys the sensor handed over since the last call.
  BOOLEAN Chosen = FALSE;
  for (UINTN I = 0; I < gQueued && !Chosen && !gLeft; ++I) {
    const EFI_INPUT_KEY &Key = gQueue[I];
    if (Key.ScanCode == SCAN_ESC) gLeft = TRUE;
    if (Key.ScanCode == SCAN_UP && Current > 0) --Current;
    if (Key.ScanCode == SCAN_DOWN && Current + 1 < ChoiceCount) ++Current;
    if ((Key.UnicodeChar == CHAR_CARRIAGE_RETURN || Key.UnicodeChar == CHAR_LINEFEED) && Selectable && ChoiceCount > 0) {
      Chosen = TRUE;
    }
  }
  gQueued = 0;
  if (gLeft) {
    ConsoleAscii("\r\n[left the screen]\r\n");
    ReportDone(EFI_ABORTED, 0, nullptr);
    return EFI_ABORTED;
  }
  if (Chosen) {
    *Selection = Current;
    ConsoleAscii("\r\nChosen: ");
    ConsoleText(Choices[Current]->Text != nullptr ? Choices[Current]->Text : u"(no text)");
    ConsoleAscii("\r\n");
    ReportDone(EFI_SUCCESS, Current, Choices[Current]);
    return EFI_SUCCESS;
  }
  *State = static_cast<UINT16>(Current);

  ConsoleAscii("\r\n== ");
  ConsoleText(Title);
  ConsoleAscii(" ==\r\n");
  const PictureDrawn Picture = DrawPicture(Image);
  for (UINTN I = 0; I < LineCount; ++I) {
    ConsoleText(Lines[I]->Text);
    ConsoleAscii("\r\n");
  }
  for (UINTN I = 0; I < ChoiceCount; ++I) {
    ConsoleAscii(I == Current ? "> " : "  ");
    ConsoleText(Choices[I]->Text != nullptr ? Choices[I]->Text : u"(no text)");
    ConsoleAscii("\r\n");
  }
  ConsoleAscii(Selectable && ChoiceCount > 0 ? "Choose (Up/Down, Enter), Esc leaves: " : "Esc leaves: ");

  ReportPicture(Image, Picture);
  RefReport Shown("TextPromptService.Show");
  Shown.Text("phase", "shown");
  if (Title != nullptr) Shown.Text16("title", Title);
  Shown.Unsigned("lines", LineCount).Unsigned("choices", ChoiceCount).Boolean("selectable", Selectable);
  Shown.Unsigned("current", Current).Boolean("picture", Picture.Readable);
  Shown.Boolean("authentication-active", TokenValue(&kAuthenticationTokenSpaceGuid, kAuthenticationActiveToken));
  Shown.Send();
  for (UINTN I = 0; I < LineCount; ++I) {
    RefReport("TextPromptService.Show.Line").Unsigned("n", I).Text16("text", Lines[I]->Text != nullptr ? Lines[I]->Text : u"").Send();
  }
  for (UINTN I = 0; I < ChoiceCount; ++I) {
    RefReport Line("TextPromptService.Show.Choice");
    Line.Unsigned("n", I).Unsigned("value", Choices[I]->Value);
    if (Choices[I]->Text != nullptr) Line.Text16("text", Choices[I]->Text);
    Line.Send();
  }
  return EFI_NOT_READY;
}

TextPromptService gTextPrompt = {Show};

}  // namespace

VOID TextPromptQueueKey(const EFI_INPUT_KEY &Key) {
  if (gQueued < kQueueCapacity) gQueue[gQueued++] = Key;
}

VOID TextPromptCaptureStarted() {
  gLeft = FALSE;
  gQueued = 0;
}

EFI_STATUS InstallTextPromptService() {
  gQueued = 0;
  gLeft = FALSE;
  gLastPicture = {nullptr, 0, 0};
  gPictureArea = {0, 0, 0, 0};
  EFI_HANDLE Handle = nullptr;
  return gBS->InstallProtocolInterface(&Handle, &TextPromptServiceGuid, EFI_NATIVE_INTERFACE, &gTextPrompt);
}

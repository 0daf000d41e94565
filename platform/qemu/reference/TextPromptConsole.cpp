// TextPromptService: the fingerprint screens drawn on the graphics screen
// (DialogScreen.h: title, picture, lines, the choices with the highlighted
// one) and written on the text console. Show never waits: the fingerprint
// sensor owns the keyboard while it captures and hands Show the keys that
// are not swipes (TextPromptQueueKey). Each call first takes those keys
// (Up/Down move the highlighted choice, Enter takes it on a selectable
// screen, Escape leaves the screen); when nothing was decided it draws the
// screen and writes on the console:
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
#include "contracts/PcdTokens.h"
#include "contracts/TextPromptService.h"
#include "platform/qemu/reference/BmpPicture.h"
#include "platform/qemu/reference/DialogScreen.h"
#include "platform/qemu/reference/PcdInterposer.h"
#include "platform/qemu/reference/ReferencePlatform.h"
#include "platform/qemu/reference/ScreenReport.h"
#include "platform/qemu/report/RefReport.h"
#include "support/Globals.h"
#include "support/Pool.h"

namespace {

constexpr UINTN kQueueCapacity = 16;
EFI_INPUT_KEY gQueue[kQueueCapacity];
UINTN gQueued;
BOOLEAN gLeft;  // Escape was taken and no capture started since

// The picture drawn last, to report a new one once.
struct PictureSeen {
  const VOID *Data;
  UINT64      Size;
  UINT32      Sum;
} gLastPicture;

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

// The picture's marker on the console; Shown is what putting the screen
// with the picture on the graphics output came to.
PictureDrawn DrawPicture(const DialogImage *Image, EFI_STATUS Shown) {
  PictureDrawn Drawn = {FALSE, FALSE, 0, 0, EFI_NOT_STARTED};
  if (Image == nullptr) return Drawn;
  BmpPicture Picture;
  if (!ReadBmpPicture(*Image, &Picture)) {
    ConsoleAscii("[picture unreadable]\r\n");
    return Drawn;
  }
  Drawn.Readable = TRUE;
  Drawn.Width = Picture.Width;
  Drawn.Height = Picture.Height;
  Drawn.Blt = Shown;
  const UINT32 Sum = Checksum(Picture.File, Picture.FileSize);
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

  DialogView View;
  ClearView(&View);
  View.Title = Title;
  View.Picture = Image;
  for (UINTN I = 0; I < LineCount; ++I) AddViewLine(&View, Lines[I]->Text);
  for (UINTN I = 0; I < ChoiceCount; ++I) AddViewItem(&View, Choices[I]->Text);
  View.Highlighted = Current;
  if (Selectable && ChoiceCount > 0) {
    AddViewKey(&View, kKeyUp);
    AddViewKey(&View, kKeyDown);
    AddViewKey(&View, u"Enter");
  }
  AddViewKey(&View, u"Esc");
  const ScreenDrawn Screen = DrawDialogScreen(View);

  ConsoleAscii("\r\n== ");
  ConsoleText(Title);
  ConsoleAscii(" ==\r\n");
  const PictureDrawn Picture = DrawPicture(Image, Screen.Shown);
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
  Shown.Boolean("authentication-active", TokenValue(&AuthenticationActiveTokenSpaceGuid, kPcdAuthenticationActive));
  Shown.Send();
  ReportScreenDrawn("TextPromptService", Screen);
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
  EFI_HANDLE Handle = nullptr;
  return gBS->InstallProtocolInterface(&Handle, &TextPromptServiceGuid, EFI_NATIVE_INTERFACE, &gTextPrompt);
}

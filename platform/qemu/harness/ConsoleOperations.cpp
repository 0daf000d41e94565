// The console (what the runner reads as the screen and types into) and the
// machine itself.
#include "platform/qemu/harness/Operations.h"
#include "platform/qemu/report/Report.h"
#include "support/Pool.h"

bool RunPrint(Harness &State, const ScenarioLine &Line) {
  Span Text = Line.Rest(1);
  ConsolePrint(State, Text.Text, Text.Length);
  ConsolePrint(State, "\r\n", 2);
  return true;
}

// readkey [<prompt>]: shows the prompt, waits for one keystroke on ConIn.
bool RunReadKey(Harness &State, const ScenarioLine &Line) {
  Span Prompt = Line.Rest(1);
  if (!Prompt.Empty()) {
    ConsolePrint(State, Prompt.Text, Prompt.Length);
    ConsolePrint(State, "\r\n", 2);
  }
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Input = State.System->ConIn;
  EFI_INPUT_KEY Key{};
  for (;;) {
    UINTN Index = 0;
    State.Boot->WaitForEvent(1, &Input->WaitForKey, &Index);
    if (!EFI_ERROR(Input->ReadKeyStroke(Input, &Key))) break;
  }
  ReportLine("key").Hex("scan", Key.ScanCode).Hex("char", Key.UnicodeChar).Send();
  return true;
}

// gop [<width>x<height>]: the graphics mode of the console's screen (the
// GOP on ConOut's handle, where a driver selecting a mode finds it), after
// switching to the given resolution when one is named. Reports the current
// mode and its resolution, the number of modes and whether 1024x768 is
// among them.
bool RunGop(Harness &State, const ScenarioLine &Line) {
  UINT64 WantedWidth = 0, WantedHeight = 0;
  if (Line.Count > 1) {
    const Span &Size = Line.Words[1];
    UINTN Cross = 0;
    while (Cross < Size.Length && Size.Text[Cross] != 'x') ++Cross;
    if (Cross == Size.Length || !ParseUnsigned(Span{Size.Text, Cross}, WantedWidth) ||
        !ParseUnsigned(Span{Size.Text + Cross + 1, Size.Length - Cross - 1}, WantedHeight))
      return ReportOperationError(Line, "expected-WIDTHxHEIGHT");
  }
  VOID *Interface = nullptr;
  EFI_STATUS Status = State.Boot->HandleProtocol(State.System->ConsoleOutHandle, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, &Interface);
  auto *Gop = static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL *>(Interface);
  if (EFI_ERROR(Status) || Gop == nullptr || Gop->Mode == nullptr) {
    ReportLine("gop").Status("status", EFI_ERROR(Status) ? Status : EFI_NOT_FOUND).Send();
    return true;
  }
  BOOLEAN Offers1024x768 = FALSE;
  EFI_STATUS Set = EFI_NOT_FOUND;
  for (UINT32 Mode = 0; Mode < Gop->Mode->MaxMode; ++Mode) {
    UINTN InfoSize = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = nullptr;
    if (EFI_ERROR(Gop->QueryMode(Gop, Mode, &InfoSize, &Info)) || Info == nullptr) continue;
    PoolPtr<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION> Owned(Info);
    if (Info->HorizontalResolution == 1024 && Info->VerticalResolution == 768) Offers1024x768 = TRUE;
    if (WantedWidth != 0 && Set == EFI_NOT_FOUND && Info->HorizontalResolution == WantedWidth &&
        Info->VerticalResolution == WantedHeight)
      Set = Gop->SetMode(Gop, Mode);
  }
  ReportLine Report("gop");
  Report.Status("status", EFI_SUCCESS);
  if (WantedWidth != 0) Report.Status("set", Set);
  const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Current = Gop->Mode->Info;
  Report.Unsigned("mode", Gop->Mode->Mode).Unsigned("modes", Gop->Mode->MaxMode);
  if (Current != nullptr) Report.Unsigned("width", Current->HorizontalResolution).Unsigned("height", Current->VerticalResolution);
  Report.Boolean("offers-1024x768", Offers1024x768).Send();
  return true;
}

bool RunStall(Harness &State, const ScenarioLine &Line) {
  UINT64 Milliseconds = 0;
  if (Line.Count < 2 || !ParseUnsigned(Line.Words[1], Milliseconds) || Milliseconds > 600000)
    return ReportOperationError(Line, "expected-milliseconds");
  State.Boot->Stall(Milliseconds * 1000);
  return true;
}

// An invalid opcode: the firmware's exception handler reports it on the
// serial console and stops. Proves the runner notices a crashed driver.
bool RunCrash(Harness &State, const ScenarioLine &Line) {
  ReportLine("crash").Text("phase", "raising").Send();
  __builtin_trap();
}

// Prints, then spins for ever, as the system lock-out does. Proves the
// runner notices a halted machine and stops it.
bool RunHang(Harness &State, const ScenarioLine &Line) {
  Span Text = Line.Rest(1);
  ConsolePrint(State, Text.Text, Text.Length);
  ConsolePrint(State, "\r\n", 2);
  for (;;) __asm__ __volatile__("pause");
}

// The console (what the runner reads as the screen and types into) and the
// machine itself.
#include "platform/qemu/harness/Operations.h"
#include "platform/qemu/report/Report.h"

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

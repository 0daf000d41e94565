// QEMU test harness: a UEFI application that OVMF boots from the FAT drive
// (\EFI\BOOT\BOOTX64.EFI). It reads the scenario from our flash region, runs
// its operations in order, reports every result on the serial port and
// powers the machine off. Operations (one per line):
//
//   dispatch                     hand our firmware volume to the DXE
//                                dispatcher (ProcessFirmwareVolume, Dispatch)
//   images                       the images loaded from that volume
//   launch [<byte>]              start the application file of the volume
//                                the way PasswordPromptDxe's F1 does
//   protocol <name|GUID>         whether an interface is installed
//   call <Interface>.<Operation> [key=value...]
//                                call an operation of an installed interface
//   dump smbios | hii [<list GUID>] | memory <address> <length>
//   variable get|set <name> <vendor GUID> [<hex bytes>]
//   print <text>                 text on the console (the screen)
//   readkey [<prompt>]           wait for one key and report it
//   gop [<width>x<height>]       the console's graphics mode (after
//                                switching to that resolution)
//   stall <milliseconds>
//   crash                        raise a CPU exception (runner self-test)
//   hang <text>                  print and never return (runner self-test)
//
// The reference platform driver is the volume's first file; it reads its own
// "platform ..." lines of the same scenario.
#include "platform/qemu/FlashLayout.h"
#include "platform/qemu/harness/Operations.h"
#include "platform/qemu/report/Report.h"
#include "support/Globals.h"

namespace {

constexpr OperationEntry kOperations[] = {
    {"dispatch", RunDispatch}, {"images", RunImages},   {"launch", RunLaunch},
    {"protocol", RunProtocol}, {"call", RunCall},       {"dump", RunDump},
    {"variable", RunVariable}, {"print", RunPrint},     {"readkey", RunReadKey},
    {"stall", RunStall},       {"crash", RunCrash},     {"hang", RunHang},
    {"gop", RunGop},
};

bool IsOurs(const ScenarioLine &Line) {
  if (Line.Count == 0) return false;
  if (Line.Words[0].Text[0] == '#') return false;
  return !Line.Words[0].Equals("platform");
}

// The scenario text, copied out of flash into pool. Null (and reported) when
// the block is missing or malformed.
CHAR8 *ReadScenario(Harness &State, UINTN &Length) {
  const auto *Header = reinterpret_cast<const volatile ScenarioBlockHeader *>(kScenarioBlockAddress);
  if (Header->Magic != kScenarioMagic || Header->TextLength > kScenarioBlockLimit - sizeof(ScenarioBlockHeader)) {
    ReportLine("error").Text("op", "scenario").Text("reason", "no-scenario-block").Hex("magic", Header->Magic).Send();
    return nullptr;
  }
  Length = Header->TextLength;
  VOID *Copy = nullptr;
  if (EFI_ERROR(State.Boot->AllocatePool(EfiBootServicesData, Length + 1, &Copy))) {
    ReportLine("error").Text("op", "scenario").Text("reason", "out-of-resources").Send();
    return nullptr;
  }
  const volatile CHAR8 *Text = reinterpret_cast<const volatile CHAR8 *>(kScenarioBlockAddress + sizeof(ScenarioBlockHeader));
  CHAR8 *Target = static_cast<CHAR8 *>(Copy);
  for (UINTN Index = 0; Index < Length; ++Index) Target[Index] = Text[Index];
  Target[Length] = 0;
  return Target;
}

}  // namespace

bool ReportOperationError(const ScenarioLine &Line, const CHAR8 *Reason) {
  ReportLine Report("error");
  if (Line.Count > 0) Report.Text("op", Line.Words[0].Text, Line.Words[0].Length);
  Report.Text("reason", Reason).Text("line", Line.Whole.Text, Line.Whole.Length).Send();
  return false;
}

VOID *FindConfigurationTable(const Harness &State, const EFI_GUID &Guid) {
  for (UINTN Index = 0; Index < State.System->NumberOfTableEntries; ++Index) {
    const EFI_CONFIGURATION_TABLE &Entry = State.System->ConfigurationTable[Index];
    if (GuidEquals(Entry.VendorGuid, Guid)) return Entry.VendorTable;
  }
  return nullptr;
}

VOID ConsolePrint(const Harness &State, const CHAR8 *Text, UINTN Length) {
  CHAR16 Chunk[65];
  UINTN Used = 0;
  for (UINTN Index = 0; Index < Length; ++Index) {
    Chunk[Used++] = static_cast<UINT8>(Text[Index]);
    if (Used == 64 || Index + 1 == Length) {
      Chunk[Used] = 0;
      State.System->ConOut->OutputString(State.System->ConOut, Chunk);
      Used = 0;
    }
  }
}

extern "C" EFI_STATUS EFIAPI QemuHarnessEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  Harness State;
  State.Image = ImageHandle;
  State.System = SystemTable;
  State.Boot = SystemTable->BootServices;
  State.Runtime = SystemTable->RuntimeServices;
  State.Dxe = static_cast<EFI_DXE_SERVICES *>(FindConfigurationTable(State, EFI_DXE_SERVICES_TABLE_GUID));
  // Support routines used here (pool) run on the support library's globals.
  gImageHandle = ImageHandle;
  gST = SystemTable;
  gBS = SystemTable->BootServices;
  gRT = SystemTable->RuntimeServices;

  // The firmware's watchdog would reset the machine during a long scenario.
  State.Boot->SetWatchdogTimer(0, 0, 0, nullptr);

  UINTN Length = 0;
  CHAR8 *Text = ReadScenario(State, Length);
  ReportLine("harness").Text("phase", "start").Unsigned("scenario-bytes", Length).Send();

  UINTN Operations = 0;
  UINTN Failed = Text == nullptr ? 1 : 0;
  Span Cursor{Text, Text == nullptr ? 0 : Length};
  ScenarioLine Line;
  while (NextScenarioLine(Cursor, Line)) {
    if (!IsOurs(Line)) continue;
    ++Operations;
    const OperationEntry *Found = nullptr;
    for (const OperationEntry &Entry : kOperations)
      if (Line.Words[0].Equals(Entry.Name)) Found = &Entry;
    if (Found == nullptr) {
      Failed += ReportOperationError(Line, "unknown-operation") ? 0 : 1;
      continue;
    }
    if (!Found->Run(State, Line)) ++Failed;
  }

  ReportLine("harness").Text("phase", "done").Unsigned("operations", Operations).Unsigned("failed", Failed).Send();
  State.Runtime->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  return EFI_SUCCESS;
}

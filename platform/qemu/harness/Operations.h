// The harness's operations. Each reports its outcome as RESULT lines itself
// (platform/qemu/report/Report.h) and returns FALSE only when it could not be
// carried out as written (bad arguments, an interface that is missing); it
// has then sent an "error" line. An operation whose callee returns an error
// status has still been carried out: the status is its result.
#pragma once

#include "platform/qemu/scenario/Scenario.h"
#include "uefi/DxeServices.h"
#include "uefi/Uefi.h"

struct Harness {
  EFI_HANDLE            Image = nullptr;
  EFI_SYSTEM_TABLE     *System = nullptr;
  EFI_BOOT_SERVICES    *Boot = nullptr;
  EFI_RUNTIME_SERVICES *Runtime = nullptr;
  EFI_DXE_SERVICES     *Dxe = nullptr;     // null when the configuration table lacks it
  EFI_HANDLE            Volume = nullptr;  // our firmware volume, once dispatched
};

typedef bool (*Operation)(Harness &State, const ScenarioLine &Line);

struct OperationEntry {
  const CHAR8 *Name;
  Operation    Run;
};

// "RESULT error op=<first word> reason=<Reason> line=<the line>"; returns false.
bool ReportOperationError(const ScenarioLine &Line, const CHAR8 *Reason);

// A configuration-table entry by GUID, or null.
VOID *FindConfigurationTable(const Harness &State, const EFI_GUID &Guid);

// Writes ASCII text on ConOut (the screen the runner reads).
VOID ConsolePrint(const Harness &State, const CHAR8 *Text, UINTN Length);

// Volume (VolumeOperations.cpp)
bool RunDispatch(Harness &State, const ScenarioLine &Line);
bool RunImages(Harness &State, const ScenarioLine &Line);
bool RunLaunch(Harness &State, const ScenarioLine &Line);
// Interfaces (CallOperations.cpp)
bool RunProtocol(Harness &State, const ScenarioLine &Line);
bool RunCall(Harness &State, const ScenarioLine &Line);
// Dumps and variables (DumpOperations.cpp)
bool RunDump(Harness &State, const ScenarioLine &Line);
bool RunVariable(Harness &State, const ScenarioLine &Line);
// Console and machine (ConsoleOperations.cpp)
bool RunPrint(Harness &State, const ScenarioLine &Line);
bool RunReadKey(Harness &State, const ScenarioLine &Line);
bool RunGop(Harness &State, const ScenarioLine &Line);
bool RunStall(Harness &State, const ScenarioLine &Line);
bool RunCrash(Harness &State, const ScenarioLine &Line);
bool RunHang(Harness &State, const ScenarioLine &Line);

// The console handles of the system table: a text output that records what it
// is given, and a text input that hands out keys a test pushed. Each sits on a
// handle of its own, so other protocols (Graphics Output) can join them.
#include "platform/host/State.h"

namespace host {

namespace {

using State = FirmwareState;

constexpr EFI_GUID kSimpleTextOutGuid = {0x387477C2, 0x69C7, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
constexpr EFI_GUID kSimpleTextInGuid = {0x387477C1, 0x69C7, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
// The console has one mode of 80 by 25. Positions count from zero, so column 79 and row 24 are the
// last that SetCursorPosition accepts.
constexpr INT32 kColumns = 80, kRows = 25;

// Compares by address, so a copy of the protocol structure is refused too. A mismatch is recorded
// as an error on the state, and the callers turn the false into EFI_INVALID_PARAMETER.
bool IsConOut(State &S, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  if (This == &S.ConOut) return true;
  S.Error("ConOut called with a This that is not the console");
  return false;
}

// Protocol slots are plain function pointers, so these lambdas cannot capture S. Each one fetches
// the state through Services::Live() when it is called, and its local S hides the parameter. A
// call therefore acts on the state that is live at that moment, not on the one passed in here.
void FillConOut(State &S) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL &O = S.ConOut;
  O.Reset = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN) -> EFI_STATUS {
    State &S = Services::Live();
    if (!IsConOut(S, This)) return EFI_INVALID_PARAMETER;
    // Drops the recorded text and homes the cursor as ClearScreen does, but leaves ClearScreens
    // alone, so that counter covers ClearScreen calls only.
    S.ConsoleText.clear();
    S.ConOutMode.CursorColumn = S.ConOutMode.CursorRow = 0;
    return EFI_SUCCESS;
  };
  O.OutputString = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, const CHAR16 *String) -> EFI_STATUS {
    State &S = Services::Live();
    // IsConOut runs first, so a wrong This is recorded even when String is null as well.
    if (!IsConOut(S, This) || String == nullptr) return EFI_INVALID_PARAMETER;
    // Text is appended to what earlier calls left. The cursor fields do not move with it; they
    // change only through SetCursorPosition, Reset and ClearScreen.
    S.ConsoleText.append(String, BoundedLength(String));
    return EFI_SUCCESS;
  };
  O.TestString = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, const CHAR16 *String) -> EFI_STATUS {
    State &S = Services::Live();
    return IsConOut(S, This) && String != nullptr ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
  };
  O.QueryMode = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber, UINTN *Columns, UINTN *Rows) -> EFI_STATUS {
    State &S = Services::Live();
    if (!IsConOut(S, This) || Columns == nullptr || Rows == nullptr) return EFI_INVALID_PARAMETER;
    if (ModeNumber != 0) return EFI_UNSUPPORTED;
    *Columns = kColumns;
    *Rows = kRows;
    return EFI_SUCCESS;
  };
  O.SetMode = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber) -> EFI_STATUS {
    State &S = Services::Live();
    if (!IsConOut(S, This)) return EFI_INVALID_PARAMETER;
    // Choosing mode 0 again succeeds without touching the text or the cursor.
    return ModeNumber == 0 ? EFI_SUCCESS : EFI_UNSUPPORTED;
  };
  O.SetAttribute = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute) -> EFI_STATUS {
    State &S = Services::Live();
    if (!IsConOut(S, This)) return EFI_INVALID_PARAMETER;
    S.ConOutMode.Attribute = static_cast<INT32>(Attribute);
    return EFI_SUCCESS;
  };
  O.ClearScreen = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) -> EFI_STATUS {
    State &S = Services::Live();
    if (!IsConOut(S, This)) return EFI_INVALID_PARAMETER;
    S.ConsoleText.clear();
    ++S.ClearScreens;
    S.ConOutMode.CursorColumn = S.ConOutMode.CursorRow = 0;
    return EFI_SUCCESS;
  };
  O.SetCursorPosition = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row) -> EFI_STATUS {
    State &S = Services::Live();
    if (!IsConOut(S, This)) return EFI_INVALID_PARAMETER;
    // The range check is made in UINTN, before the casts to INT32 below, so a huge value cannot be
    // narrowed into a valid position.
    if (Column >= UINTN(kColumns) || Row >= UINTN(kRows)) return EFI_UNSUPPORTED;
    S.ConOutMode.CursorColumn = static_cast<INT32>(Column);
    S.ConOutMode.CursorRow = static_cast<INT32>(Row);
    return EFI_SUCCESS;
  };
  O.EnableCursor = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible) -> EFI_STATUS {
    State &S = Services::Live();
    if (!IsConOut(S, This)) return EFI_INVALID_PARAMETER;
    S.ConOutMode.CursorVisible = Visible;
    return EFI_SUCCESS;
  };
  // MaxMode is a count, so 1 means that mode 0 is the only one, which is what QueryMode and
  // SetMode enforce.
  S.ConOutMode.MaxMode = 1;
  S.ConOutMode.Mode = 0;
  S.ConOutMode.CursorVisible = TRUE;
  // The protocol points into S itself, so S must stay at its address for as long as the console is
  // in use.
  O.Mode = &S.ConOutMode;
}

void FillConIn(State &S) {
  S.ConIn.Reset = [](EFI_SIMPLE_TEXT_INPUT_PROTOCOL *, BOOLEAN) -> EFI_STATUS {
    Services::Live().Keys.clear();
    return EFI_SUCCESS;
  };
  S.ConIn.ReadKeyStroke = [](EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key) -> EFI_STATUS {
    State &S = Services::Live();
    if (This != &S.ConIn || Key == nullptr) return EFI_INVALID_PARAMETER;
    // An empty queue leaves *Key untouched. Otherwise the oldest pushed key is handed out and
    // removed, so each key is read once.
    if (S.Keys.empty()) return EFI_NOT_READY;
    *Key = S.Keys.front();
    S.Keys.pop_front();
    return EFI_SUCCESS;
  };
  // There is no event to wait on, so a reader has to poll ReadKeyStroke.
  S.ConIn.WaitForKey = nullptr;
}

}  // namespace

// The slots are filled before the interfaces are installed and published in the system table, so
// nobody can find a half-filled protocol.
void InstallConsole(FirmwareState &S) {
  FillConOut(S);
  FillConIn(S);
  EFI_HANDLE Out = nullptr, In = nullptr;
  (void)S.Install(&Out, &kSimpleTextOutGuid, &S.ConOut);
  (void)S.Install(&In, &kSimpleTextInGuid, &S.ConIn);
  S.ConOutHandle = Out;
  S.ConInHandle = In;
  S.SystemTable.ConsoleOutHandle = Out;
  S.SystemTable.ConOut = &S.ConOut;
  // Standard error shares the output's handle and interface, so its text lands in the same
  // ConsoleText, in call order.
  S.SystemTable.StandardErrorHandle = Out;
  S.SystemTable.StdErr = &S.ConOut;
  S.SystemTable.ConsoleInHandle = In;
  S.SystemTable.ConIn = &S.ConIn;
}

EFI_HANDLE HostFirmware::ConsoleOutHandle() const { return S_->ConOutHandle; }
EFI_HANDLE HostFirmware::ConsoleInHandle() const { return S_->ConInHandle; }
std::u16string HostFirmware::ConsoleText() const { return S_->ConsoleText; }
uint64_t HostFirmware::ClearScreenCount() const { return S_->ClearScreens; }
void HostFirmware::PushKey(EFI_INPUT_KEY Key) { S_->Keys.push_back(Key); }

}  // namespace host

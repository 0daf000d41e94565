// Installed interfaces: whether they are there, and calls of their
// operations as another firmware component would make them.
#include "contracts/DialogService.h"
#include "contracts/PasswordPromptProtocol.h"
#include "contracts/PasswordStore.h"
#include "platform/qemu/harness/Operations.h"
#include "platform/qemu/report/Report.h"
#include "support/Pool.h"

namespace {

constexpr EFI_GUID kSmbiosMiscReadyGuid = {0x9C4CDEAB, 0xED68, 0x4716, {0x93, 0x56, 0x1E, 0x95, 0x7C, 0x7F, 0xFC, 0x1B}};

struct NamedInterface {
  const CHAR8    *Name;
  const EFI_GUID *Guid;
};

constexpr NamedInterface kInterfaces[] = {
    {"PasswordPromptProtocol", &PasswordPromptProtocolGuid},
    {"PasswordPromptProtocol2", &PasswordPromptProtocol2Guid},
    {"SmbiosMiscReady", &kSmbiosMiscReadyGuid},
    {"PasswordStore", &PasswordStoreGuid},
    {"DialogService", &DialogServiceGuid},
    {"HiiDatabase", &EFI_HII_DATABASE_PROTOCOL_GUID},
    {"HiiString", &EFI_HII_STRING_PROTOCOL_GUID},
    {"Smbios", &EFI_SMBIOS_PROTOCOL_GUID},
    {"Pcd", &PCD_PROTOCOL_GUID},
    {"PiPcd", &EFI_PCD_PROTOCOL_GUID},
};

// An interface named in the table above, or given as a GUID.
bool ResolveInterface(const Span &Word, EFI_GUID &Guid) {
  for (const NamedInterface &Entry : kInterfaces) {
    if (Word.Equals(Entry.Name)) {
      Guid = *Entry.Guid;
      return true;
    }
  }
  return ParseGuid(Word, Guid);
}

enum class CallShape { Status, Boolean, CheckEx, CommandAuthentication };

// Slots of both interfaces, counted from 0 in the tables' order.
struct CallableOperation {
  const CHAR8 *Name;
  UINTN        Slot;
  CallShape    Shape;
  bool         SecondInterfaceOnly;
};

constexpr CallableOperation kOperations[] = {
    {"PromptAdminPassword", 0, CallShape::Status, false},
    {"PromptAdminPasswordCancelable", 1, CallShape::Status, false},
    {"AuthenticatePowerOn", 2, CallShape::Boolean, false},
    {"ConfirmPendingPowerOnPassword", 3, CallShape::Boolean, false},
    {"IsAdminAuthorized", 4, CallShape::Boolean, false},
    {"CheckAdminPassword", 5, CallShape::Status, false},
    {"CheckAdminPasswordEx", 6, CallShape::CheckEx, false},
    {"PromptCommandAuthentication", 7, CallShape::CommandAuthentication, true},
};

typedef EFI_STATUS(EFIAPI *StatusOperation)();
typedef BOOLEAN(EFIAPI *BooleanOperation)();
typedef EFI_STATUS(EFIAPI *CheckExOperation)(CHAR16 *Buffer, UINT16 *Size);
typedef EFI_STATUS(EFIAPI *CommandAuthenticationOperation)(BOOLEAN AdminOnly, PasswordCheckCallback Callback, UINT64 Context);

// Whether Text (Chars UTF-16 characters) equals the leading Chars characters
// of the scenario's ASCII Expected.
bool SameText(const CHAR16 *Text, UINTN Chars, const Span &Expected) {
  if (Chars > Expected.Length) return false;
  for (UINTN Index = 0; Index < Chars; ++Index)
    if (Text[Index] != static_cast<UINT8>(Expected.Text[Index])) return false;
  return true;
}

// What the verification callback of PromptCommandAuthentication accepts.
struct CommandCheck {
  Span  Accept;
  UINTN Calls = 0;
};

// Reports what it was given (the byte length and AdminOnly) and its answer,
// never the text.
BOOLEAN EFIAPI VerifyCommandPassword(UINT64 Context, CHAR16 *Password, UINTN PasswordSize, BOOLEAN AdminOnly) {
  auto *Check = reinterpret_cast<CommandCheck *>(Context);
  ++Check->Calls;
  UINTN Chars = PasswordSize / sizeof(CHAR16);
  bool Match = Password != nullptr && PasswordSize % sizeof(CHAR16) == 0 && Chars == Check->Accept.Length &&
               SameText(Password, Chars, Check->Accept);
  ReportLine("callback")
      .Unsigned("call", Check->Calls)
      .Unsigned("size", PasswordSize)
      .Boolean("admin-only", AdminOnly)
      .Boolean("accepted", Match ? TRUE : FALSE)
      .Send();
  return Match ? TRUE : FALSE;
}

// Fills the spare bytes of CheckAdminPasswordEx's buffer: what is still
// there afterwards was not written.
constexpr UINT8 kUnwrittenByte = 0xA5;

}  // namespace

bool RunProtocol(Harness &State, const ScenarioLine &Line) {
  EFI_GUID Guid;
  if (Line.Count < 2 || !ResolveInterface(Line.Words[1], Guid)) return ReportOperationError(Line, "unknown-interface");
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_STATUS Status = State.Boot->LocateHandleBuffer(ByProtocol, &Guid, nullptr, &Count, &Handles);
  PoolPtr<EFI_HANDLE> Owned(EFI_ERROR(Status) ? nullptr : Handles);
  if (EFI_ERROR(Status)) Count = 0;
  ReportLine("protocol")
      .Text("name", Line.Words[1].Text, Line.Words[1].Length)
      .Guid("guid", Guid)
      .Boolean("present", Count > 0 ? TRUE : FALSE)
      .Unsigned("handles", Count)
      .Send();
  return true;
}

// call <Interface>.<Operation> [capacity=<bytes>] [expected=<text>] [admin=0|1] [accept=<text>]
//   CheckAdminPasswordEx: buffer capacity (default 64) and the text the
//   buffer should hold afterwards; PromptCommandAuthentication: AdminOnly
//   and the one text the callback accepts.
bool RunCall(Harness &State, const ScenarioLine &Line) {
  if (Line.Count < 2) return ReportOperationError(Line, "missing-operation");
  const Span &Target = Line.Words[1];
  UINTN Dot = 0;
  while (Dot < Target.Length && Target.Text[Dot] != '.') ++Dot;
  if (Dot == Target.Length) return ReportOperationError(Line, "expected-Interface.Operation");
  Span InterfaceName{Target.Text, Dot};
  Span OperationName{Target.Text + Dot + 1, Target.Length - Dot - 1};

  bool Second = InterfaceName.Equals("PasswordPromptProtocol2");
  if (!Second && !InterfaceName.Equals("PasswordPromptProtocol")) return ReportOperationError(Line, "interface-has-no-callable-operations");
  const CallableOperation *Operation = nullptr;
  for (const CallableOperation &Entry : kOperations)
    if (OperationName.Equals(Entry.Name)) Operation = &Entry;
  if (Operation == nullptr || (Operation->SecondInterfaceOnly && !Second)) return ReportOperationError(Line, "unknown-operation-of-interface");

  VOID *Interface = nullptr;
  EFI_STATUS Located = State.Boot->LocateProtocol(Second ? &PasswordPromptProtocol2Guid : &PasswordPromptProtocolGuid, nullptr, &Interface);
  if (EFI_ERROR(Located)) return ReportOperationError(Line, "interface-not-installed");
  VOID *Function = static_cast<VOID **>(Interface)[Operation->Slot];

  ReportLine Report("call");
  Report.Text("name", Target.Text, Target.Length);
  switch (Operation->Shape) {
    case CallShape::Status:
      Report.Status("status", reinterpret_cast<StatusOperation>(Function)());
      break;
    case CallShape::Boolean:
      Report.Boolean("value", reinterpret_cast<BooleanOperation>(Function)());
      break;
    case CallShape::CheckEx: {
      // The text handed back is the caller's by contract, but it is a
      // password: it is compared with expected=<text> (match=TRUE/FALSE) and
      // never reported. overrun=TRUE: a byte past the capacity was written.
      UINT64 Capacity = 64;
      Span Given = Line.Argument("capacity", 2);
      if (!Given.Empty() && (!ParseUnsigned(Given, Capacity) || Capacity > 0xFFFF)) return ReportOperationError(Line, "bad-capacity");
      Span Expected = Line.Argument("expected", 2);
      constexpr UINTN kSpare = 16;
      SecretPtr<UINT8> Buffer;
      if (EFI_ERROR(PoolAllocateInto(Buffer.Slot(), Capacity + kSpare))) return ReportOperationError(Line, "out-of-resources");
      Buffer.SetSize(Capacity + kSpare);
      for (UINTN Index = 0; Index < Capacity + kSpare; ++Index) Buffer.Get()[Index] = kUnwrittenByte;
      UINT16 Size = static_cast<UINT16>(Capacity);
      EFI_STATUS Status = reinterpret_cast<CheckExOperation>(Function)(reinterpret_cast<CHAR16 *>(Buffer.Get()), &Size);
      bool Overrun = false;
      for (UINTN Index = Capacity; Index < Capacity + kSpare; ++Index) Overrun = Overrun || Buffer.Get()[Index] != kUnwrittenByte;
      Report.Status("status", Status).Unsigned("size", Size).Boolean("overrun", Overrun ? TRUE : FALSE);
      if (!Expected.Empty()) {
        // The copy holds the leading bytes that fit; the size is the full
        // length of the entry.
        UINTN Copied = Size < Capacity ? Size : Capacity;
        bool Match = Size == Expected.Length * sizeof(CHAR16) &&
                     SameText(reinterpret_cast<const CHAR16 *>(Buffer.Get()), Copied / sizeof(CHAR16), Expected);
        Report.Boolean("match", Match ? TRUE : FALSE);
      }
      break;
    }
    case CallShape::CommandAuthentication: {
      UINT64 AdminOnly = 0;
      Span Admin = Line.Argument("admin", 2);
      if (!Admin.Empty() && (!ParseUnsigned(Admin, AdminOnly) || AdminOnly > 1)) return ReportOperationError(Line, "bad-admin-flag");
      CommandCheck Check;
      Check.Accept = Line.Argument("accept", 2);
      EFI_STATUS Status = reinterpret_cast<CommandAuthenticationOperation>(Function)(
          AdminOnly != 0 ? TRUE : FALSE, VerifyCommandPassword, reinterpret_cast<UINT64>(&Check));
      Report.Status("status", Status).Unsigned("callbacks", Check.Calls);
      break;
    }
  }
  Report.Send();
  return true;
}

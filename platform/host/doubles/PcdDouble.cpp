#include "platform/host/doubles/PcdDouble.h"

#include <cstring>

#include "platform/host/OutsideCalls.h"

namespace host {

namespace {

using Kind = PcdDouble::Kind;
using Via = PcdDouble::Via;

size_t WidthOf(Kind K) {
  switch (K) {
    case Kind::Bool: case Kind::U8: return 1;
    case Kind::U16: return 2;
    case Kind::U32: return 4;
    case Kind::U64: return 8;
    // A pointer token has no fixed width; its length is kept in its entry.
    case Kind::Ptr: return 0;
  }
  return 0;
}

const char *NameOf(Kind K) {
  switch (K) {
    case Kind::Bool: return "BOOLEAN";
    case Kind::U8: return "UINT8";
    case Kind::U16: return "UINT16";
    case Kind::U32: return "UINT32";
    case Kind::U64: return "UINT64";
    case Kind::Ptr: return "pointer";
  }
  return "?";
}

// The tables' functions have no context argument, so the live double is looked up on each call.
// When there is none, the error is reported and the caller must return a fallback instead of
// dereferencing the null result.
PcdDouble *LiveOrReport(const char *Operation) {
  PcdDouble *Pcd = PcdDouble::Live();
  if (Pcd == nullptr) DoubleError("PCD %s called with no PCD double alive", Operation);
  return Pcd;
}

EFI_STATUS Unsupported(const char *Operation) {
  DoubleUnsupported(std::string("PCD.") + Operation);
  return EFI_UNSUPPORTED;
}

// ---- EFI_PCD_PROTOCOL ----
#define PI_GET(Name, Type, K)                                                         \
  Type EFIAPI Pi##Name(const EFI_GUID *Guid, UINTN Token) {                           \
    PcdDouble *P = LiveOrReport(#Name);                                               \
    return P ? static_cast<Type>(P->GetInteger(Via::Pi, #Name, Guid, Token, K)) : 0;  \
  }
// The operation's name is turned into text for the log and for error messages. With no double
// alive, a setter answers EFI_NOT_FOUND and a getter 0.
#define PI_SET(Name, Type, K)                                                                \
  EFI_STATUS EFIAPI Pi##Name(const EFI_GUID *Guid, UINTN Token, Type Value) {                \
    PcdDouble *P = LiveOrReport(#Name);                                                      \
    return P ? P->SetInteger(Via::Pi, #Name, Guid, Token, K, Value) : EFI_NOT_FOUND;         \
  }
// The kind must equal the one the token was defined with, not merely have the same width: Get8 of
// a BOOLEAN token is a mismatch although both take one byte.
PI_GET(Get8, UINT8, Kind::U8)
PI_GET(Get16, UINT16, Kind::U16)
PI_GET(Get32, UINT32, Kind::U32)
PI_GET(Get64, UINT64, Kind::U64)
PI_GET(GetBool, BOOLEAN, Kind::Bool)
PI_SET(Set8, UINT8, Kind::U8)
PI_SET(Set16, UINT16, Kind::U16)
PI_SET(Set32, UINT32, Kind::U32)
PI_SET(Set64, UINT64, Kind::U64)
PI_SET(SetBool, BOOLEAN, Kind::Bool)

VOID EFIAPI PiSetSku(UINTN) { Unsupported("SetSku"); }
// Hands out the address of the token's own storage, not a copy.
VOID *EFIAPI PiGetPtr(const EFI_GUID *Guid, UINTN Token) {
  PcdDouble *P = LiveOrReport("GetPtr");
  return P ? P->GetPointer(Via::Pi, "GetPtr", Guid, Token) : nullptr;
}
UINTN EFIAPI PiGetSize(const EFI_GUID *Guid, UINTN Token) {
  PcdDouble *P = LiveOrReport("GetSize");
  return P ? P->GetSize(Via::Pi, "GetSize", Guid, Token) : 0;
}
EFI_STATUS EFIAPI PiSetPtr(const EFI_GUID *Guid, UINTN Token, UINTN *Size, VOID *Buffer) {
  PcdDouble *P = LiveOrReport("SetPtr");
  return P ? P->SetPointer(Via::Pi, "SetPtr", Guid, Token, Size, Buffer) : EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI PiCallbackOnSet(const EFI_GUID *, UINTN, EFI_PCD_PROTOCOL_CALLBACK) { return Unsupported("CallbackOnSet"); }
EFI_STATUS EFIAPI PiCancelCallback(const EFI_GUID *, UINTN, EFI_PCD_PROTOCOL_CALLBACK) { return Unsupported("CancelCallback"); }
EFI_STATUS EFIAPI PiGetNextToken(const EFI_GUID *, UINTN *) { return Unsupported("GetNextToken"); }
EFI_STATUS EFIAPI PiGetNextTokenSpace(const EFI_GUID **) { return Unsupported("GetNextTokenSpace"); }

// ---- PCD_PROTOCOL ----
#define PL_GET(Name, Type, K)                                                                  \
  Type EFIAPI Pl##Name(UINTN Token) {                                                          \
    PcdDouble *P = LiveOrReport(#Name);                                                        \
    return P ? static_cast<Type>(P->GetInteger(Via::Platform, #Name, nullptr, Token, K)) : 0;  \
  }                                                                                            \
  Type EFIAPI Pl##Name##Ex(const EFI_GUID *Guid, UINTN Token) {                                \
    PcdDouble *P = LiveOrReport(#Name "Ex");                                                   \
    if (P && Guid == nullptr) DoubleError("PCD " #Name "Ex called with a null token space");   \
    return P && Guid ? static_cast<Type>(P->GetInteger(Via::Platform, #Name "Ex", Guid, Token, K)) : 0; \
  }
// The plain form passes a null space, which selects tokens defined without one. The Ex form needs
// a GUID: a null one is reported and answered with EFI_INVALID_PARAMETER before the double is
// reached, so that call does not appear in the log.
#define PL_SET(Name, Type, K)                                                                  \
  EFI_STATUS EFIAPI Pl##Name(UINTN Token, Type Value) {                                        \
    PcdDouble *P = LiveOrReport(#Name);                                                        \
    return P ? P->SetInteger(Via::Platform, #Name, nullptr, Token, K, Value) : EFI_NOT_FOUND;  \
  }                                                                                            \
  EFI_STATUS EFIAPI Pl##Name##Ex(const EFI_GUID *Guid, UINTN Token, Type Value) {              \
    PcdDouble *P = LiveOrReport(#Name "Ex");                                                   \
    if (P && Guid == nullptr) DoubleError("PCD " #Name "Ex called with a null token space");   \
    return P && Guid ? P->SetInteger(Via::Platform, #Name "Ex", Guid, Token, K, Value) : EFI_INVALID_PARAMETER; \
  }
PL_GET(Get8, UINT8, Kind::U8)
PL_GET(Get16, UINT16, Kind::U16)
PL_GET(Get32, UINT32, Kind::U32)
PL_GET(Get64, UINT64, Kind::U64)
PL_GET(GetBool, BOOLEAN, Kind::Bool)
PL_SET(Set8, UINT8, Kind::U8)
PL_SET(Set16, UINT16, Kind::U16)
PL_SET(Set32, UINT32, Kind::U32)
PL_SET(Set64, UINT64, Kind::U64)
PL_SET(SetBool, BOOLEAN, Kind::Bool)

VOID EFIAPI PlSetSku(UINTN) { Unsupported("SetSku"); }
VOID *EFIAPI PlGetPtr(UINTN Token) {
  PcdDouble *P = LiveOrReport("GetPtr");
  return P ? P->GetPointer(Via::Platform, "GetPtr", nullptr, Token) : nullptr;
}
VOID *EFIAPI PlGetPtrEx(const EFI_GUID *Guid, UINTN Token) {
  PcdDouble *P = LiveOrReport("GetPtrEx");
  // A null Guid is stopped here, because further on it would select the tokens that have no space.
  return P && Guid ? P->GetPointer(Via::Platform, "GetPtrEx", Guid, Token) : nullptr;
}
UINTN EFIAPI PlGetSize(UINTN Token) {
  PcdDouble *P = LiveOrReport("GetSize");
  return P ? P->GetSize(Via::Platform, "GetSize", nullptr, Token) : 0;
}
UINTN EFIAPI PlGetSizeEx(const EFI_GUID *Guid, UINTN Token) {
  PcdDouble *P = LiveOrReport("GetSizeEx");
  return P && Guid ? P->GetSize(Via::Platform, "GetSizeEx", Guid, Token) : 0;
}
EFI_STATUS EFIAPI PlSetPtr(UINTN Token, UINTN *Size, VOID *Buffer) {
  PcdDouble *P = LiveOrReport("SetPtr");
  return P ? P->SetPointer(Via::Platform, "SetPtr", nullptr, Token, Size, Buffer) : EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI PlSetPtrEx(const EFI_GUID *Guid, UINTN Token, UINTN *Size, VOID *Buffer) {
  PcdDouble *P = LiveOrReport("SetPtrEx");
  return P && Guid ? P->SetPointer(Via::Platform, "SetPtrEx", Guid, Token, Size, Buffer) : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI PlCallbackOnSet(const EFI_GUID *, UINTN, PCD_PROTOCOL_CALLBACK) { return Unsupported("CallbackOnSet"); }
EFI_STATUS EFIAPI PlCancelCallback(const EFI_GUID *, UINTN, PCD_PROTOCOL_CALLBACK) { return Unsupported("CancelCallback"); }
EFI_STATUS EFIAPI PlGetNextToken(const EFI_GUID *, UINTN *) { return Unsupported("GetNextToken"); }
EFI_STATUS EFIAPI PlGetNextTokenSpace(const EFI_GUID **) { return Unsupported("GetNextTokenSpace"); }

// Lowest byte first, whatever the host's byte order: 0x1234 with width 2 becomes 34 12. Bits above
// the width are dropped.
std::vector<uint8_t> LittleEndian(uint64_t Value, size_t Width) {
  std::vector<uint8_t> Bytes(Width);
  for (size_t I = 0; I < Width; ++I) Bytes[I] = static_cast<uint8_t>(Value >> (8 * I));
  return Bytes;
}

}  // namespace

PcdDouble::PcdDouble() : SingleLive("PcdDouble") {
  Pi_ = {PiSetSku, PiGet8, PiGet16, PiGet32, PiGet64, PiGetPtr, PiGetBool, PiGetSize, PiSet8, PiSet16, PiSet32, PiSet64,
         PiSetPtr, PiSetBool, PiCallbackOnSet, PiCancelCallback, PiGetNextToken, PiGetNextTokenSpace};
  Platform_ = {PlSetSku, PlGet8, PlGet16, PlGet32, PlGet64, PlGetPtr, PlGetBool, PlGetSize,
               PlGet8Ex, PlGet16Ex, PlGet32Ex, PlGet64Ex, PlGetPtrEx, PlGetBoolEx, PlGetSizeEx,
               PlSet8, PlSet16, PlSet32, PlSet64, PlSetPtr, PlSetBool,
               PlSet8Ex, PlSet16Ex, PlSet32Ex, PlSet64Ex, PlSetPtrEx, PlSetBoolEx,
               PlCallbackOnSet, PlCancelCallback, PlGetNextToken, PlGetNextTokenSpace};
  HOST_OUTSIDE_CALL(Pi_, EFI_PCD_PROTOCOL, SetSku);
  HOST_OUTSIDE_CALL(Pi_, EFI_PCD_PROTOCOL, Get8);
  HOST_OUTSIDE_CALL(Pi_, EFI_PCD_PROTOCOL, Get16);
  HOST_OUTSIDE_CALL(Pi_, EFI_PCD_PROTOCOL, Get32);
  HOST_OUTSIDE_CALL(Pi_, EFI_PCD_PROTOCOL, GetPtr);
  HOST_OUTSIDE_CALL(Pi_, EFI_PCD_PROTOCOL, GetBool);
  HOST_OUTSIDE_CALL(Pi_, EFI_PCD_PROTOCOL, Set8);
  HOST_OUTSIDE_CALL(Pi_, EFI_PCD_PROTOCOL, Set16);
  HOST_OUTSIDE_CALL(Pi_, EFI_PCD_PROTOCOL, Set32);
  HOST_OUTSIDE_CALL(Pi_, EFI_PCD_PROTOCOL, Set64);
  HOST_OUTSIDE_CALL(Pi_, EFI_PCD_PROTOCOL, SetPtr);
  HOST_OUTSIDE_CALL(Pi_, EFI_PCD_PROTOCOL, SetBool);
  HOST_OUTSIDE_CALL(Pi_, EFI_PCD_PROTOCOL, CallbackOnSet);
  HOST_OUTSIDE_CALL(Pi_, EFI_PCD_PROTOCOL, CancelCallback);
  HOST_OUTSIDE_CALL(Pi_, EFI_PCD_PROTOCOL, GetNextToken);
  HOST_OUTSIDE_CALL(Pi_, EFI_PCD_PROTOCOL, GetNextTokenSpace);
  HOST_OUTSIDE_VALUE(Pi_, EFI_PCD_PROTOCOL, Get64);
  HOST_OUTSIDE_VALUE(Pi_, EFI_PCD_PROTOCOL, GetSize);
  HOST_OUTSIDE_CALL(Platform_, PCD_PROTOCOL, SetSku);
  HOST_OUTSIDE_CALL(Platform_, PCD_PROTOCOL, Get8);
  HOST_OUTSIDE_CALL(Platform_, PCD_PROTOCOL, Get16);
  HOST_OUTSIDE_CALL(Platform_, PCD_PROTOCOL, Get32);
  HOST_OUTSIDE_CALL(Platform_, PCD_PROTOCOL, GetPtr);
  HOST_OUTSIDE_CALL(Platform_, PCD_PROTOCOL, GetBool);
  HOST_OUTSIDE_CALL(Platform_, PCD_PROTOCOL, Get8Ex);
  HOST_OUTSIDE_CALL(Platform_, PCD_PROTOCOL, Get16Ex);
  HOST_OUTSIDE_CALL(Platform_, PCD_PROTOCOL, Get32Ex);
  HOST_OUTSIDE_CALL(Platform_, PCD_PROTOCOL, GetPtrEx);
  HOST_OUTSIDE_CALL(Platform_, PCD_PROTOCOL, GetBoolEx);
  HOST_OUTSIDE_CALL(Platform_, PCD_PROTOCOL, Set8);
  HOST_OUTSIDE_CALL(Platform_, PCD_PROTOCOL, Set16);
  HOST_OUTSIDE_CALL(Platform_, PCD_PROTOCOL, Set32);
  HOST_OUTSIDE_CALL(Platform_, PCD_PROTOCOL, Set64);
  HOST_OUTSIDE_CALL(Platform_, PCD_PROTOCOL, SetPtr);
  HOST_OUTSIDE_CALL(Platform_, PCD_PROTOCOL, SetBool);
  HOST_OUTSIDE_CALL(Platform_, PCD_PROTOCOL, Set8Ex);
  HOST_OUTSIDE_CALL(Platform_, PCD_PROTOCOL, Set16Ex);
  HOST_OUTSIDE_CALL(Platform_, PCD_PROTOCOL, Set32Ex);
  HOST_OUTSIDE_CALL(Platform_, PCD_PROTOCOL, Set64Ex);
  HOST_OUTSIDE_CALL(Platform_, PCD_PROTOCOL, SetPtrEx);
  HOST_OUTSIDE_CALL(Platform_, PCD_PROTOCOL, SetBoolEx);
  HOST_OUTSIDE_CALL(Platform_, PCD_PROTOCOL, CallbackOnSet);
  HOST_OUTSIDE_CALL(Platform_, PCD_PROTOCOL, CancelCallback);
  HOST_OUTSIDE_CALL(Platform_, PCD_PROTOCOL, GetNextToken);
  HOST_OUTSIDE_CALL(Platform_, PCD_PROTOCOL, GetNextTokenSpace);
  HOST_OUTSIDE_VALUE(Platform_, PCD_PROTOCOL, Get64);
  HOST_OUTSIDE_VALUE(Platform_, PCD_PROTOCOL, GetSize);
  HOST_OUTSIDE_VALUE(Platform_, PCD_PROTOCOL, Get64Ex);
  HOST_OUTSIDE_VALUE(Platform_, PCD_PROTOCOL, GetSizeEx);
}

PcdDouble::~PcdDouble() = default;

// The firmware is given the address of the member table, so this object must stay alive and in
// place while the protocol is installed.
EFI_HANDLE PcdDouble::InstallPi(HostFirmware &Firmware, EFI_HANDLE Handle) {
  return PiInstalled_.Install(Firmware, EFI_PCD_PROTOCOL_GUID, &Pi_, Handle);
}

EFI_HANDLE PcdDouble::InstallPlatform(HostFirmware &Firmware, EFI_HANDLE Handle) {
  return PlatformInstalled_.Install(Firmware, PCD_PROTOCOL_GUID, &Platform_, Handle);
}

// Uses the GUID's text, so equal GUIDs at different addresses name the same token. A null space
// becomes an empty string, which keeps tokens without a space apart from those with one.
PcdDouble::Key PcdDouble::KeyOf(const EFI_GUID *Space, UINTN Token) {
  return {Space != nullptr ? GuidText(*Space) : std::string(), Token};
}

void PcdDouble::Define(const EFI_GUID *Space, UINTN Token, Kind Type, const void *Value, size_t Size, size_t MaxSize) {
  // Storage is allocated zeroed at full capacity, so Size must not exceed MaxSize. Later writes
  // through SetPointer then never need to grow it.
  Entry E{Type, Size, MaxSize, std::vector<uint8_t>(MaxSize), EFI_SUCCESS};
  if (Size != 0) std::memcpy(E.Bytes.data(), Value, Size);
  // Defining a token again replaces its whole entry: a failure set by FailSet is gone, and
  // pointers handed out earlier by GetPointer are no longer valid.
  Tokens_[KeyOf(Space, Token)] = std::move(E);
}

void PcdDouble::DefineBool(const EFI_GUID *Space, UINTN Token, bool Value) {
  uint8_t B = Value ? 1 : 0;
  Define(Space, Token, Kind::Bool, &B, 1, 1);
}
void PcdDouble::Define8(const EFI_GUID *Space, UINTN Token, uint8_t Value) { Define(Space, Token, Kind::U8, &Value, 1, 1); }
void PcdDouble::Define16(const EFI_GUID *Space, UINTN Token, uint16_t Value) {
  auto B = LittleEndian(Value, 2);
  Define(Space, Token, Kind::U16, B.data(), 2, 2);
}
void PcdDouble::Define32(const EFI_GUID *Space, UINTN Token, uint32_t Value) {
  auto B = LittleEndian(Value, 4);
  Define(Space, Token, Kind::U32, B.data(), 4, 4);
}
void PcdDouble::Define64(const EFI_GUID *Space, UINTN Token, uint64_t Value) {
  auto B = LittleEndian(Value, 8);
  Define(Space, Token, Kind::U64, B.data(), 8, 8);
}
void PcdDouble::DefinePtr(const EFI_GUID *Space, UINTN Token, const std::vector<uint8_t> &Value, size_t MaxSize) {
  // Raises a capacity that is too small for the initial value: 6 bytes with MaxSize 4 give a
  // capacity of 6.
  if (MaxSize < Value.size()) MaxSize = Value.size();
  Define(Space, Token, Kind::Ptr, Value.data(), Value.size(), MaxSize);
}

// The token has to be defined first. The failure applies to each later set that passes the type
// and size checks, until FailSet with EFI_SUCCESS or a new definition clears it.
void PcdDouble::FailSet(const EFI_GUID *Space, UINTN Token, EFI_STATUS Status) {
  Entry *E = Find(Space, Token);
  if (E == nullptr) {
    DoubleError("PcdDouble::FailSet of an undefined token %llu", static_cast<unsigned long long>(Token));
    return;
  }
  E->SetFailure = Status;
}

PcdDouble::Entry *PcdDouble::Find(const EFI_GUID *Space, UINTN Number) {
  auto It = Tokens_.find(KeyOf(Space, Number));
  return It == Tokens_.end() ? nullptr : &It->second;
}

std::optional<std::vector<uint8_t>> PcdDouble::Value(const EFI_GUID *Space, UINTN Token) const {
  auto It = Tokens_.find(KeyOf(Space, Token));
  if (It == Tokens_.end()) return std::nullopt;
  // Copies only the bytes in use: a token with capacity 8 holding 3 bytes gives 3.
  return std::vector<uint8_t>(It->second.Bytes.begin(), It->second.Bytes.begin() + It->second.Size);
}

std::optional<uint64_t> PcdDouble::Integer(const EFI_GUID *Space, UINTN Token) const {
  auto It = Tokens_.find(KeyOf(Space, Token));
  if (It == Tokens_.end() || It->second.Type == Kind::Ptr) return std::nullopt;
  uint64_t Value = 0;
  // Reverses LittleEndian: 34 12 gives 0x34 | 0x12 << 8 = 0x1234. Widening before the shift is
  // needed, since shifts reach 56 bits for an 8-byte token.
  for (size_t I = 0; I < It->second.Size; ++I) Value |= uint64_t(It->second.Bytes[I]) << (8 * I);
  return Value;
}

// Counts size queries and pointer reads along with integer reads, including those that found no
// token or had the wrong type.
size_t PcdDouble::GetCount(const EFI_GUID *Space, UINTN Token) const {
  size_t Count = 0;
  std::string Wanted = KeyOf(Space, Token).first;
  for (const Call &C : Gets_)
    if (C.Token == Token && (C.Space ? GuidText(*C.Space) : std::string()) == Wanted) ++Count;
  return Count;
}

// Refused attempts are included, in call order; the Status of each tells whether the value was
// stored.
std::vector<PcdDouble::Call> PcdDouble::SetsOf(const EFI_GUID *Space, UINTN Token) const {
  std::vector<Call> Out;
  std::string Wanted = KeyOf(Space, Token).first;
  for (const Call &C : Sets_)
    if (C.Token == Token && (C.Space ? GuidText(*C.Space) : std::string()) == Wanted) Out.push_back(C);
  return Out;
}

// Only builds the entry; the caller completes it and appends it to the right log. The GUID is
// copied, so the log does not depend on the driver's pointer staying valid.
PcdDouble::Call PcdDouble::Record(Via Through, const char *Operation, const EFI_GUID *Space, UINTN Token) const {
  Call C{Through, Operation, std::nullopt, Token, {}, false, EFI_SUCCESS};
  if (Space != nullptr) C.Space = *Space;
  return C;
}

uint64_t PcdDouble::GetInteger(Via Through, const char *Operation, const EFI_GUID *Space, UINTN Token, Kind Width) {
  Call C = Record(Through, Operation, Space, Token);
  Entry *E = Find(Space, Token);
  C.Found = E != nullptr;
  // Logged before the checks, so a read of an undefined token is counted too, with Found false.
  Gets_.push_back(C);
  if (E == nullptr) return 0;
  // The return type has no room for a status, so a wrong type is reported as a test error. An
  // undefined token quietly reads as 0.
  if (E->Type != Width) {
    DoubleError("PCD %s of token %llu, which is a %s token", Operation, static_cast<unsigned long long>(Token), NameOf(E->Type));
    return 0;
  }
  uint64_t Value = 0;
  for (size_t I = 0; I < E->Size; ++I) Value |= uint64_t(E->Bytes[I]) << (8 * I);
  return Value;
}

VOID *PcdDouble::GetPointer(Via Through, const char *Operation, const EFI_GUID *Space, UINTN Token) {
  Call C = Record(Through, Operation, Space, Token);
  Entry *E = Find(Space, Token);
  C.Found = E != nullptr;
  Gets_.push_back(C);
  if (E == nullptr) return nullptr;
  if (E->Type != Kind::Ptr) {
    DoubleError("PCD %s of token %llu, which is a %s token", Operation, static_cast<unsigned long long>(Token), NameOf(E->Type));
    return nullptr;
  }
  // This is the live storage. SetPointer rewrites it in place, so a pointer obtained earlier shows
  // the new value.
  return E->Bytes.data();
}

UINTN PcdDouble::GetSize(Via Through, const char *Operation, const EFI_GUID *Space, UINTN Token) {
  Call C = Record(Through, Operation, Space, Token);
  Entry *E = Find(Space, Token);
  C.Found = E != nullptr;
  Gets_.push_back(C);
  // Works for tokens of every kind: 4 for a UINT32 token, and for a pointer token the current
  // length, not its capacity.
  return E == nullptr ? 0 : E->Size;
}

EFI_STATUS PcdDouble::SetInteger(Via Through, const char *Operation, const EFI_GUID *Space, UINTN Token, Kind Width, uint64_t Value) {
  Call C = Record(Through, Operation, Space, Token);
  // Taken before the checks, so the log shows what the driver tried to write even when the set is
  // refused.
  C.Value = LittleEndian(Value, WidthOf(Width));
  Entry *E = Find(Space, Token);
  C.Found = E != nullptr;
  // The order decides which status wins: a missing token, then a wrong type, then the failure set
  // by FailSet. In the final branch the types agree, so the recorded value is exactly E->Size
  // bytes long. Here a wrong type is only a status, not a test error.
  if (E == nullptr)
    C.Status = EFI_NOT_FOUND;
  else if (E->Type != Width)
    C.Status = EFI_INVALID_PARAMETER;
  else if (E->SetFailure != EFI_SUCCESS)
    C.Status = E->SetFailure;
  else
    std::memcpy(E->Bytes.data(), C.Value.data(), E->Size);
  Sets_.push_back(C);
  return C.Status;
}

EFI_STATUS PcdDouble::SetPointer(Via Through, const char *Operation, const EFI_GUID *Space, UINTN Token, UINTN *Size, const VOID *Buffer) {
  Call C = Record(Through, Operation, Space, Token);
  // Size must be checked before it is read. A null Buffer is accepted with *Size 0, which sets an
  // empty value.
  if (Size == nullptr || (Buffer == nullptr && *Size != 0)) {
    DoubleError("PCD %s of token %llu with a null size or buffer", Operation, static_cast<unsigned long long>(Token));
    C.Status = EFI_INVALID_PARAMETER;
    Sets_.push_back(C);
    return C.Status;
  }
  const auto *P = static_cast<const uint8_t *>(Buffer);
  // Copied before the capacity check, so an oversized attempt is logged in full. With capacity 16
  // and *Size 20, the log keeps 20 bytes while the caller gets EFI_INVALID_PARAMETER and *Size 16.
  C.Value.assign(P, P + *Size);
  Entry *E = Find(Space, Token);
  C.Found = E != nullptr;
  if (E == nullptr) {
    C.Status = EFI_NOT_FOUND;
  } else if (E->Type != Kind::Ptr) {
    C.Status = EFI_INVALID_PARAMETER;
  } else if (*Size > E->MaxSize) {
    *Size = E->MaxSize;
    C.Status = EFI_INVALID_PARAMETER;
  } else if (E->SetFailure != EFI_SUCCESS) {
    C.Status = E->SetFailure;
  } else {
    // Clears the full capacity first, so that replacing 6 bytes with 2 leaves zeros behind them
    // and not the old tail, which a holder of the pointer could still read.
    std::fill(E->Bytes.begin(), E->Bytes.end(), 0);
    if (*Size != 0) std::memcpy(E->Bytes.data(), P, *Size);
    E->Size = *Size;
  }
  Sets_.push_back(C);
  return C.Status;
}

}  // namespace host

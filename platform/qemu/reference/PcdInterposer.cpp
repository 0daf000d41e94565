#include "platform/qemu/reference/PcdInterposer.h"

#include "contracts/PcdTokens.h"
#include "platform/qemu/report/RefReport.h"
#include "support/Globals.h"
#include "support/Memory.h"

// The firmware's own tables, null until InstallPcdInterposer has found them.
PCD_PROTOCOL     *gOriginalPcd;
EFI_PCD_PROTOCOL *gOriginalPiPcd;

namespace {

// One shadow per token of the drivers' contract, in the contract's order.
constexpr PcdShadowToken ShadowOf(UINTN Index) {
  return {kPcdTokenContracts[Index].Space, kPcdTokenContracts[Index].Token, kPcdTokenContracts[Index].Kind, 0, 0, {}};
}
static_assert(kPcdTokenContractCount == 9, "one ShadowOf per contract row");
PcdShadowToken gTokens[kPcdTokenContractCount] = {
    ShadowOf(0), ShadowOf(1), ShadowOf(2), ShadowOf(3), ShadowOf(4), ShadowOf(5), ShadowOf(6), ShadowOf(7), ShadowOf(8),
};

UINTN WidthOf(PcdTokenKind Kind) {
  switch (Kind) {
    case kPcdKindBool: return 1;
    case kPcdKind16: return 2;
    case kPcdKind32: return 4;
    default: return 0;
  }
}

VOID ReportToken(RefReport &Line, const EFI_GUID *Space, UINTN Token) {
  if (Space != nullptr) Line.Guid("space", *Space);
  Line.Hex("token", Token);
}

// ---- reads ----------------------------------------------------------------

UINT64 ServeGet(const CHAR8 *Name, PcdShadowToken *T, UINTN Width) {
  UINT64 Value = T->Value;
  if (T->Kind == kPcdKindPtr) {
    Value = 0;
    for (UINTN I = 0; I < Width && I < T->Size; ++I) Value |= static_cast<UINT64>(T->Buffer[I]) << (8 * I);
  }
  if (Width < 8) Value &= (1ULL << (8 * Width)) - 1;
  RefReport Line(Name);
  ReportToken(Line, T->Space, T->Token);
  Line.Hex("value", Value).Text("served", "reference");
  if (WidthOf(T->Kind) != Width) Line.Boolean("width-mismatch", TRUE);
  Line.Send();
  return Value;
}

template <class V> UINT64 AsNumber(V Value) { return static_cast<UINT64>(Value); }
// static_cast cannot turn a pointer into an integer, so pointers need this specialisation to be
// reported by Forwarded.
template <> UINT64 AsNumber(VOID *Value) { return reinterpret_cast<UINT64>(Value); }

// The firmware has already been called when this runs, as the call is the argument Value. It only
// reports the result and passes it on unchanged.
template <class V> V Forwarded(const CHAR8 *Name, const EFI_GUID *Space, UINTN Token, V Value) {
  RefReport Line(Name);
  ReportToken(Line, Space, Token);
  Line.Hex("value", AsNumber(Value)).Text("served", "firmware");
  Line.Send();
  return Value;
}

VOID *ServeGetPtr(const CHAR8 *Name, PcdShadowToken *T) {
  RefReport Line(Name);
  ReportToken(Line, T->Space, T->Token);
  if (T->Kind == kPcdKindPtr) Line.Unsigned("size", T->Size).Text16("text", reinterpret_cast<CHAR16 *>(T->Buffer), T->Size / 2);
  Line.Text("served", "reference").Send();
  return T->Kind == kPcdKindPtr ? static_cast<VOID *>(T->Buffer) : static_cast<VOID *>(&T->Value);
}

UINTN ServeGetSize(const CHAR8 *Name, PcdShadowToken *T) {
  UINTN Size = T->Kind == kPcdKindPtr ? T->Size : WidthOf(T->Kind);
  RefReport Line(Name);
  ReportToken(Line, T->Space, T->Token);
  Line.Unsigned("size", Size).Text("served", "reference").Send();
  return Size;
}

// ---- writes ---------------------------------------------------------------

EFI_STATUS ServeSet(const CHAR8 *Name, PcdShadowToken *T, PcdTokenKind Kind, UINT64 Value) {
  EFI_STATUS Status = EFI_INVALID_PARAMETER;
  if (T->Kind == Kind) {
    T->Value = Kind == kPcdKindBool ? (Value != 0 ? 1 : 0) : Value;
    Status = EFI_SUCCESS;
  }
  RefReport Line(Name);
  ReportToken(Line, T->Space, T->Token);
  Line.Hex("value", Value).Text("served", "reference").Status("status", Status).Send();
  return Status;
}

EFI_STATUS ServeSetPtr(const CHAR8 *Name, PcdShadowToken *T, UINTN *Size, VOID *Buffer) {
  EFI_STATUS Status = EFI_SUCCESS;
  if (T->Kind != kPcdKindPtr || Size == nullptr || (Buffer == nullptr && *Size != 0)) {
    Status = EFI_INVALID_PARAMETER;
  } else if (*Size > kPcdShadowPtrCapacity) {
    *Size = kPcdShadowPtrCapacity;
    Status = EFI_INVALID_PARAMETER;
  } else {
    ZeroBuffer(T->Buffer, sizeof(T->Buffer));
    CopyBuffer(T->Buffer, Buffer, *Size);
    T->Size = *Size;
  }
  RefReport Line(Name);
  ReportToken(Line, T->Space, T->Token);
  if (Status == EFI_SUCCESS) Line.Unsigned("size", T->Size).Text16("text", reinterpret_cast<CHAR16 *>(T->Buffer), T->Size / 2);
  Line.Text("served", "reference").Status("status", Status).Send();
  return Status;
}

// Counterpart of Forwarded for calls that return a status: the firmware has already done the work,
// and its status is returned as it came.
EFI_STATUS ForwardedStatus(const CHAR8 *Name, const EFI_GUID *Space, UINTN Token, EFI_STATUS Status) {
  RefReport Line(Name);
  ReportToken(Line, Space, Token);
  Line.Text("served", "firmware").Status("status", Status).Send();
  return Status;
}

EFI_STATUS Unsupported(const CHAR8 *Name, const EFI_GUID *Space, UINTN Token) {
  RefReport Line(Name);
  ReportToken(Line, Space, Token);
  Line.Text("served", "reference").Status("status", EFI_UNSUPPORTED).Send();
  return EFI_UNSUPPORTED;
}

// ---- PCD_PROTOCOL -----------------------------------------------------------

#define PCD_FORWARD_GET(Op, Type, Width)                                                                    \
  Type EFIAPI Plat##Op(UINTN Token) {                                                                      \
    if (PcdShadowToken *T = PcdShadowFind(nullptr, Token)) return static_cast<Type>(ServeGet("Pcd." #Op, T, Width)); \
    return Forwarded("Pcd." #Op, nullptr, Token, gOriginalPcd->Op(Token));                                \
  }                                                                                                        \
  Type EFIAPI Plat##Op##Ex(const EFI_GUID *Guid, UINTN Token) {                                            \
    if (PcdShadowToken *T = PcdShadowFind(Guid, Token)) return static_cast<Type>(ServeGet("Pcd." #Op "Ex", T, Width)); \
    return Forwarded("Pcd." #Op "Ex", Guid, Token, gOriginalPcd->Op##Ex(Guid, Token));                   \
  }                                                                                                        \
  Type EFIAPI Pi##Op(const EFI_GUID *Guid, UINTN Token) {                                                  \
    if (PcdShadowToken *T = PcdShadowFind(Guid, Token)) return static_cast<Type>(ServeGet("PiPcd." #Op, T, Width)); \
    return Forwarded("PiPcd." #Op, Guid, Token, gOriginalPiPcd->Op(Guid, Token));                        \
  }

// Each use makes three getters, such as PlatGet8, PlatGet8Ex and PiGet8. The first looks only
// among the tokens without a space, the other two use the caller's GUID. Width must be the size of
// Type: ServeGet cuts the value to Width, so the cast to Type loses nothing.
PCD_FORWARD_GET(Get8, UINT8, 1)
PCD_FORWARD_GET(Get16, UINT16, 2)
PCD_FORWARD_GET(Get32, UINT32, 4)
PCD_FORWARD_GET(Get64, UINT64, 8)
PCD_FORWARD_GET(GetBool, BOOLEAN, 1)

#define PCD_FORWARD_SET(Op, Type, Kind)                                                                     \
  EFI_STATUS EFIAPI Plat##Op(UINTN Token, Type Value) {                                                    \
    if (PcdShadowToken *T = PcdShadowFind(nullptr, Token)) return ServeSet("Pcd." #Op, T, Kind, Value);   \
    return ForwardedStatus("Pcd." #Op, nullptr, Token, gOriginalPcd->Op(Token, Value));              \
  }                                                                                                        \
  EFI_STATUS EFIAPI Plat##Op##Ex(const EFI_GUID *Guid, UINTN Token, Type Value) {                          \
    if (PcdShadowToken *T = PcdShadowFind(Guid, Token)) return ServeSet("Pcd." #Op "Ex", T, Kind, Value); \
    return ForwardedStatus("Pcd." #Op "Ex", Guid, Token, gOriginalPcd->Op##Ex(Guid, Token, Value));  \
  }                                                                                                        \
  EFI_STATUS EFIAPI Pi##Op(const EFI_GUID *Guid, UINTN Token, Type Value) {                                \
    if (PcdShadowToken *T = PcdShadowFind(Guid, Token)) return ServeSet("PiPcd." #Op, T, Kind, Value);    \
    return ForwardedStatus("PiPcd." #Op, Guid, Token, gOriginalPiPcd->Op(Guid, Token, Value));       \
  }

// No token of ours is 8 or 64 bits wide: those sets are refused for ours.
constexpr PcdTokenKind kNoKind = static_cast<PcdTokenKind>(0xFF);
PCD_FORWARD_SET(Set8, UINT8, kNoKind)
PCD_FORWARD_SET(Set16, UINT16, kPcdKind16)
PCD_FORWARD_SET(Set32, UINT32, kPcdKind32)
PCD_FORWARD_SET(Set64, UINT64, kNoKind)
PCD_FORWARD_SET(SetBool, BOOLEAN, kPcdKindBool)

VOID EFIAPI PlatSetSku(UINTN Sku) { gOriginalPcd->SetSku(Sku); }
// SKU selection goes straight to the firmware without a report; the values in gTokens do not
// depend on it.
VOID EFIAPI PiSetSku(UINTN Sku) { gOriginalPiPcd->SetSku(Sku); }

VOID *EFIAPI PlatGetPtr(UINTN Token) {
  if (PcdShadowToken *T = PcdShadowFind(nullptr, Token)) return ServeGetPtr("Pcd.GetPtr", T);
  return Forwarded("Pcd.GetPtr", nullptr, Token, gOriginalPcd->GetPtr(Token));
}
VOID *EFIAPI PlatGetPtrEx(const EFI_GUID *Guid, UINTN Token) {
  if (PcdShadowToken *T = PcdShadowFind(Guid, Token)) return ServeGetPtr("Pcd.GetPtrEx", T);
  return Forwarded("Pcd.GetPtrEx", Guid, Token, gOriginalPcd->GetPtrEx(Guid, Token));
}
VOID *EFIAPI PiGetPtr(const EFI_GUID *Guid, UINTN Token) {
  if (PcdShadowToken *T = PcdShadowFind(Guid, Token)) return ServeGetPtr("PiPcd.GetPtr", T);
  return Forwarded("PiPcd.GetPtr", Guid, Token, gOriginalPiPcd->GetPtr(Guid, Token));
}

// The size must come from the same side as the value, or a caller would read a token served here
// with the length of the firmware's token.
UINTN EFIAPI PlatGetSize(UINTN Token) {
  if (PcdShadowToken *T = PcdShadowFind(nullptr, Token)) return ServeGetSize("Pcd.GetSize", T);
  return Forwarded("Pcd.GetSize", nullptr, Token, gOriginalPcd->GetSize(Token));
}
UINTN EFIAPI PlatGetSizeEx(const EFI_GUID *Guid, UINTN Token) {
  if (PcdShadowToken *T = PcdShadowFind(Guid, Token)) return ServeGetSize("Pcd.GetSizeEx", T);
  return Forwarded("Pcd.GetSizeEx", Guid, Token, gOriginalPcd->GetSizeEx(Guid, Token));
}
UINTN EFIAPI PiGetSize(const EFI_GUID *Guid, UINTN Token) {
  if (PcdShadowToken *T = PcdShadowFind(Guid, Token)) return ServeGetSize("PiPcd.GetSize", T);
  return Forwarded("PiPcd.GetSize", Guid, Token, gOriginalPiPcd->GetSize(Guid, Token));
}

// Size is passed on as a pointer, so the caller sees a corrected size from whichever side handled
// the call.
EFI_STATUS EFIAPI PlatSetPtr(UINTN Token, UINTN *Size, VOID *Buffer) {
  if (PcdShadowToken *T = PcdShadowFind(nullptr, Token)) return ServeSetPtr("Pcd.SetPtr", T, Size, Buffer);
  return ForwardedStatus("Pcd.SetPtr", nullptr, Token, gOriginalPcd->SetPtr(Token, Size, Buffer));
}
EFI_STATUS EFIAPI PlatSetPtrEx(const EFI_GUID *Guid, UINTN Token, UINTN *Size, VOID *Buffer) {
  if (PcdShadowToken *T = PcdShadowFind(Guid, Token)) return ServeSetPtr("Pcd.SetPtrEx", T, Size, Buffer);
  return ForwardedStatus("Pcd.SetPtrEx", Guid, Token, gOriginalPcd->SetPtrEx(Guid, Token, Size, Buffer));
}
EFI_STATUS EFIAPI PiSetPtr(const EFI_GUID *Guid, UINTN Token, UINTN *Size, VOID *Buffer) {
  if (PcdShadowToken *T = PcdShadowFind(Guid, Token)) return ServeSetPtr("PiPcd.SetPtr", T, Size, Buffer);
  return ForwardedStatus("PiPcd.SetPtr", Guid, Token, gOriginalPiPcd->SetPtr(Guid, Token, Size, Buffer));
}

// Setting a token in gTokens calls no callbacks, so a registration for one is refused instead of
// being accepted and never firing. The second lookup ignores the GUID: token 58 is refused here
// under a foreign GUID too.
EFI_STATUS EFIAPI PlatCallbackOnSet(const EFI_GUID *Guid, UINTN Token, PCD_PROTOCOL_CALLBACK Callback) {
  if (PcdShadowFind(Guid, Token) != nullptr || PcdShadowFind(nullptr, Token) != nullptr) {
    return Unsupported("Pcd.CallbackOnSet", Guid, Token);
  }
  return gOriginalPcd->CallbackOnSet(Guid, Token, Callback);
}
EFI_STATUS EFIAPI PlatCancelCallback(const EFI_GUID *Guid, UINTN Token, PCD_PROTOCOL_CALLBACK Callback) {
  if (PcdShadowFind(Guid, Token) != nullptr || PcdShadowFind(nullptr, Token) != nullptr) {
    return Unsupported("Pcd.CancelCallback", Guid, Token);
  }
  return gOriginalPcd->CancelCallback(Guid, Token, Callback);
}
// Looks only at the exact space and token, so token 58 under a foreign GUID goes to the firmware,
// unlike in PlatCallbackOnSet.
EFI_STATUS EFIAPI PiCallbackOnSet(const EFI_GUID *Guid, UINTN Token, EFI_PCD_PROTOCOL_CALLBACK Callback) {
  if (PcdShadowFind(Guid, Token) != nullptr) return Unsupported("PiPcd.CallbackOnSet", Guid, Token);
  return gOriginalPiPcd->CallbackOnSet(Guid, Token, Callback);
}
EFI_STATUS EFIAPI PiCancelCallback(const EFI_GUID *Guid, UINTN Token, EFI_PCD_PROTOCOL_CALLBACK Callback) {
  if (PcdShadowFind(Guid, Token) != nullptr) return Unsupported("PiPcd.CancelCallback", Guid, Token);
  return gOriginalPiPcd->CancelCallback(Guid, Token, Callback);
}

// Enumeration is the firmware's: our tokens are not listed.
EFI_STATUS EFIAPI PlatGetNextToken(const EFI_GUID *Guid, UINTN *Token) { return gOriginalPcd->GetNextToken(Guid, Token); }
EFI_STATUS EFIAPI PlatGetNextTokenSpace(const EFI_GUID **Guid) { return gOriginalPcd->GetNextTokenSpace(Guid); }
EFI_STATUS EFIAPI PiGetNextToken(const EFI_GUID *Guid, UINTN *Token) { return gOriginalPiPcd->GetNextToken(Guid, Token); }
EFI_STATUS EFIAPI PiGetNextTokenSpace(const EFI_GUID **Guid) { return gOriginalPiPcd->GetNextTokenSpace(Guid); }

}  // namespace

// The entries must follow the member order of PCD_PROTOCOL. The compiler does not catch every
// mix-up: PlatCallbackOnSet and PlatCancelCallback, for one, have the same signature.
PCD_PROTOCOL gShadowPcd = {
    PlatSetSku,     PlatGet8,       PlatGet16,       PlatGet32,         PlatGet64,          PlatGetPtr,
    PlatGetBool,    PlatGetSize,    PlatGet8Ex,      PlatGet16Ex,       PlatGet32Ex,        PlatGet64Ex,
    PlatGetPtrEx,   PlatGetBoolEx,  PlatGetSizeEx,   PlatSet8,          PlatSet16,          PlatSet32,
    PlatSet64,      PlatSetPtr,     PlatSetBool,     PlatSet8Ex,        PlatSet16Ex,        PlatSet32Ex,
    PlatSet64Ex,    PlatSetPtrEx,   PlatSetBoolEx,   PlatCallbackOnSet, PlatCancelCallback, PlatGetNextToken,
    PlatGetNextTokenSpace,
};

// Ordered by the members of EFI_PCD_PROTOCOL, which has one form of each access where PCD_PROTOCOL
// has two.
EFI_PCD_PROTOCOL gShadowPiPcd = {
    PiSetSku, PiGet8,  PiGet16, PiGet32, PiGet64,  PiGetPtr,        PiGetBool,        PiGetSize,      PiSet8,
    PiSet16,  PiSet32, PiSet64, PiSetPtr, PiSetBool, PiCallbackOnSet, PiCancelCallback, PiGetNextToken, PiGetNextTokenSpace,
};

// Clears the contents only; the rows keep their space, number and kind, so the same tokens are
// still served, now as zero or empty.
VOID PcdShadowReset() {
  for (PcdShadowToken &T : gTokens) {
    T.Value = 0;
    T.Size = 0;
    ZeroBuffer(T.Buffer, sizeof(T.Buffer));
  }
}

// Decides whether an access is served here. The number and the space must both match: a null Space
// finds only rows without one, and GUIDs are compared by content, not by address. The result
// points into gTokens, so callers change the row itself; nullptr means the firmware is to be
// asked.
PcdShadowToken *PcdShadowFind(const EFI_GUID *Space, UINTN Token) {
  for (PcdShadowToken &T : gTokens) {
    if (T.Token != Token) continue;
    if (Space == nullptr && T.Space == nullptr) return &T;
    if (Space != nullptr && T.Space != nullptr && GuidEquals(*Space, *T.Space)) return &T;
  }
  return nullptr;
}

EFI_STATUS PcdShadowPreset(UINTN Token, UINT64 Value, const CHAR16 *Text) {
  PcdShadowToken *T = PcdShadowFind(nullptr, Token);
  if (T == nullptr && Token == kPcdAuthenticationActive) T = PcdShadowFind(&AuthenticationActiveTokenSpaceGuid, Token);
  if (T == nullptr) return EFI_NOT_FOUND;
  if ((T->Kind == kPcdKindPtr) != (Text != nullptr)) return EFI_INVALID_PARAMETER;
  if (Text == nullptr) {
    T->Value = T->Kind == kPcdKindBool ? (Value != 0 ? 1 : 0) : Value;
    return EFI_SUCCESS;
  }
  UINTN Chars = 0;
  while (Text[Chars] != 0) ++Chars;
  UINTN Size = (Chars + 1) * sizeof(CHAR16);
  if (Size > kPcdShadowPtrCapacity) return EFI_INVALID_PARAMETER;
  ZeroBuffer(T->Buffer, sizeof(T->Buffer));
  CopyBuffer(T->Buffer, Text, Size);
  T->Size = Size;
  return EFI_SUCCESS;
}

// Replaces both protocols on the firmware's handle, or neither. The out parameters are written
// only on success.
EFI_STATUS InstallPcdInterposer(PCD_PROTOCOL **OriginalPcd, EFI_PCD_PROTOCOL **OriginalPiPcd) {
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &PCD_PROTOCOL_GUID, nullptr, &Count, &Handles);
  if (EFI_ERROR(Status)) return Status;
  // Only the first handle is used. It is copied out before the buffer, which belongs to the caller
  // of LocateHandleBuffer, is freed.
  EFI_HANDLE Handle = Count > 0 ? Handles[0] : nullptr;
  gBS->FreePool(Handles);
  if (Handle == nullptr) return EFI_NOT_FOUND;

  VOID *Platform = nullptr;
  VOID *Pi = nullptr;
  Status = gBS->HandleProtocol(Handle, &PCD_PROTOCOL_GUID, &Platform);
  if (EFI_ERROR(Status) || Platform == nullptr) return EFI_NOT_FOUND;
  // Both interfaces are looked up before anything is replaced, so a handle that lacks one of them
  // is left as it was.
  Status = gBS->HandleProtocol(Handle, &EFI_PCD_PROTOCOL_GUID, &Pi);
  if (EFI_ERROR(Status) || Pi == nullptr) return EFI_NOT_FOUND;
  // Has to happen before the first replacement: reinstalling a protocol signals its notifications,
  // and a caller may then use the new table at once.
  gOriginalPcd = static_cast<PCD_PROTOCOL *>(Platform);
  gOriginalPiPcd = static_cast<EFI_PCD_PROTOCOL *>(Pi);

  // Later lookups find the new table, but code that fetched the old pointer earlier keeps calling
  // the firmware directly.
  Status = gBS->ReinstallProtocolInterface(Handle, &PCD_PROTOCOL_GUID, Platform, &gShadowPcd);
  if (EFI_ERROR(Status)) return Status;
  Status = gBS->ReinstallProtocolInterface(Handle, &EFI_PCD_PROTOCOL_GUID, Pi, &gShadowPiPcd);
  // The second replacement failed, so the first is taken back and callers do not see one protocol
  // replaced and the other not.
  if (EFI_ERROR(Status)) {
    (VOID)gBS->ReinstallProtocolInterface(Handle, &PCD_PROTOCOL_GUID, &gShadowPcd, Platform);
    return Status;
  }
  *OriginalPcd = gOriginalPcd;
  *OriginalPiPcd = gOriginalPiPcd;
  return EFI_SUCCESS;
}

VOID PcdInterposerSelfCheck() {
  VOID *Located = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&PCD_PROTOCOL_GUID, nullptr, &Located)) || Located == nullptr) return;
  auto *Pcd = static_cast<PCD_PROTOCOL *>(Located);
  UINT16 Served = Pcd->Get16(kPcdBoardId);
  RefReport("Pcd.Check")
      .Boolean("interposed", Pcd == &gShadowPcd ? TRUE : FALSE)
      .Hex("token", kPcdBoardId)
      .Hex("value", Served)
      .Send();
  if (gOriginalPcd == nullptr) return;
  // The firmware's first token that is not one of ours, read both ways.
  // Without enumeration, token 57: the firmware's numbering is dense and it
  // has a token 58.
  UINTN Token = 0;
  BOOLEAN Listed = !EFI_ERROR(gOriginalPcd->GetNextToken(nullptr, &Token)) && Token != 0;
  if (!Listed) Token = 57;
  for (UINTN Tries = 0; Tries < 64 && Token != 0; ++Tries) {
    if (PcdShadowFind(nullptr, Token) != nullptr) {
      if (!Listed || EFI_ERROR(gOriginalPcd->GetNextToken(nullptr, &Token))) break;
      continue;
    }
    UINTN Size = gOriginalPcd->GetSize(Token);
    if (Size != 1 && Size != 2 && Size != 4 && Size != 8) {
      if (!Listed || EFI_ERROR(gOriginalPcd->GetNextToken(nullptr, &Token))) break;
      continue;
    }
    UINT64 Direct = 0;
    UINT64 Through = 0;
    switch (Size) {
      case 1: Direct = gOriginalPcd->Get8(Token); Through = Pcd->Get8(Token); break;
      case 2: Direct = gOriginalPcd->Get16(Token); Through = Pcd->Get16(Token); break;
      case 4: Direct = gOriginalPcd->Get32(Token); Through = Pcd->Get32(Token); break;
      default: Direct = gOriginalPcd->Get64(Token); Through = Pcd->Get64(Token); break;
    }
    RefReport("Pcd.Check")
        .Hex("token", Token)
        .Unsigned("size", Size)
        .Hex("firmware", Direct)
        .Hex("forwarded", Through)
        .Boolean("match", Direct == Through ? TRUE : FALSE)
        .Boolean("enumerated", Listed)
        .Send();
    return;
  }
  RefReport("Pcd.Check").Text("note", "no-firmware-token").Send();
}

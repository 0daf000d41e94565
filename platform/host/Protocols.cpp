// The protocol database: handles carrying GUID-named interfaces, with the
// handle semantics a driver can observe. A handle whose last protocol is
// removed is gone: it is refused from then on, and its address is never
// handed out again.
#include "platform/host/State.h"

#include <algorithm>

#include "platform/host/OutsideCalls.h"

namespace host {

// The value a driver holds is the address of the heap record itself. Handles owns the record and
// HandleByAddress makes it findable; uninstalling leaves both entries in place, which keeps the
// address occupied so that no later handle can receive it.
FirmwareState::Handle *FirmwareState::NewHandle() {
  auto H = std::make_unique<Handle>();
  H->Id = Handles.size() + 1;
  Handle *Raw = H.get();
  HandleByAddress[Raw] = Raw;
  Handles.push_back(std::move(H));
  return Raw;
}

// Looks the value up as a map key and never dereferences it, so a null, stale or made-up handle
// gives null instead of a bad read. A handle that has lost its last protocol is still found in the
// map but refused because Alive is false.
FirmwareState::Handle *FirmwareState::LiveHandle(EFI_HANDLE Value) const {
  auto It = HandleByAddress.find(Value);
  if (It == HandleByAddress.end() || !It->second->Alive) return nullptr;
  return It->second;
}

// At most one entry can match, because Install refuses a GUID the handle already carries. The
// result stays valid while other protocols are added, since each entry has its own allocation, but
// it dangles once Uninstall erases that entry.
FirmwareState::Interface *FirmwareState::Find(Handle *H, const EFI_GUID &Guid) const {
  for (auto &I : H->Protocols)
    if (GuidEquals(I->Guid, Guid)) return I.get();
  return nullptr;
}

// A null *Value asks for a new handle, which is written back to *Value; otherwise the protocol
// joins the live handle given. All checks come before any change, so a refused install creates no
// handle. A null Pointer is accepted as an interface.
EFI_STATUS FirmwareState::Install(EFI_HANDLE *Value, const EFI_GUID *Guid, VOID *Pointer) {
  if (Value == nullptr || Guid == nullptr) return EFI_INVALID_PARAMETER;
  Handle *H = nullptr;
  if (*Value != nullptr) {
    H = LiveHandle(*Value);
    if (H == nullptr) return EFI_INVALID_PARAMETER;
    if (Find(H, *Guid) != nullptr) return EFI_INVALID_PARAMETER;
  } else {
    H = NewHandle();
    *Value = H;
  }
  // The sequence number belongs to the interface, not the handle, and gives HandlesWith its order.
  H->Protocols.push_back(std::make_unique<Interface>(Interface{*Guid, Pointer, NextSequence++}));
  return EFI_SUCCESS;
}

EFI_STATUS FirmwareState::Uninstall(EFI_HANDLE Value, const EFI_GUID *Guid, VOID *Pointer) {
  Handle *H = LiveHandle(Value);
  if (H == nullptr || Guid == nullptr) return EFI_INVALID_PARAMETER;
  // GUID and pointer must both match, so a caller that passes an outdated interface pointer gets
  // EFI_NOT_FOUND and removes nothing.
  auto It = std::find_if(H->Protocols.begin(), H->Protocols.end(),
                         [&](const auto &I) { return GuidEquals(I->Guid, *Guid) && I->Pointer == Pointer; });
  if (It == H->Protocols.end()) return EFI_NOT_FOUND;
  H->Protocols.erase(It);
  // Only the flag changes; the record has to stay in Handles so that LiveHandle can recognise the
  // old value and refuse it.
  if (H->Protocols.empty()) H->Alive = false;
  return EFI_SUCCESS;
}

// Orders handles by when this GUID was installed on them, not by when they were created. If handle
// 1 is older but received the GUID at sequence 9, and handle 2 received it at sequence 5, the
// result is handle 2, then handle 1. The front element is the one LocateProtocol and FindProtocol
// answer with.
std::vector<FirmwareState::Handle *> FirmwareState::HandlesWith(const EFI_GUID &Guid) const {
  std::vector<std::pair<uint64_t, Handle *>> Found;
  for (const auto &H : Handles) {
    if (!H->Alive) continue;
    if (Interface *I = Find(H.get(), Guid)) Found.emplace_back(I->Sequence, H.get());
  }
  std::sort(Found.begin(), Found.end(), [](const auto &A, const auto &B) { return A.first < B.first; });
  std::vector<Handle *> Out;
  for (auto &F : Found) Out.push_back(F.second);
  return Out;
}

namespace {

using State = FirmwareState;

// The handles a LocateHandle search selects, in the order the driver sees them.
EFI_STATUS SearchHandles(State &S, EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, VOID *SearchKey,
                         std::vector<EFI_HANDLE> &Out) {
  // AllHandles follows the order of the Handles list, while ByProtocol follows installation order.
  // SearchKey is not read, as a search by registration is recorded as unsupported and refused.
  switch (SearchType) {
    case AllHandles:
      for (const auto &H : S.Handles)
        if (H->Alive) Out.push_back(H.get());
      return EFI_SUCCESS;
    case ByProtocol:
      if (Protocol == nullptr) return EFI_INVALID_PARAMETER;
      for (State::Handle *H : S.HandlesWith(*Protocol)) Out.push_back(H);
      return EFI_SUCCESS;
    default:
      S.Unsupported.push_back("LocateHandle(ByRegisterNotify)");
      return EFI_UNSUPPORTED;
  }
}

// Collects the GUID/interface pairs of a varargs call up to the null GUID.
std::vector<std::pair<const EFI_GUID *, VOID *>> Pairs(va_list Args) {
  // The arguments A, PA, B, PB, null give two pairs. The terminator stands in a GUID's place and
  // has no interface after it, so it must be tested before the second va_arg. A null interface
  // does not end the list. The GUIDs are kept as the caller's pointers, not copied.
  std::vector<std::pair<const EFI_GUID *, VOID *>> Out;
  for (;;) {
    const EFI_GUID *Guid = va_arg(Args, const EFI_GUID *);
    if (Guid == nullptr) break;
    VOID *Interface = va_arg(Args, VOID *);
    Out.emplace_back(Guid, Interface);
  }
  return Out;
}

EFI_STATUS EFIAPI InstallProtocolInterface(EFI_HANDLE *Handle, const EFI_GUID *Protocol, EFI_INTERFACE_TYPE InterfaceType,
                                           VOID *Interface) {
  if (InterfaceType != EFI_NATIVE_INTERFACE) return EFI_INVALID_PARAMETER;
  return Services::Live().Install(Handle, Protocol, Interface);
}

EFI_STATUS EFIAPI ReinstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *OldInterface,
                                             VOID *NewInterface) {
  State &S = Services::Live();
  State::Handle *H = S.LiveHandle(Handle);
  if (H == nullptr || Protocol == nullptr) return EFI_INVALID_PARAMETER;
  State::Interface *I = S.Find(H, *Protocol);
  if (I == nullptr || I->Pointer != OldInterface) return EFI_NOT_FOUND;
  // Swaps the pointer in place and leaves Sequence alone, so the handle keeps its position in
  // HandlesWith. Uninstalling and installing again would move it to the end, and would kill the
  // handle if this were its last protocol.
  I->Pointer = NewInterface;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UninstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *Interface) {
  return Services::Live().Uninstall(Handle, Protocol, Interface);
}

EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface) {
  // Once both pointers are known to be usable, the output is cleared, so every later failure
  // leaves null there rather than the caller's old value.
  if (Interface == nullptr || Protocol == nullptr) return EFI_INVALID_PARAMETER;
  *Interface = nullptr;
  State &S = Services::Live();
  State::Handle *H = S.LiveHandle(Handle);
  if (H == nullptr) return EFI_INVALID_PARAMETER;
  State::Interface *I = S.Find(H, *Protocol);
  if (I == nullptr) return EFI_UNSUPPORTED;
  *Interface = I->Pointer;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, VOID *SearchKey,
                               UINTN *BufferSize, EFI_HANDLE *Buffer) {
  if (BufferSize == nullptr) return EFI_INVALID_PARAMETER;
  State &S = Services::Live();
  std::vector<EFI_HANDLE> Found;
  EFI_STATUS Status = SearchHandles(S, SearchType, Protocol, SearchKey, Found);
  if (EFI_ERROR(Status)) return Status;
  // Nothing found is settled before the size is compared; otherwise an empty result would need 0
  // bytes and pass as a success.
  if (Found.empty()) {
    *BufferSize = 0;
    return EFI_NOT_FOUND;
  }
  UINTN Needed = Found.size() * sizeof(EFI_HANDLE);
  // Supports the usual two calls: with three handles of 8 bytes and *BufferSize at 16, it stores
  // 24 and answers EFI_BUFFER_TOO_SMALL. Buffer is tested for null only after this, so a first
  // call with size 0 and a null buffer can ask for the size.
  if (*BufferSize < Needed) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer == nullptr) return EFI_INVALID_PARAMETER;
  std::copy(Found.begin(), Found.end(), Buffer);
  *BufferSize = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, VOID *SearchKey,
                                     UINTN *NoHandles, EFI_HANDLE **Buffer) {
  if (NoHandles == nullptr || Buffer == nullptr) return EFI_INVALID_PARAMETER;
  *NoHandles = 0;
  *Buffer = nullptr;
  State &S = Services::Live();
  std::vector<EFI_HANDLE> Found;
  EFI_STATUS Status = SearchHandles(S, SearchType, Protocol, SearchKey, Found);
  if (EFI_ERROR(Status)) return Status;
  // Returned before the allocation, so a caller that gets EFI_NOT_FOUND has no block to free.
  if (Found.empty()) return EFI_NOT_FOUND;
  VOID *Block = nullptr;
  // The array comes from the tracked pool: planned allocation failures reach it, and it counts as
  // a live block until the caller passes it to FreePool. The outputs are set only after this
  // succeeds, so a failure leaves 0 and null.
  if (EFI_ERROR(S.Allocate(EfiBootServicesData, Found.size() * sizeof(EFI_HANDLE), &Block))) return EFI_OUT_OF_RESOURCES;
  std::copy(Found.begin(), Found.end(), static_cast<EFI_HANDLE *>(Block));
  *Buffer = static_cast<EFI_HANDLE *>(Block);
  *NoHandles = Found.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LocateProtocol(const EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  if (Interface == nullptr) return EFI_INVALID_PARAMETER;
  *Interface = nullptr;
  if (Protocol == nullptr) return EFI_INVALID_PARAMETER;
  State &S = Services::Live();
  // Counted before the search, so lookups that find nothing are included in what LocateCount
  // reports. Calls with a null argument have already returned and are not counted.
  ++S.LocateCounts[GuidKey(*Protocol)];
  if (Registration != nullptr) {
    // No notification registration is ever handed out (RegisterProtocolNotify
    // is not simulated), so no key can be valid.
    S.Unsupported.push_back("LocateProtocol(Registration)");
    return EFI_UNSUPPORTED;
  }
  // Of several handles with the protocol, the one where it was installed earliest answers. The
  // Find below cannot give null, since HandlesWith returned only handles that carry the GUID.
  auto Found = S.HandlesWith(*Protocol);
  if (Found.empty()) return EFI_NOT_FOUND;
  *Interface = S.Find(Found.front(), *Protocol)->Pointer;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OpenProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface, EFI_HANDLE AgentHandle,
                               EFI_HANDLE ControllerHandle, UINT32 Attributes) {
  constexpr UINT32 kTestProtocol = 0x04;
  if (Protocol == nullptr) return EFI_INVALID_PARAMETER;
  // A test open asks only whether the protocol is present, so Interface may be null and is left
  // untouched. Other attributes need it, and it is cleared before any later refusal.
  if (Attributes != kTestProtocol) {
    if (Interface == nullptr) return EFI_INVALID_PARAMETER;
    *Interface = nullptr;
  }
  State &S = Services::Live();
  // The attributes are compared as whole values, not as bits, so a combination of two accepted
  // ones is refused too.
  if (Attributes != EFI_OPEN_PROTOCOL_GET_PROTOCOL && Attributes != EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL &&
      Attributes != kTestProtocol) {
    S.Unsupported.push_back("OpenProtocol(attributes other than GET_PROTOCOL, BY_HANDLE_PROTOCOL, TEST_PROTOCOL)");
    return EFI_UNSUPPORTED;
  }
  State::Handle *H = S.LiveHandle(Handle);
  if (H == nullptr) return EFI_INVALID_PARAMETER;
  State::Interface *I = S.Find(H, *Protocol);
  if (I == nullptr) return EFI_UNSUPPORTED;
  if (Attributes != kTestProtocol) *Interface = I->Pointer;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CloseProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle) {
  State &S = Services::Live();
  State::Handle *H = S.LiveHandle(Handle);
  if (H == nullptr || Protocol == nullptr) return EFI_INVALID_PARAMETER;
  // OpenProtocol keeps no record of agents or controllers, so closing can only confirm that the
  // protocol is still on the handle. AgentHandle and ControllerHandle are ignored.
  return S.Find(H, *Protocol) != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI ProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***ProtocolBuffer, UINTN *ProtocolBufferCount) {
  if (ProtocolBuffer == nullptr || ProtocolBufferCount == nullptr) return EFI_INVALID_PARAMETER;
  State &S = Services::Live();
  State::Handle *H = S.LiveHandle(Handle);
  if (H == nullptr) return EFI_INVALID_PARAMETER;
  VOID *Block = nullptr;
  if (EFI_ERROR(S.Allocate(EfiBootServicesData, H->Protocols.size() * sizeof(EFI_GUID *), &Block))) return EFI_OUT_OF_RESOURCES;
  auto **Guids = static_cast<EFI_GUID **>(Block);
  // The array is a pool block for the caller to free, but its entries point at the GUIDs inside
  // the database. An entry becomes invalid when its protocol is uninstalled, and must not be freed
  // on its own.
  for (size_t I = 0; I < H->Protocols.size(); ++I) Guids[I] = &H->Protocols[I]->Guid;
  *ProtocolBuffer = Guids;
  *ProtocolBufferCount = H->Protocols.size();
  return EFI_SUCCESS;
}

// All or nothing: every pair is checked before the first is installed, so a
// refused call leaves the database (and *Handle) as it was.
EFI_STATUS EFIAPI InstallMultipleProtocolInterfaces(EFI_HANDLE *Handle, ...) {
  // Asks the ledger directly, because Interposed matches only functions with a fixed argument list
  // and cannot forward a varargs call. The verdict comes before the arguments are read, so a
  // planned failure or warning leaves the database unchanged.
  const OutsideCalls::Verdict Verdict = OutsideCalls::Ledger().Enter("BootServices.InstallMultipleProtocolInterfaces", Answering::Status);
  if (Verdict == OutsideCalls::Verdict::Fail) return OutsideCalls::Ledger().FailureStatus();
  if (Verdict == OutsideCalls::Verdict::Warn) return EFI_WARN_STALE_DATA;
  if (Handle == nullptr) return EFI_INVALID_PARAMETER;
  va_list Args;
  va_start(Args, Handle);
  auto List = Pairs(Args);
  va_end(Args);
  State &S = Services::Live();
  if (EFI_ERROR(S.NextInstallMultipleStatus)) {
    // Real firmware refuses the whole call, e.g. when it runs out of pool.
    EFI_STATUS Status = S.NextInstallMultipleStatus;
    // Cleared before returning, so the planted status refuses one call and the next goes through.
    // A status that is no error never gets here and has no effect.
    S.NextInstallMultipleStatus = EFI_SUCCESS;
    return Status;
  }
  State::Handle *H = nullptr;
  if (*Handle != nullptr) {
    H = S.LiveHandle(*Handle);
    if (H == nullptr) return EFI_INVALID_PARAMETER;
  }
  // Find sees only what the handle already carries, so the inner loop compares the list with
  // itself. For A, B, A the third entry matches the first and the call is refused; without it, A
  // and B would be installed before Install refused the repeat. For a new handle H is null and
  // only the inner loop applies.
  for (size_t I = 0; I < List.size(); ++I) {
    if (H != nullptr && S.Find(H, *List[I].first) != nullptr) return EFI_INVALID_PARAMETER;
    for (size_t J = 0; J < I; ++J)
      if (GuidEquals(*List[J].first, *List[I].first)) return EFI_INVALID_PARAMETER;
  }
  // When *Handle is null, the first Install creates the handle and stores it there, and the
  // remaining pairs then join it. An empty list creates no handle and still succeeds.
  for (auto &[Guid, Interface] : List) {
    EFI_STATUS Status = S.Install(Handle, Guid, Interface);
    if (EFI_ERROR(Status)) {
      S.Error("InstallMultipleProtocolInterfaces: install of %s failed after its checks passed", GuidText(*Guid).c_str());
      return Status;
    }
  }
  return Verdict == OutsideCalls::Verdict::CarryThenWarn ? EFI_WARN_STALE_DATA : EFI_SUCCESS;
}

EFI_STATUS EFIAPI UninstallMultipleProtocolInterfaces(EFI_HANDLE Handle, ...) {
  va_list Args;
  va_start(Args, Handle);
  auto List = Pairs(Args);
  va_end(Args);
  State &S = Services::Live();
  State::Handle *H = S.LiveHandle(Handle);
  if (H == nullptr) return EFI_INVALID_PARAMETER;
  // Every pair is verified before the first removal, so one wrong interface pointer leaves all the
  // protocols installed. A mismatch answers EFI_INVALID_PARAMETER here, where the single uninstall
  // answers EFI_NOT_FOUND.
  for (auto &[Guid, Interface] : List) {
    State::Interface *I = S.Find(H, *Guid);
    if (I == nullptr || I->Pointer != Interface) return EFI_INVALID_PARAMETER;
  }
  for (auto &[Guid, Interface] : List) (void)S.Uninstall(Handle, Guid, Interface);
  return EFI_SUCCESS;
}

}  // namespace

// Fills table slots only. The functions fetch their state through Services::Live() on each call,
// so the table itself is tied to no particular database.
void InstallProtocolServices(EFI_BOOT_SERVICES &Boot) {
  Boot.InstallProtocolInterface = InstallProtocolInterface;
  Boot.ReinstallProtocolInterface = ReinstallProtocolInterface;
  Boot.UninstallProtocolInterface = UninstallProtocolInterface;
  Boot.HandleProtocol = HandleProtocol;
  Boot.LocateHandle = LocateHandle;
  Boot.LocateHandleBuffer = LocateHandleBuffer;
  Boot.LocateProtocol = LocateProtocol;
  Boot.OpenProtocol = OpenProtocol;
  Boot.CloseProtocol = CloseProtocol;
  Boot.ProtocolsPerHandle = ProtocolsPerHandle;
  Boot.InstallMultipleProtocolInterfaces = InstallMultipleProtocolInterfaces;
  Boot.UninstallMultipleProtocolInterfaces = UninstallMultipleProtocolInterfaces;
}

// ---- Test API ------------------------------------------------------------------

void HostFirmware::FailNextInstallMultiple(EFI_STATUS Status) { S_->NextInstallMultipleStatus = Status; }

// Handle is a local copy, so a new handle reaches the caller only through the return value. A
// refused install is recorded as an error and gives back the handle that was passed in.
EFI_HANDLE HostFirmware::InstallProtocol(const EFI_GUID &Guid, void *Interface, EFI_HANDLE Handle) {
  EFI_STATUS Status = S_->Install(&Handle, &Guid, Interface);
  if (EFI_ERROR(Status))
    S_->Error("test install of %s on handle %p refused (status 0x%llx)", GuidText(Guid).c_str(), Handle,
              (unsigned long long)Status);
  return Handle;
}

// Takes the interface pointer from the database, so a test need not know it, and the match in
// Uninstall then succeeds. A missing protocol or a dead handle is recorded as an error.
void HostFirmware::UninstallProtocol(EFI_HANDLE Handle, const EFI_GUID &Guid) {
  State::Handle *H = S_->LiveHandle(Handle);
  State::Interface *I = H == nullptr ? nullptr : S_->Find(H, Guid);
  if (I == nullptr) {
    S_->Error("test uninstall of %s from handle %p: not installed there", GuidText(Guid).c_str(), Handle);
    return;
  }
  (void)S_->Uninstall(Handle, &Guid, I->Pointer);
}

// Picks the same interface as LocateProtocol but leaves LocateCounts alone, so a test can look
// without disturbing the counts it checks. Null can mean either that nothing was found or that a
// null interface is installed.
void *HostFirmware::FindProtocol(const EFI_GUID &Guid) const {
  auto Found = S_->HandlesWith(Guid);
  return Found.empty() ? nullptr : S_->Find(Found.front(), Guid)->Pointer;
}

std::vector<EFI_HANDLE> HostFirmware::HandlesWith(const EFI_GUID &Guid) const {
  std::vector<EFI_HANDLE> Out;
  for (State::Handle *H : S_->HandlesWith(Guid)) Out.push_back(H);
  return Out;
}

std::vector<std::pair<EFI_GUID, void *>> HostFirmware::ProtocolsOn(EFI_HANDLE Handle) const {
  std::vector<std::pair<EFI_GUID, void *>> Out;
  // A dead or unknown handle gives an empty list. The pairs are copies, so they outlast a later
  // uninstall.
  if (State::Handle *H = S_->LiveHandle(Handle))
    for (const auto &I : H->Protocols) Out.emplace_back(I->Guid, I->Pointer);
  return Out;
}

uint64_t HostFirmware::LocateCount(const EFI_GUID &Guid) const {
  // Uses find because this method is const, and a GUID never asked for must read as 0 without
  // gaining an entry.
  auto It = S_->LocateCounts.find(GuidKey(Guid));
  return It == S_->LocateCounts.end() ? 0 : It->second;
}

}  // namespace host

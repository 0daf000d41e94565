// Runtime Services variables with the UEFI size rules, plus the fault
// injection tests need (a failing size query, read or write).
#include "platform/host/State.h"

#include <cstring>

#include "contracts/PlatformLangVariable.h"

namespace host {

namespace {

using State = FirmwareState;

constexpr UINT32 kKnownAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// The same name under two vendor GUIDs is two separate variables. The failure tables, by contrast,
// are keyed by name alone and hit both.
State::VariableKey Key(const CHAR16 *Name, const EFI_GUID &Guid) {
  return {std::u16string(Name, BoundedLength(Name)), GuidKey(Guid)};
}

// The buffer size decides which path runs: for a 5-byte variable, sizes 0 to 4 are treated as a
// size query and 5 or more as a read. Each path has its own failure table, and both are consulted
// only once the variable is known to exist.
EFI_STATUS EFIAPI GetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 *Attributes, UINTN *DataSize,
                              VOID *Data) {
  if (VariableName == nullptr || VendorGuid == nullptr || DataSize == nullptr) return EFI_INVALID_PARAMETER;
  if (Data == nullptr && *DataSize != 0) return EFI_INVALID_PARAMETER;
  if (VariableName[0] == 0) return EFI_NOT_FOUND;
  State &S = Services::Live();
  auto It = S.Variables.find(Key(VariableName, *VendorGuid));
  if (It == S.Variables.end()) return EFI_NOT_FOUND;
  const State::Variable &V = It->second;
  std::u16string Name = It->first.first;
  if (*DataSize < V.Data.size()) {
    auto Fail = S.FailQueries.find(Name);
    // An injected query status returns with *DataSize and *Attributes untouched, so the caller
    // learns no size.
    if (Fail != S.FailQueries.end()) return Fail->second;
    *DataSize = V.Data.size();
    if (Attributes != nullptr) *Attributes = V.Attributes;
    return EFI_BUFFER_TOO_SMALL;
  }
  auto Fail = S.FailReads.find(Name);
  if (Fail != S.FailReads.end()) return Fail->second;
  // Data cannot be null here: a null Data requires a size of 0, and since neither SetVariable nor
  // PutVariable stores an empty value, that size always took the query path above.
  std::memcpy(Data, V.Data.data(), V.Data.size());
  *DataSize = V.Data.size();
  if (Attributes != nullptr) *Attributes = V.Attributes;
  return EFI_SUCCESS;
}

EFI_STATUS SetVariableChecked(State &S, const CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 Attributes,
                              UINTN DataSize, const VOID *Data) {
  if (VariableName == nullptr || VendorGuid == nullptr || VariableName[0] == 0) return EFI_INVALID_PARAMETER;
  if (DataSize != 0 && Data == nullptr) return EFI_INVALID_PARAMETER;
  // Injected failures come after the pointer checks but before the attribute checks, so the
  // injected status wins over an attribute error.
  auto Fail = S.FailWrites.find(std::u16string(VariableName, BoundedLength(VariableName)));
  if (Fail != S.FailWrites.end()) return Fail->second;
  if ((Attributes & ~kKnownAttributes) != 0) return EFI_UNSUPPORTED;
  // Zero attributes pass because they mean deletion below; any other value must include boot
  // service access, so runtime access alone is refused.
  if (Attributes != 0 && (Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) return EFI_INVALID_PARAMETER;
  auto K = Key(VariableName, *VendorGuid);
  auto It = S.Variables.find(K);
  // Either a zero size or zero attributes deletes the variable, without comparing attributes with
  // the stored ones.
  if (DataSize == 0 || Attributes == 0) {
    if (It == S.Variables.end()) return EFI_NOT_FOUND;
    S.Variables.erase(It);
    return EFI_SUCCESS;
  }
  // Attributes of an existing variable cannot be changed by writing over it; it has to be deleted
  // first.
  if (It != S.Variables.end() && It->second.Attributes != Attributes) return EFI_INVALID_PARAMETER;
  const uint8_t *P = static_cast<const uint8_t *>(Data);
  S.Variables[K] = State::Variable{Attributes, std::vector<uint8_t>(P, P + DataSize)};
  return EFI_SUCCESS;
}

// Each call is logged together with its status, including refused ones. A null name or GUID leaves
// the default value in the log entry.
EFI_STATUS EFIAPI SetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 Attributes, UINTN DataSize,
                              const VOID *Data) {
  State &S = Services::Live();
  EFI_STATUS Status = SetVariableChecked(S, VariableName, VendorGuid, Attributes, DataSize, Data);
  HostFirmware::SetVariableCall Call{};
  if (VariableName != nullptr) Call.Name.assign(VariableName, BoundedLength(VariableName));
  if (VendorGuid != nullptr) Call.Guid = *VendorGuid;
  Call.Attributes = Attributes;
  if (Data != nullptr) Call.Data.assign(static_cast<const uint8_t *>(Data), static_cast<const uint8_t *>(Data) + DataSize);
  Call.Status = Status;
  S.SetCalls.push_back(std::move(Call));
  return Status;
}

}  // namespace

void InstallVariableServices(EFI_RUNTIME_SERVICES &Runtime) {
  Runtime.GetVariable = GetVariable;
  Runtime.SetVariable = SetVariable;
}

// ---- Test API ------------------------------------------------------------------

void HostFirmware::PutVariable(const std::u16string &Name, const EFI_GUID &Guid, const std::vector<uint8_t> &Data,
                               uint32_t Attributes) {
  // Writes straight to the store, so injected failures and attribute checks do not apply and
  // SetCalls gains no entry.
  State::VariableKey K{Name, GuidKey(Guid)};
  if (Data.empty()) {
    S_->Variables.erase(K);  // firmware holds no empty variables
    return;
  }
  S_->Variables[K] = State::Variable{Attributes, Data};
}

// Stores the characters without a terminator; an empty text therefore removes the variable.
void HostFirmware::PutVariableText(const std::u16string &Name, const EFI_GUID &Guid, const std::string &Ascii) {
  PutVariable(Name, Guid, std::vector<uint8_t>(Ascii.begin(), Ascii.end()));
}

void HostFirmware::SetPlatformLang(const std::string &Code) {
  std::vector<uint8_t> Data(Code.begin(), Code.end());
  Data.push_back(0);
  PutVariable(kPlatformLangVariable.Name, *kPlatformLangVariable.Vendor, Data,
              EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS);
}

// Returns a copy and ignores injected read failures, so a test can see the stored value while the
// driver is being refused.
std::optional<std::vector<uint8_t>> HostFirmware::Variable(const std::u16string &Name, const EFI_GUID &Guid) const {
  auto It = S_->Variables.find({Name, GuidKey(Guid)});
  if (It == S_->Variables.end()) return std::nullopt;
  return It->second.Data;
}

void HostFirmware::DeleteVariable(const std::u16string &Name, const EFI_GUID &Guid) { S_->Variables.erase({Name, GuidKey(Guid)}); }

uint64_t HostFirmware::SetVariableCount() const { return S_->SetCalls.size(); }
std::vector<HostFirmware::SetVariableCall> HostFirmware::SetVariableCalls() const { return S_->SetCalls; }

namespace {
// EFI_SUCCESS lifts an injected failure; any other status stays in force for every matching call
// until replaced or lifted.
void SetFailure(std::map<std::u16string, EFI_STATUS> &Table, const std::u16string &Name, EFI_STATUS Status) {
  if (Status == EFI_SUCCESS)
    Table.erase(Name);
  else
    Table[Name] = Status;
}
}  // namespace

void HostFirmware::FailVariableRead(const std::u16string &Name, EFI_STATUS Status) { SetFailure(S_->FailReads, Name, Status); }
void HostFirmware::FailVariableSizeQuery(const std::u16string &Name, EFI_STATUS Status) { SetFailure(S_->FailQueries, Name, Status); }
// Bypasses SetFailure so that EFI_SUCCESS can be stored as an answer: a size query then reports
// success without giving a size. FailVariableSizeQuery with EFI_SUCCESS removes it again.
void HostFirmware::AnswerVariableSizeQuery(const std::u16string &Name, EFI_STATUS Status) { S_->FailQueries[Name] = Status; }
void HostFirmware::FailVariableWrite(const std::u16string &Name, EFI_STATUS Status) { SetFailure(S_->FailWrites, Name, Status); }

}  // namespace host

#include "platform/host/doubles/SmbiosDouble.h"

#include <cstring>
#include <set>

#include "platform/host/OutsideCalls.h"
#include "platform/host/doubles/DoubleSupport.h"

namespace host {

namespace {

// Bounds the search for the end of a record, which has no total size of its own.
constexpr size_t kMaxRecordBytes = 64 * 1024;
constexpr size_t kMaxStringLength = 64;  // what UpdateString accepts, as firmware does
// Handles from here up are neither handed out nor accepted for a record.
constexpr EFI_SMBIOS_HANDLE kFirstReservedHandle = 0xFF00;

std::set<const void *> &LiveTables() {
  static std::set<const void *> Tables;
  return Tables;
}

// Bytes of a record up to and including the end of its string set, or 0 when
// it is malformed.
size_t RecordBytes(const uint8_t *Record) {
  // Byte 1 holds the length of the formatted part only; the strings follow it and have to be
  // scanned.
  size_t Length = Record[1];
  if (Length < sizeof(EFI_SMBIOS_TABLE_HEADER)) return 0;
  // For length 6 followed by "A", 0, 0, the pair of zeros is found at 7 and the result is 9.
  // Without strings the zeros are at 6 and 7 and the result is 8.
  for (size_t At = Length; At + 1 < kMaxRecordBytes; ++At) {
    if (Record[At] == 0 && Record[At + 1] == 0) return At + 2;
  }
  return 0;
}

}  // namespace

std::vector<std::string> SmbiosDouble::Record::Strings() const {
  std::vector<std::string> Out;
  size_t At = Length();
  // The set "\0\0" holds no string.
  if (At + 1 < Bytes.size() && Bytes[At] == 0 && Bytes[At + 1] == 0) return Out;
  // Each string ends in one zero, and a further zero where the next would start ends the set. For
  // "A", 0, "BC", 0, 0 the position moves on by 2, then by 3, and stops at the last zero.
  while (At < Bytes.size() && Bytes[At] != 0) {
    std::string Text(reinterpret_cast<const char *>(&Bytes[At]));
    At += Text.size() + 1;
    Out.push_back(std::move(Text));
  }
  return Out;
}

std::string SmbiosDouble::Record::String(size_t Number) const {
  std::vector<std::string> All = Strings();
  // String numbers start at 1, so number 1 is All[0]; 0 and numbers past the end give an empty
  // string.
  if (Number == 0 || Number > All.size()) return "";
  return All[Number - 1];
}

SmbiosDouble::SmbiosDouble(uint8_t MajorVersion, uint8_t MinorVersion) {
  Table_.Protocol.Add = Add;
  Table_.Protocol.UpdateString = UpdateString;
  Table_.Protocol.Remove = Remove;
  Table_.Protocol.GetNext = GetNext;
  HOST_OUTSIDE_CALL(Table_.Protocol, EFI_SMBIOS_PROTOCOL, Add);
  HOST_OUTSIDE_CALL(Table_.Protocol, EFI_SMBIOS_PROTOCOL, UpdateString);
  HOST_OUTSIDE_CALL(Table_.Protocol, EFI_SMBIOS_PROTOCOL, Remove);
  HOST_OUTSIDE_CALL(Table_.Protocol, EFI_SMBIOS_PROTOCOL, GetNext);
  Table_.Protocol.MajorVersion = MajorVersion;
  Table_.Protocol.MinorVersion = MinorVersion;
  Table_.Owner = this;
  LiveTables().insert(&Table_);
}

// Once the address is erased, a call through the old interface is reported by OwnerOf instead of
// reaching a dead object.
SmbiosDouble::~SmbiosDouble() { LiveTables().erase(&Table_); }

EFI_HANDLE SmbiosDouble::Install(HostFirmware &Firmware) {
  return Installed_.Install(Firmware, EFI_SMBIOS_PROTOCOL_GUID, &Table_.Protocol);
}

std::vector<SmbiosDouble::Record> SmbiosDouble::Records() const {
  std::vector<Record> Out;
  // Copies whole records, so the result stays valid when the store changes later.
  for (const auto &E : Entries_) Out.push_back(*E);
  return Out;
}

std::vector<SmbiosDouble::Record> SmbiosDouble::RecordsOfType(uint8_t Type) const {
  std::vector<Record> Out;
  for (const auto &E : Entries_)
    if (E->Type() == Type) Out.push_back(*E);
  return Out;
}

// The pointer survives the storing of other records, since Entries_ holds each record by pointer,
// but not a Remove or UpdateString of this one.
const SmbiosDouble::Record *SmbiosDouble::Find(EFI_SMBIOS_HANDLE Handle) const {
  size_t Index = IndexOf(Handle);
  return Index == Entries_.size() ? nullptr : Entries_[Index].get();
}

size_t SmbiosDouble::IndexOf(EFI_SMBIOS_HANDLE Handle) const {
  for (size_t I = 0; I < Entries_.size(); ++I)
    if (Entries_[I]->Handle == Handle) return I;
  // The entry count means "not found"; callers must compare with it before indexing.
  return Entries_.size();
}

EFI_SMBIOS_HANDLE SmbiosDouble::UnusedHandle() const {
  // Takes the lowest free number, so the handle of a removed record can be given out again. The
  // counter is wider than a handle.
  for (uint32_t Candidate = 1; Candidate < kFirstReservedHandle; ++Candidate)
    if (IndexOf(static_cast<EFI_SMBIOS_HANDLE>(Candidate)) == Entries_.size()) return static_cast<EFI_SMBIOS_HANDLE>(Candidate);
  return 0;
}

std::vector<uint8_t> SmbiosDouble::Build(uint8_t Type, const std::vector<uint8_t> &Body, const std::vector<std::string> &Strings) {
  // The length covers header and body: a body of 2 bytes gives 4 + 2 = 6. The two zeros are the
  // handle's place, filled in by the caller.
  std::vector<uint8_t> Bytes = {Type, static_cast<uint8_t>(sizeof(EFI_SMBIOS_TABLE_HEADER) + Body.size()), 0, 0};
  for (uint8_t Byte : Body) Bytes.push_back(Byte);
  for (const std::string &S : Strings) {
    Bytes.insert(Bytes.end(), S.begin(), S.end());
    Bytes.push_back(0);
  }
  // A set without strings still needs two zeros; with strings, the last one's own zero is the
  // first of the pair.
  if (Strings.empty()) Bytes.push_back(0);
  Bytes.push_back(0);
  return Bytes;
}

EFI_STATUS SmbiosDouble::Store(const uint8_t *Bytes, size_t Size, EFI_HANDLE Producer, EFI_SMBIOS_HANDLE *Handle) {
  EFI_SMBIOS_HANDLE Wanted = *Handle;
  // The reserved value asks for a free handle, so it has to be tested before the range check,
  // which would refuse it.
  if (Wanted == SMBIOS_HANDLE_PI_RESERVED) {
    Wanted = UnusedHandle();
    if (Wanted == 0) return EFI_OUT_OF_RESOURCES;
  } else if (Wanted == 0 || Wanted >= kFirstReservedHandle) {
    return EFI_INVALID_PARAMETER;
  } else if (IndexOf(Wanted) != Entries_.size()) {
    return EFI_ALREADY_STARTED;
  }
  auto Entry = std::make_unique<Record>();
  Entry->Handle = Wanted;
  Entry->Producer = Producer;
  Entry->Bytes.assign(Bytes, Bytes + Size);
  // The header's handle is overwritten in the stored copy, so it agrees with Entry->Handle
  // whatever the caller's bytes said.
  std::memcpy(&Entry->Bytes[2], &Wanted, sizeof(Wanted));
  Entries_.push_back(std::move(Entry));
  *Handle = Wanted;
  return EFI_SUCCESS;
}

EFI_SMBIOS_HANDLE SmbiosDouble::Put(const std::vector<uint8_t> &Bytes, EFI_HANDLE Producer, EFI_SMBIOS_HANDLE Handle) {
  // RecordBytes reads byte 1, so shorter input is turned away first. Bytes after the end of the
  // string set are not stored.
  size_t Size = Bytes.size() >= 2 ? RecordBytes(Bytes.data()) : 0;
  if (Size == 0 || Size > Bytes.size()) {
    DoubleError("SmbiosDouble::Put: the test's record is malformed");
    return 0;
  }
  if (EFI_ERROR(Store(Bytes.data(), Size, Producer, &Handle))) {
    DoubleError("SmbiosDouble::Put: handle 0x%04X refused", Handle);
    return 0;
  }
  return Handle;
}

SmbiosDouble *SmbiosDouble::OwnerOf(const EFI_SMBIOS_PROTOCOL *This, const char *Operation) {
  if (This == nullptr || LiveTables().count(This) == 0) {
    DoubleError("SMBIOS %s called with a This that is not a live interface (%p)", Operation, static_cast<const void *>(This));
    return nullptr;
  }
  // Valid only because the lookup above proved This to be the address of a live Table.
  return reinterpret_cast<const Table *>(This)->Owner;
}

EFI_STATUS EFIAPI SmbiosDouble::Add(const EFI_SMBIOS_PROTOCOL *This, EFI_HANDLE ProducerHandle, EFI_SMBIOS_HANDLE *SmbiosHandle,
                                    EFI_SMBIOS_TABLE_HEADER *Record) {
  SmbiosDouble *Self = OwnerOf(This, "Add");
  if (Self == nullptr) return EFI_INVALID_PARAMETER;
  // The requested handle is noted now, because Store may replace *SmbiosHandle with the assigned
  // one.
  AddCall Call{ProducerHandle, SmbiosHandle != nullptr ? *SmbiosHandle : EFI_SMBIOS_HANDLE(0), 0, {}, EFI_SUCCESS};
  const auto *Bytes = reinterpret_cast<const uint8_t *>(Record);
  size_t Size = Record != nullptr ? RecordBytes(Bytes) : 0;
  if (Size != 0) Call.Bytes.assign(Bytes, Bytes + Size);

  if (SmbiosHandle == nullptr || Size == 0) {
    // Refused calls are recorded too, with empty Bytes when the record is null or malformed.
    Call.Status = EFI_INVALID_PARAMETER;
  } else if (Self->AddRule_ && EFI_ERROR(Call.Status = Self->AddRule_(*Record))) {
    // scripted refusal: nothing stored
  } else {
    Call.Status = Self->Store(Bytes, Size, ProducerHandle, SmbiosHandle);
  }
  if (SmbiosHandle != nullptr) Call.Assigned = *SmbiosHandle;
  Self->Adds_.push_back(Call);
  return Call.Status;
}

EFI_STATUS EFIAPI SmbiosDouble::UpdateString(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *SmbiosHandle, UINTN *StringNumber,
                                             CHAR8 *String) {
  SmbiosDouble *Self = OwnerOf(This, "UpdateString");
  if (Self == nullptr) return EFI_INVALID_PARAMETER;
  if (SmbiosHandle == nullptr || StringNumber == nullptr || String == nullptr) return EFI_INVALID_PARAMETER;
  size_t Index = Self->IndexOf(*SmbiosHandle);
  if (Index == Self->Entries_.size()) return EFI_INVALID_PARAMETER;
  // Looking at one character more than allowed is enough to tell 64 from too long.
  size_t Length = strnlen(String, kMaxStringLength + 1);
  if (Length > kMaxStringLength) return EFI_UNSUPPORTED;
  if (Length == 0) return EFI_INVALID_PARAMETER;  // an empty string would end the set early
  Record &R = *Self->Entries_[Index];
  std::vector<std::string> Strings = R.Strings();
  // Only an existing string can be replaced; none can be added here.
  if (*StringNumber == 0 || *StringNumber > Strings.size()) return EFI_NOT_FOUND;
  Strings[*StringNumber - 1] = std::string(String, Length);
  // The body is the formatted part without its header, since Build writes a new header. Its length
  // does not change, only the strings do.
  std::vector<uint8_t> Body(R.Bytes.begin() + sizeof(EFI_SMBIOS_TABLE_HEADER), R.Bytes.begin() + R.Length());
  std::vector<uint8_t> Bytes = Build(R.Type(), Body, Strings);
  // Build left the handle zero, so it is put back.
  std::memcpy(&Bytes[2], &R.Handle, sizeof(R.Handle));
  // The stored copy moves, as the firmware's reallocation would.
  auto Moved = std::make_unique<Record>(R);
  Moved->Bytes = std::move(Bytes);
  // Frees the old record, so a pointer that GetNext gave out for it must not be used afterwards.
  Self->Entries_[Index] = std::move(Moved);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SmbiosDouble::Remove(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE SmbiosHandle) {
  SmbiosDouble *Self = OwnerOf(This, "Remove");
  if (Self == nullptr) return EFI_INVALID_PARAMETER;
  size_t Index = Self->IndexOf(SmbiosHandle);
  if (Index == Self->Entries_.size()) return EFI_INVALID_PARAMETER;
  Self->Entries_.erase(Self->Entries_.begin() + static_cast<std::ptrdiff_t>(Index));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SmbiosDouble::GetNext(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *SmbiosHandle, EFI_SMBIOS_TYPE *Type,
                                        EFI_SMBIOS_TABLE_HEADER **Record, EFI_HANDLE *ProducerHandle) {
  SmbiosDouble *Self = OwnerOf(This, "GetNext");
  if (Self == nullptr) return EFI_INVALID_PARAMETER;
  // Counted before the checks, so calls that fail below are included.
  ++Self->GetNexts_;
  if (SmbiosHandle == nullptr || Record == nullptr) return EFI_INVALID_PARAMETER;
  if (Self->GetNextFailure_ != EFI_SUCCESS) return Self->GetNextFailure_;
  size_t Start = 0;
  // The reserved handle starts at the first record; any other continues after the record it names.
  // A handle removed in between gives EFI_NOT_FOUND and is left as it was.
  if (*SmbiosHandle != SMBIOS_HANDLE_PI_RESERVED) {
    size_t Index = Self->IndexOf(*SmbiosHandle);
    if (Index == Self->Entries_.size()) return EFI_NOT_FOUND;
    Start = Index + 1;
  }
  for (size_t I = Start; I < Self->Entries_.size(); ++I) {
    SmbiosDouble::Record &R = *Self->Entries_[I];
    // A null Type accepts every record. With types 1, 2, 1 and Type 1, the calls return the first
    // and the third record.
    if (Type != nullptr && R.Type() != *Type) continue;
    *SmbiosHandle = R.Handle;
    *Record = reinterpret_cast<EFI_SMBIOS_TABLE_HEADER *>(R.Bytes.data());
    if (ProducerHandle != nullptr) *ProducerHandle = R.Producer;
    return EFI_SUCCESS;
  }
  *SmbiosHandle = SMBIOS_HANDLE_PI_RESERVED;
  // The handle has been set back to the reserved value, so calling again with it starts from the
  // first record.
  return EFI_NOT_FOUND;
}

}  // namespace host

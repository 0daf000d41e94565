// HII Database and HII String over real package lists. A list is kept as the
// bytes NewPackageList was given (validated, copied); every query parses them
// again, so what a driver registers is exactly what its lookups read.
//
// Package list: 16-byte GUID, 32-bit length of the whole list, then packages
// each starting with a 24-bit length (header included) and an 8-bit type; the
// END package (type 0xDF, length 4) closes the list.
// String package: HdrSize at +4, StringInfoOffset at +8, the 0-terminated
// ASCII language at +46; string blocks from StringInfoOffset, ids from 1.
#include "platform/host/State.h"

#include <cstring>

namespace host {

namespace {

using State = FirmwareState;

constexpr UINT8 kPackageTypeGuid = 0xE0;
constexpr UINT8 kBlockSkip1 = 0x20;
// The GUID and the length field make 16 + 4 = 20 bytes, so the first package starts at offset 20.
constexpr size_t kListHeader = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
// The fields before the language take 4 + 4 + 4 + 32 + 2 = 46 bytes.
constexpr size_t kLanguageOffset = OFFSET_OF(EFI_HII_STRING_PACKAGE_HDR, Language);

// These readers assemble little-endian values byte by byte, because packages follow each other
// without padding and a field may sit at an odd address.
uint32_t Read16(const uint8_t *P) { return P[0] | (P[1] << 8); }
uint32_t Read24(const uint8_t *P) { return P[0] | (P[1] << 8) | (P[2] << 16); }
// The top byte is widened to unsigned before the shift; as an int, a byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t Read32(const uint8_t *P) { return Read24(P) | (uint32_t(P[3]) << 24); }

// A view into the bytes of a list, not a copy: Start is valid only while that buffer lives and is
// not reallocated. Length includes the 4-byte package header.
struct Package {
  const uint8_t *Start;
  size_t Length;
  uint8_t Type;
};

// The packages of a list in order, the END package excluded. False when the
// lengths do not add up or the list does not end with exactly one END.
bool ParseList(const uint8_t *List, size_t Length, std::vector<Package> *Out) {
  // The smallest list is 24 bytes, a 20-byte header and the END package. This size check also has
  // to come first because the length field at offset 16 is read right after it.
  if (Length < kListHeader + 4 || Read32(List + 16) != Length) return false;
  size_t Offset = kListHeader;
  while (Offset + 4 <= Length) {
    size_t PackageLength = Read24(List + Offset);
    uint8_t Type = List[Offset + 3];
    // A length below 4 could not cover the package's own header, and zero would keep the loop at
    // the same offset for ever. Comparing with Length - Offset keeps the package inside the list;
    // the loop condition ensures that the subtraction does not wrap.
    if (PackageLength < 4 || PackageLength > Length - Offset) return false;
    // END must be the last thing in the list. In a 24-byte list it sits at 20 and 20 + 4 == 24
    // passes; with bytes behind it the list is refused.
    if (Type == EFI_HII_PACKAGE_END) return PackageLength == 4 && Offset + 4 == Length;
    if (Out != nullptr) Out->push_back({List + Offset, PackageLength, Type});
    Offset += PackageLength;
  }
  // Reached when fewer than four bytes remain and no END was seen.
  return false;
}

// The parse result can be dropped because AddPackageList stores only lists that ParseList
// accepted. The returned packages point into List, so never pass a temporary.
std::vector<Package> Packages(const std::vector<uint8_t> &List) {
  std::vector<Package> Out;
  (void)ParseList(List.data(), List.size(), &Out);
  return Out;
}

// The language of a string package, or null when its header is malformed.
const char *StringPackageLanguage(const Package &P) {
  // The length test also makes the 32-bit read at +4 stay inside the package.
  if (P.Type != EFI_HII_PACKAGE_STRINGS || P.Length <= kLanguageOffset) return nullptr;
  size_t HdrSize = Read32(P.Start + 4);
  if (HdrSize > P.Length || HdrSize <= kLanguageOffset) return nullptr;
  // The terminator must lie within the header. That is what lets callers use the result as an
  // ordinary C string.
  const void *Nul = std::memchr(P.Start + kLanguageOffset, 0, HdrSize - kLanguageOffset);
  return Nul == nullptr ? nullptr : reinterpret_cast<const char *>(P.Start + kLanguageOffset);
}

// Walks the string blocks of one package for StringId. EFI_SUCCESS with the
// text (without terminator) in *Text; EFI_NOT_FOUND when the walk ends, skips
// the id, or meets a block type it does not know.
EFI_STATUS FindString(State &S, const Package &P, EFI_STRING_ID StringId, std::u16string *Text) {
  // Callers must have had a non-null StringPackageLanguage for this package: it proves that the
  // package is long enough for this read and that the error text below has a language to print.
  size_t Offset = Read32(P.Start + 8);
  const uint8_t *End = P.Start + P.Length;
  const uint8_t *B = P.Start + Offset;
  // Ids are not stored in the package; they follow from position. Each string block takes the next
  // id and each skip block passes over a range. The 32-bit counter cannot wrap to a low id when
  // skips carry it past 65535.
  uint32_t Id = 1;
  auto Truncated = [&] {
    S.Error("HII: string package \"%s\" ends inside a string block", StringPackageLanguage(P));
    return EFI_NOT_FOUND;
  };
  if (Offset > P.Length) return Truncated();
  while (B < End) {
    switch (B[0]) {
      case EFI_HII_SIBT_END:
        return EFI_NOT_FOUND;
      case EFI_HII_SIBT_STRING_UCS2: {
        const uint8_t *C = B + 1;
        std::u16string Found;
        for (;;) {
          // Each character is checked before it is read, so a string without a terminator ends as
          // truncated instead of running past the package.
          if (C + 2 > End) return Truncated();
          char16_t Ch = static_cast<char16_t>(Read16(C));
          C += 2;
          if (Ch == 0) break;
          Found.push_back(Ch);
        }
        // The text has to be scanned even when the id is not the wanted one, since only its
        // terminator tells where the next block starts.
        if (Id == StringId) {
          *Text = std::move(Found);
          return EFI_SUCCESS;
        }
        ++Id;
        B = C;
        break;
      }
      case EFI_HII_SIBT_SKIP2:
      case kBlockSkip1: {
        // SKIP2 is a type byte and a 16-bit count, three bytes in all; SKIP1 has an 8-bit count
        // and takes two.
        size_t Size = B[0] == EFI_HII_SIBT_SKIP2 ? 3 : 2;
        if (B + Size > End) return Truncated();
        uint32_t Count = Size == 3 ? Read16(B + 1) : B[1];
        // With Id at 5 and a count of 3, ids 5, 6 and 7 have no string and the next block gets id
        // 8. A count of zero covers no id.
        if (StringId >= Id && StringId < Id + Count) return EFI_NOT_FOUND;
        Id += Count;
        B += Size;
        break;
      }
      default:
        // The size of an unknown block is not known, so the walk cannot step over it to later ids.
        return EFI_NOT_FOUND;
    }
  }
  // The blocks must be closed by an END block; running out of bytes without one is recorded as an
  // error. This also covers an offset equal to the package length, where the loop never runs.
  return Truncated();
}

bool CheckThis(State &S, const EFI_HII_DATABASE_PROTOCOL *This) {
  if (This == &S.HiiDatabase) return true;
  S.Error("HII Database called with a This that is not its interface (%p)", static_cast<const void *>(This));
  return false;
}

bool CheckThis(State &S, const EFI_HII_STRING_PROTOCOL *This) {
  if (This == &S.HiiString) return true;
  S.Error("HII String called with a This that is not its interface (%p)", static_cast<const void *>(This));
  return false;
}

// ---- HII Database ----

EFI_STATUS EFIAPI NewPackageList(const EFI_HII_DATABASE_PROTOCOL *This, const EFI_HII_PACKAGE_LIST_HEADER *PackageList,
                                 EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle) {
  State &S = Services::Live();
  if (!CheckThis(S, This) || PackageList == nullptr || Handle == nullptr) return EFI_INVALID_PARAMETER;
  // A failure armed by FailNextNewPackageList is used up by one call. It is looked at after the
  // argument checks, so a call with bad arguments does not consume it.
  if (S.NextNewPackageListStatus != EFI_SUCCESS) {
    EFI_STATUS Status = S.NextNewPackageListStatus;
    S.NextNewPackageListStatus = EFI_SUCCESS;
    return Status;
  }
  // The length comes from the list's own header, so the caller's buffer must really hold that many
  // bytes; they are read during validation and copying.
  return S.AddPackageList(reinterpret_cast<const uint8_t *>(PackageList), PackageList->PackageLength, DriverHandle, Handle);
}

EFI_STATUS EFIAPI RemovePackageList(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle) {
  State &S = Services::Live();
  if (!CheckThis(S, This)) return EFI_INVALID_PARAMETER;
  State::PackageList *L = S.LivePackageList(Handle);
  if (L == nullptr) return EFI_NOT_FOUND;
  // The record is marked dead, not erased. Its address stays taken, so no later list can get the
  // same handle, and a second removal gives EFI_NOT_FOUND.
  L->Alive = false;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ListPackageLists(const EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType, const EFI_GUID *PackageGuid,
                                   UINTN *HandleBufferLength, EFI_HII_HANDLE *Handle) {
  State &S = Services::Live();
  if (!CheckThis(S, This) || HandleBufferLength == nullptr) return EFI_INVALID_PARAMETER;
  // A null buffer is allowed only with length zero, which is the way to ask for the needed size.
  if (Handle == nullptr && *HandleBufferLength != 0) return EFI_INVALID_PARAMETER;
  // PackageGuid names the GUID of GUID packages and goes only with that type.
  if ((PackageType == kPackageTypeGuid) != (PackageGuid != nullptr)) return EFI_INVALID_PARAMETER;
  std::vector<EFI_HII_HANDLE> Found;
  for (const auto &L : S.PackageLists) {
    if (!L->Alive) continue;
    // Asking for all types matches each live list, even one that holds nothing but END.
    bool Match = PackageType == EFI_HII_PACKAGE_TYPE_ALL;
    for (const Package &P : Packages(L->Bytes)) {
      if (Match) break;
      if (P.Type != PackageType) continue;
      Match = PackageType != kPackageTypeGuid ||
              (P.Length >= 4 + sizeof(EFI_GUID) && std::memcmp(P.Start + 4, PackageGuid, sizeof(EFI_GUID)) == 0);
    }
    if (Match) Found.push_back(L.get());
  }
  if (Found.empty()) return EFI_NOT_FOUND;
  // Three matches need 24 bytes with 8-byte handles. A caller offering 16 gets 24 back with
  // EFI_BUFFER_TOO_SMALL and no handles are written.
  UINTN Needed = Found.size() * sizeof(EFI_HII_HANDLE);
  if (*HandleBufferLength < Needed) {
    *HandleBufferLength = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  // Handle cannot be null here: Needed is above zero, and a null buffer was accepted only with
  // length zero.
  std::memcpy(Handle, Found.data(), Needed);
  *HandleBufferLength = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ExportPackageLists(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle, UINTN *BufferSize,
                                     EFI_HII_PACKAGE_LIST_HEADER *Buffer) {
  State &S = Services::Live();
  if (!CheckThis(S, This) || BufferSize == nullptr) return EFI_INVALID_PARAMETER;
  if (Buffer == nullptr && *BufferSize != 0) return EFI_INVALID_PARAMETER;
  std::vector<const State::PackageList *> Lists;
  // A null handle exports all live lists back to back in the order they were registered. Each
  // carries its own length, so a reader can step from one to the next.
  if (Handle != nullptr) {
    const State::PackageList *L = S.LivePackageList(Handle);
    if (L == nullptr) return EFI_NOT_FOUND;
    Lists.push_back(L);
  } else {
    for (const auto &L : S.PackageLists)
      if (L->Alive) Lists.push_back(L.get());
    if (Lists.empty()) return EFI_NOT_FOUND;
  }
  UINTN Needed = 0;
  for (const auto *L : Lists) Needed += L->Bytes.size();
  if (*BufferSize < Needed) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  uint8_t *Out = reinterpret_cast<uint8_t *>(Buffer);
  for (const auto *L : Lists) {
    std::memcpy(Out, L->Bytes.data(), L->Bytes.size());
    Out += L->Bytes.size();
  }
  *BufferSize = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetPackageListHandle(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE PackageListHandle,
                                       EFI_HANDLE *DriverHandle) {
  State &S = Services::Live();
  if (!CheckThis(S, This) || DriverHandle == nullptr) return EFI_INVALID_PARAMETER;
  const State::PackageList *L = S.LivePackageList(PackageListHandle);
  // A dead or unknown handle is an invalid parameter here, unlike in the neighbouring calls, which
  // answer EFI_NOT_FOUND.
  if (L == nullptr) return EFI_INVALID_PARAMETER;
  *DriverHandle = L->DriverHandle;
  return EFI_SUCCESS;
}

// ---- HII String ----

EFI_STATUS EFIAPI GetLanguages(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList, CHAR8 *Languages,
                               UINTN *LanguagesSize) {
  State &S = Services::Live();
  if (!CheckThis(S, This) || PackageList == nullptr || LanguagesSize == nullptr) return EFI_INVALID_PARAMETER;
  if (Languages == nullptr && *LanguagesSize != 0) return EFI_INVALID_PARAMETER;
  const State::PackageList *L = S.LivePackageList(PackageList);
  if (L == nullptr) return EFI_NOT_FOUND;
  std::string List;
  std::vector<std::string> Seen;
  for (const Package &P : Packages(L->Bytes)) {
    const char *Language = StringPackageLanguage(P);
    if (Language == nullptr) continue;
    bool Duplicate = false;
    // Several packages may carry the same language, but each code is listed once, at its first
    // place. Packages en-US, fr-FR, en-US give "en-US;fr-FR", which needs 11 + 1 = 12 bytes.
    for (const auto &Code : Seen) Duplicate = Duplicate || Code == Language;
    if (Duplicate) continue;
    Seen.emplace_back(Language);
    if (!List.empty()) List.push_back(';');
    List += Language;
  }
  // The terminator is counted, so a list without string packages still needs one byte and yields
  // an empty string.
  UINTN Needed = List.size() + 1;
  if (*LanguagesSize < Needed) {
    *LanguagesSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Languages, List.c_str(), Needed);
  *LanguagesSize = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetString(const EFI_HII_STRING_PROTOCOL *This, const CHAR8 *Language, EFI_HII_HANDLE PackageList,
                            EFI_STRING_ID StringId, CHAR16 *String, UINTN *StringSize, EFI_FONT_INFO **StringFontInfo) {
  State &S = Services::Live();
  if (!CheckThis(S, This) || Language == nullptr || StringSize == nullptr) return EFI_INVALID_PARAMETER;
  if (String == nullptr && *StringSize != 0) return EFI_INVALID_PARAMETER;
  if (PackageList == nullptr) return EFI_NOT_FOUND;
  const State::PackageList *L = S.LivePackageList(PackageList);
  if (L == nullptr) return EFI_NOT_FOUND;
  // Kept apart from Status so that a language the list lacks gives EFI_INVALID_LANGUAGE, while a
  // known language without the id gives EFI_NOT_FOUND.
  bool LanguageFound = false;
  std::u16string Text;
  EFI_STATUS Status = EFI_NOT_FOUND;
  for (const Package &P : Packages(L->Bytes)) {
    const char *Code = StringPackageLanguage(P);
    // The code must match exactly, case included; there is no fallback to a related language.
    if (Code == nullptr || std::strcmp(Code, Language) != 0) continue;
    LanguageFound = true;
    // Id 0 names no string, so it is not searched and Status stays EFI_NOT_FOUND. When one package
    // lacks the id, the loop goes on to the next package of the same language, and the first hit
    // wins.
    if (StringId != 0) Status = FindString(S, P, StringId, &Text);
    if (Status == EFI_SUCCESS) break;
  }
  if (!LanguageFound) return EFI_INVALID_LANGUAGE;
  if (Status != EFI_SUCCESS) return Status;
  // Sizes are in bytes with the terminator: "Hi" needs (2 + 1) * 2 = 6.
  UINTN Needed = (Text.size() + 1) * sizeof(CHAR16);
  if (*StringSize < Needed) {
    *StringSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(String, Text.c_str(), Needed);
  *StringSize = Needed;
  if (StringFontInfo != nullptr) *StringFontInfo = nullptr;
  return EFI_SUCCESS;
}

// The generic lambda takes its parameter types from the slot it is assigned to, so one macro
// serves slots of different signatures. Each call is recorded under the slot's name, such as "HII
// NewString".
#define UNSUPPORTED_SLOT(Table, Slot)                         \
  (Table).Slot = [](auto...) -> EFI_STATUS {                  \
    Services::Live().Unsupported.push_back("HII " #Slot);     \
    return EFI_UNSUPPORTED;                                   \
  }

}  // namespace

// The handle is looked up as a plain address and never dereferenced first, so a stale or made-up
// handle gives null instead of a bad read.
State::PackageList *FirmwareState::LivePackageList(EFI_HII_HANDLE Handle) const {
  auto It = PackageListByAddress.find(Handle);
  if (It == PackageListByAddress.end() || !It->second->Alive) return nullptr;
  return It->second;
}

// Both NewPackageList and the test API end here. The bytes are copied, so the caller may free or
// change its buffer afterwards; a refused list leaves *Handle unwritten.
EFI_STATUS FirmwareState::AddPackageList(const uint8_t *Bytes, size_t Length, EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle) {
  if (!ParseList(Bytes, Length, nullptr)) {
    Error("HII: a malformed package list was offered (%zu bytes by its header); refused", Length);
    return EFI_INVALID_PARAMETER;
  }
  auto L = std::make_unique<PackageList>();
  // Records are never erased, so the count plus one is a fresh id each time.
  L->Id = PackageLists.size() + 1;
  L->Bytes.assign(Bytes, Bytes + Length);
  L->DriverHandle = DriverHandle;
  // The record's address serves as the handle. It must be taken before L is moved into the vector,
  // and it stays valid when the vector grows because only the owning pointers move.
  PackageListByAddress[L.get()] = L.get();
  *Handle = L.get();
  PackageLists.push_back(std::move(L));
  return EFI_SUCCESS;
}

void InstallHii(FirmwareState &S) {
  EFI_HII_DATABASE_PROTOCOL &D = S.HiiDatabase;
  D.NewPackageList = NewPackageList;
  D.RemovePackageList = RemovePackageList;
  D.ListPackageLists = ListPackageLists;
  D.ExportPackageLists = ExportPackageLists;
  D.GetPackageListHandle = GetPackageListHandle;
  UNSUPPORTED_SLOT(D, UpdatePackageList);
  UNSUPPORTED_SLOT(D, RegisterPackageNotify);
  UNSUPPORTED_SLOT(D, UnregisterPackageNotify);
  UNSUPPORTED_SLOT(D, FindKeyboardLayouts);
  UNSUPPORTED_SLOT(D, GetKeyboardLayout);
  UNSUPPORTED_SLOT(D, SetKeyboardLayout);

  EFI_HII_STRING_PROTOCOL &T = S.HiiString;
  T.GetString = GetString;
  T.GetLanguages = GetLanguages;
  UNSUPPORTED_SLOT(T, NewString);
  UNSUPPORTED_SLOT(T, SetString);
  UNSUPPORTED_SLOT(T, GetSecondaryLanguages);

  // The handle starts null and the first Install fills it in; passing it to the second puts both
  // protocols on one handle, which RemoveHii relies on.
  EFI_HANDLE Handle = nullptr;
  (void)S.Install(&Handle, &EFI_HII_DATABASE_PROTOCOL_GUID, &S.HiiDatabase);
  (void)S.Install(&Handle, &EFI_HII_STRING_PROTOCOL_GUID, &S.HiiString);
  S.HiiHandle = Handle;
  S.HiiInstalled = true;
}

#undef UNSUPPORTED_SLOT

// ---- Test API ------------------------------------------------------------------

void HostFirmware::RemoveHii() {
  // Makes a second removal do nothing. Only the protocols go: the registered lists stay in the
  // state and can still be queried below.
  if (!S_->HiiInstalled) return;
  (void)S_->Uninstall(S_->HiiHandle, &EFI_HII_STRING_PROTOCOL_GUID, &S_->HiiString);
  (void)S_->Uninstall(S_->HiiHandle, &EFI_HII_DATABASE_PROTOCOL_GUID, &S_->HiiDatabase);
  S_->HiiInstalled = false;
}

// These return the interfaces whether or not they are installed, so a test can still call them
// after RemoveHii.
EFI_HII_DATABASE_PROTOCOL *HostFirmware::HiiDatabase() { return &S_->HiiDatabase; }
EFI_HII_STRING_PROTOCOL *HostFirmware::HiiString() { return &S_->HiiString; }

// Goes around the protocol, so an armed NewPackageList failure neither affects this call nor is
// used up by it. The list has no driver handle; a malformed one gives null.
EFI_HII_HANDLE HostFirmware::AddPackageList(const std::vector<uint8_t> &PackageList) {
  EFI_HII_HANDLE Handle = nullptr;
  if (EFI_ERROR(S_->AddPackageList(PackageList.data(), PackageList.size(), nullptr, &Handle))) return nullptr;
  return Handle;
}

// Returns copies of the live lists in registration order, so the result stays valid after later
// removals.
std::vector<std::pair<EFI_HII_HANDLE, std::vector<uint8_t>>> HostFirmware::PackageLists() const {
  std::vector<std::pair<EFI_HII_HANDLE, std::vector<uint8_t>>> Out;
  for (const auto &L : S_->PackageLists)
    if (L->Alive) Out.emplace_back(L.get(), L->Bytes);
  return Out;
}

std::optional<std::vector<uint8_t>> HostFirmware::PackageListBytes(EFI_HII_HANDLE Handle) const {
  const State::PackageList *L = S_->LivePackageList(Handle);
  if (L == nullptr) return std::nullopt;
  return L->Bytes;
}

// Arming again replaces the earlier status, and EFI_SUCCESS disarms it.
void HostFirmware::FailNextNewPackageList(EFI_STATUS Status) { S_->NextNewPackageListStatus = Status; }

}  // namespace host

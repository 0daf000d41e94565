#include "support/HiiStrings.h"

#include "contracts/PlatformLangVariable.h"
#include "support/Globals.h"
#include "support/Memory.h"
#include "support/Pool.h"
#include "support/SizeQuery.h"
#include "support/Utf16.h"
#include "support/Variables.h"

namespace {

constexpr UINTN kPackageListHeaderSize = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
constexpr UINTN kEndPackageSize = sizeof(EFI_HII_PACKAGE_HEADER);
constexpr UINTN kBlobLengthSize = sizeof(UINT32);

UINT32 ReadUint32(const VOID *Bytes) {
  UINT32 Value;
  __builtin_memcpy(&Value, Bytes, sizeof(Value));
  return Value;
}

// A blob's data length: its length field counts the field itself. A length
// field below 4 is malformed and counts as an empty blob.
UINT32 BlobDataLength(const UINT8 *Blob) {
  UINT32 Length = ReadUint32(Blob);
  return Length < kBlobLengthSize ? 0 : Length - static_cast<UINT32>(kBlobLengthSize);
}

// Length of the first code of a ";"-separated list.
UINTN CodeLength(const CHAR8 *Codes) {
  UINTN Length = 0;
  while (Codes[Length] != 0 && Codes[Length] != ';') ++Length;
  return Length;
}

// The first code of the ";"-separated Supported list, at least LanguageLength
// characters long, whose first LanguageLength characters equal those of
// Candidate; null when none does. *MatchLength gets the whole code's length.
const CHAR8 *FindSupportedCode(const CHAR8 *Supported, const CHAR8 *Candidate, UINTN LanguageLength, UINTN *MatchLength) {
  const CHAR8 *Code = Supported;
  while (*Code != 0) {
    while (*Code == ';') ++Code;
    if (*Code == 0) break;
    UINTN CompareLength = CodeLength(Code);
    if (CompareLength >= LanguageLength && AsciiCompareBounded(Code, Candidate, LanguageLength) == 0) {
      *MatchLength = CompareLength;
      return Code;
    }
    Code += CompareLength;
  }
  return nullptr;
}

// Matches one candidate, trimming it at its last "-" while nothing matches.
const CHAR8 *MatchCandidate(const CHAR8 *Supported, const CHAR8 *Candidate, UINTN *MatchLength) {
  UINTN LanguageLength = CodeLength(Candidate);
  while (LanguageLength > 0) {
    const CHAR8 *Code = FindSupportedCode(Supported, Candidate, LanguageLength, MatchLength);
    if (Code != nullptr) return Code;
    UINTN Dash = LanguageLength;
    while (Dash > 0 && Candidate[Dash - 1] != '-') --Dash;
    LanguageLength = Dash > 0 ? Dash - 1 : 0;
  }
  return nullptr;
}

// The first package list registered under the driver's GUID, or null.
EFI_HII_HANDLE FirstDriverPackageList() {
  EFI_HII_HANDLE *Handles = FindDriverPackageLists();
  if (Handles == nullptr) return nullptr;
  EFI_HII_HANDLE Handle = Handles[0];
  PoolFreeAndClear(&Handles);
  return Handle;
}

}  // namespace

EFI_HII_HANDLE RegisterPackageList(const EFI_GUID *Guid, EFI_HANDLE DeviceHandle, ...) {
  if (gHiiDatabase == nullptr || Guid == nullptr) return nullptr;

  __builtin_va_list Args;
  UINT32 DataLength = 0;
  __builtin_va_start(Args, DeviceHandle);
  for (const UINT8 *Blob = __builtin_va_arg(Args, const UINT8 *); Blob != nullptr; Blob = __builtin_va_arg(Args, const UINT8 *))
    DataLength += BlobDataLength(Blob);
  __builtin_va_end(Args);
  if (DataLength == 0) return nullptr;

  UINT32 ListLength = DataLength + static_cast<UINT32>(kPackageListHeaderSize + kEndPackageSize);
  // Written whole below: header, the packages, the END package.
  PoolPtr<UINT8> List(static_cast<UINT8 *>(PoolAllocate(ListLength)));
  if (!List) return nullptr;

  auto *Header = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.Get());
  CopyBuffer(&Header->PackageListGuid, Guid, sizeof(EFI_GUID));
  Header->PackageLength = ListLength;

  UINT8 *Position = List.Get() + kPackageListHeaderSize;
  __builtin_va_start(Args, DeviceHandle);
  for (const UINT8 *Blob = __builtin_va_arg(Args, const UINT8 *); Blob != nullptr; Blob = __builtin_va_arg(Args, const UINT8 *)) {
    UINT32 Length = BlobDataLength(Blob);
    CopyBuffer(Position, Blob + kBlobLengthSize, Length);
    Position += Length;
  }
  __builtin_va_end(Args);

  // END package: 24-bit length 4, type 0xDF.
  Position[0] = static_cast<UINT8>(kEndPackageSize);
  Position[1] = 0;
  Position[2] = 0;
  Position[3] = EFI_HII_PACKAGE_END;

  EFI_HII_HANDLE Handle = nullptr;
  EFI_STATUS Status = gHiiDatabase->NewPackageList(gHiiDatabase, Header, DeviceHandle, &Handle);
  return EFI_ERROR(Status) ? nullptr : Handle;
}

EFI_STATUS GetPackageListGuid(EFI_HII_HANDLE Handle, EFI_GUID *Guid) {
  if (gHiiDatabase == nullptr) return EFI_NOT_FOUND;
  // Only the GUID is read, and the export is the whole package list (every
  // font and form of the database in turn): the block is not zeroed, but the
  // GUID is, so a database that claims more than it wrote matches nothing.
  SizedBlock Export;
  EFI_STATUS Status = QueryIntoPool({1, 1, 0, true}, &Export, [&](UINTN *Size, VOID *Buffer) {
    if (Buffer != nullptr) ZeroBuffer(Buffer, *Size < sizeof(EFI_GUID) ? *Size : sizeof(EFI_GUID));
    return gHiiDatabase->ExportPackageLists(gHiiDatabase, Handle, Size, static_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Buffer));
  });
  if (EFI_ERROR(Status)) return Status;
  PoolPtr<UINT8> List(static_cast<UINT8 *>(Export.Block));
  // A list too short to hold its own GUID is out of contract.
  if (Export.Bytes < sizeof(EFI_GUID)) return EFI_NOT_FOUND;
  CopyBuffer(Guid, List.Get(), sizeof(EFI_GUID));
  return EFI_SUCCESS;
}

EFI_HII_HANDLE *FindDriverPackageLists() {
  if (gHiiDatabase == nullptr || gDriverPackageListGuid == nullptr) return nullptr;
  // Only whole handles count; one slot more than listed holds the
  // terminating null handle.
  SizedBlock Listed;
  EFI_STATUS Status = QueryIntoPool({1, sizeof(EFI_HII_HANDLE), 1}, &Listed, [](UINTN *Size, VOID *Buffer) {
    return gHiiDatabase->ListPackageLists(gHiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, nullptr, Size, static_cast<EFI_HII_HANDLE *>(Buffer));
  });
  if (EFI_ERROR(Status)) return nullptr;
  PoolPtr<EFI_HII_HANDLE> Handles(static_cast<EFI_HII_HANDLE *>(Listed.Block));

  UINTN Kept = 0;
  for (UINTN Index = 0; Index < Listed.Elements && Handles[Index] != nullptr; ++Index) {
    EFI_GUID Guid;
    if (!EFI_ERROR(GetPackageListGuid(Handles[Index], &Guid)) && GuidEquals(Guid, *gDriverPackageListGuid))
      Handles[Kept++] = Handles[Index];
  }
  if (Kept == 0) return nullptr;
  Handles[Kept] = nullptr;
  return Handles.Release();
}

CHAR8 *GetHandleLanguages(EFI_HII_HANDLE Handle) {
  if (gHiiString == nullptr) return nullptr;
  // One zero byte more than asked for keeps the list terminated whatever the
  // database wrote.
  SizedBlock Languages;
  EFI_STATUS Status = QueryIntoPool({1, 1, 1}, &Languages, [&](UINTN *Size, VOID *Buffer) {
    return gHiiString->GetLanguages(gHiiString, Handle, static_cast<CHAR8 *>(Buffer), Size);
  });
  return EFI_ERROR(Status) ? nullptr : static_cast<CHAR8 *>(Languages.Block);
}

CHAR8 *MatchBestLanguage(const CHAR8 *Supported, ...) {
  if (Supported == nullptr) return nullptr;
  __builtin_va_list Args;
  __builtin_va_start(Args, Supported);
  const CHAR8 *Match = nullptr;
  UINTN MatchLength = 0;
  for (const CHAR8 *Candidate = __builtin_va_arg(Args, const CHAR8 *); Candidate != nullptr && Match == nullptr;
       Candidate = __builtin_va_arg(Args, const CHAR8 *))
    Match = MatchCandidate(Supported, Candidate, &MatchLength);
  __builtin_va_end(Args);
  if (Match == nullptr) return nullptr;
  CHAR8 *Best = static_cast<CHAR8 *>(PoolAllocateZeroed(MatchLength + 1));
  if (Best != nullptr) CopyBuffer(Best, Match, MatchLength);
  return Best;
}

CHAR16 *GetHandleString(EFI_HII_HANDLE Handle, UINT16 StringId, const CHAR8 *Language) {
  PoolPtr<CHAR8> Supported(GetHandleLanguages(Handle));
  if (!Supported) return nullptr;

  // A failed read leaves the slot null.
  PoolPtr<CHAR8> PlatformLang;
  (VOID) ReadVariableCopy(kPlatformLangVariable.Name, kPlatformLangVariable.Vendor, PlatformLang.Slot());

  PoolPtr<CHAR8> Best(MatchBestLanguage(Supported.Get(), Language != nullptr ? Language : "",
                                        PlatformLang ? PlatformLang.Get() : "", Supported.Get(), nullptr));
  if (!Best) return nullptr;

  // Whole characters, and a terminator more than asked for, keep the text
  // terminated inside its block whatever the database wrote. The sizing call
  // gets a one-character scratch buffer with a size of 0.
  CHAR16 Scratch[1] = {0};
  SizedBlock Text;
  EFI_STATUS Status = QueryIntoPool({1, sizeof(CHAR16), 1}, &Text, [&](UINTN *Size, VOID *Buffer) {
    CHAR16 *Into = Buffer != nullptr ? static_cast<CHAR16 *>(Buffer) : Scratch;
    return gHiiString->GetString(gHiiString, Best.Get(), Handle, StringId, Into, Size, nullptr);
  });
  return EFI_ERROR(Status) ? nullptr : static_cast<CHAR16 *>(Text.Block);
}

CHAR16 *GetDriverString(UINT16 StringId) {
  EFI_HII_HANDLE Handle = FirstDriverPackageList();
  return Handle == nullptr ? nullptr : GetHandleString(Handle, StringId, nullptr);
}

CHAR16 *GetDriverStringOrEnglish(UINT16 StringId) {
  EFI_HII_HANDLE Handle = FirstDriverPackageList();
  if (Handle == nullptr) return nullptr;
  CHAR16 *Text = GetHandleString(Handle, StringId, nullptr);
  return Text != nullptr ? Text : GetHandleString(Handle, StringId, "en-US");
}

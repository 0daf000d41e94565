/*
 * Keeps password and fingerprint records in a fixed array whose header and used part double as the
 * saved image. Records stay packed at the front in the order they were added, and callers name
 * them by handle, since a removal shifts the later ones down. Passwords are held as salted PBKDF2
 * digests; a match in StoreVerify sets the current logon, which is kept beside the image and not
 * in it. StoreReset or StoreLoadImage has to run before anything else. Nothing here writes to
 * storage, so saving after a change is up to the caller.
 */
#include "platform/qemu/reference/RecordStore.h"

#include "support/Memory.h"
#include "support/Utf16.h"

namespace {

// The names ApplyBiosName ties to the BIOS account class; they are compared exactly, case
// included.
constexpr CHAR16 kAdminName[] = u"AdminPW";
constexpr CHAR16 kPowerOnName[] = u"PowerOnPW";
constexpr CHAR16 kPendingName[] = u"PendingPowerOnPW";
constexpr CHAR16 kWildcard[] = u"*";

// Both texts must be terminated. The loop stops at the first difference or at the end of A, so
// "PW" against "PW1" ends with 0 against '1' and is unequal.
BOOLEAN TextEquals(const CHAR16 *A, const CHAR16 *B) {
  while (*A != 0 && *A == *B) { ++A; ++B; }
  return *A == *B ? TRUE : FALSE;
}

// Only a pattern that is just the wildcard matches everything; "Admin*" would be compared
// literally. An empty pattern matches only an empty value.
BOOLEAN Matches(const CHAR16 *Pattern, const CHAR16 *Value) {
  return TextEquals(Pattern, kWildcard) || TextEquals(Pattern, Value);
}

// Copies Text (with terminator) into a field of Chars characters.
[[nodiscard]] EFI_STATUS SetField(CHAR16 *Field, UINTN Chars, const CHAR16 *Text) {
  if (Text == nullptr) return EFI_INVALID_PARAMETER;
  UINTN Length = Utf16LengthBounded(Text, Chars);
  // A length equal to Chars means no terminator was found within the field's size. A field of 8
  // characters thus takes at most 7.
  if (Length >= Chars) return EFI_INVALID_PARAMETER;
  // The whole field is cleared first so that no tail of a longer old name stays in the image, and
  // so that the hash in MakeRecordId depends on the text alone.
  ZeroBuffer(Field, Chars * sizeof(CHAR16));
  CopyBuffer(Field, Text, Length * sizeof(CHAR16));
  return EFI_SUCCESS;
}

// Salt and iteration count come from the record and not from the constants, so existing digests
// still verify if kStoreHashIterations is changed later.
VOID DigestPassword(const StoredRecord &Record, const VOID *Bytes, UINTN Size, UINT8 Digest[kSha256DigestBytes]) {
  Pbkdf2HmacSha256(Bytes, Size, Record.Salt, sizeof(Record.Salt), Record.Iterations, Digest, kSha256DigestBytes);
}

BOOLEAN PasswordMatches(const StoredRecord &Record, const VOID *Bytes, UINTN Size) {
  // Without this flag the digest field holds no password's digest and must not be compared.
  if ((Record.Flags & kStoredHasPassword) == 0) return FALSE;
  // Passwords are hashed as UTF-16 bytes, so an odd byte count cannot be one.
  if (Size % sizeof(CHAR16) != 0) return FALSE;
  UINT8 Digest[kSha256DigestBytes];
  DigestPassword(Record, Bytes, Size, Digest);
  // The comparison takes the same time wherever the digests differ, so timing does not tell how
  // much matched.
  BOOLEAN Equal = ConstantTimeEqual(Digest, Record.Digest, sizeof(Digest));
  ZeroSecret(Digest, sizeof(Digest));
  return Equal;
}

// New salt and digest for Chars characters of Password.
[[nodiscard]] EFI_STATUS SetPassword(StoredRecord *Record, const CHAR16 *Password, UINTN Chars,
                                     StoreEntropySource Entropy) {
  // The salt is drawn into a local buffer first: if the entropy source fails, the record keeps its
  // old salt and digest and the old password still works.
  UINT8 Salt[kStoreSaltBytes];
  EFI_STATUS Status = Entropy(Salt, sizeof(Salt));
  if (EFI_ERROR(Status)) return Status;
  // Salt and iterations have to be in the record before DigestPassword, which reads them from
  // there.
  CopyBuffer(Record->Salt, Salt, sizeof(Salt));
  Record->Iterations = kStoreHashIterations;
  DigestPassword(*Record, Password, Chars * sizeof(CHAR16), Record->Digest);
  Record->Flags |= kStoredHasPassword;
  return EFI_SUCCESS;
}

// Record must point into Store->Records; the index is good only until the next removal.
UINTN IndexOf(const RecordStore *Store, const StoredRecord *Record) {
  return static_cast<UINTN>(Record - Store->Records);
}

// Closes the gap by moving later records down one place, so pointers and indexes at or after Index
// no longer name the same record. Index must be below the count.
VOID RemoveAt(RecordStore *Store, UINTN Index) {
  // A logon must not outlive its record, so it ends here for all callers that remove one.
  if (Store->LogonHandle == Store->Records[Index].Handle) {
    Store->LogonHandle = 0;
    Store->LogonAccessLevel = 0;
  }
  // With four records and Index 1, record 2 moves to 1 and 3 to 2; the count drops to 3.
  for (UINTN I = Index; I + 1 < Store->Header.Count; ++I) Store->Records[I] = Store->Records[I + 1];
  --Store->Header.Count;
  // After the move the last slot still holds a record with its salt and digest, so it is wiped.
  ZeroSecret(&Store->Records[Store->Header.Count], sizeof(StoredRecord));
}

// Copies only the public fields; salt, digest and fingerprint stay in the store. Clearing the
// output first keeps old memory contents out of whatever is not set here.
VOID ToPasswordRecord(const StoredRecord &Stored, PasswordRecord *Out) {
  ZeroBuffer(Out, sizeof(*Out));
  Out->Handle = Stored.Handle;
  CopyBuffer(Out->Name, Stored.Name, sizeof(Out->Name));
  CopyBuffer(Out->Qualifier, Stored.Qualifier, sizeof(Out->Qualifier));
  Out->AccessLevel = Stored.AccessLevel;
  Out->UserIndex = Stored.UserIndex;
}

// The identifier GetRecordId reports: derived from the handle and the name
// the record was created with, so it stays the same across boots and renames.
VOID MakeRecordId(StoredRecord *Record) {
  UINT8 Digest[kSha256DigestBytes];
  // Hashes the raw bytes of the record ahead of Qualifier, so moving or resizing those fields
  // changes the identifiers of new records. The handle has to be assigned before this runs.
  Sha256(Record, OFFSET_OF(StoredRecord, Qualifier), Digest);
  CopyBuffer(Record->Id, Digest, sizeof(Record->Id));
}

// Acts only on records without a qualifier. A name that is none of the three leaves class and
// level as they were, so a BIOS record renamed to something else stays a BIOS record.
VOID ApplyBiosName(StoredRecord *Record) {
  if (Record->Qualifier[0] != 0) return;
  if (TextEquals(Record->Name, kAdminName)) {
    Record->AccountClass = kAccountClassBios;
    Record->AccessLevel = kAccessLevelAdministrator;
  } else if (TextEquals(Record->Name, kPowerOnName) || TextEquals(Record->Name, kPendingName)) {
    Record->AccountClass = kAccountClassBios;
    Record->AccessLevel = kAccessLevelUser;
  }
}

}  // namespace

VOID StoreReset(RecordStore *Store) {
  ZeroSecret(Store, sizeof(*Store));
  Store->Header.Magic = kStoreMagic;
  Store->Header.Version = kStoreVersion;
  Store->Header.RecordSize = sizeof(StoredRecord);
  // Handles start at 1 because 0 stands for "no record" and "no logon".
  Store->Header.NextHandle = 1;
}

// Only the used records count, so the size changes with each addition and removal; an empty store
// is just the header.
UINTN StoreImageSize(const RecordStore *Store) {
  return sizeof(StoreHeader) + Store->Header.Count * sizeof(StoredRecord);
}

EFI_STATUS StoreLoadImage(RecordStore *Store, const VOID *Image, UINTN Size) {
  // Resetting first means that any refusal below leaves an empty, usable store and no logon.
  StoreReset(Store);
  if (Image == nullptr || Size < sizeof(StoreHeader)) return EFI_COMPROMISED_DATA;
  StoreHeader Header;
  // The header is checked in a local copy, so no unchecked field reaches the store and Image needs
  // no particular alignment.
  CopyBuffer(&Header, Image, sizeof(Header));
  // Count is bounded before it enters the size calculation, which keeps the copy below within the
  // array. The size must match exactly; trailing bytes are refused too.
  if (Header.Magic != kStoreMagic || Header.Version != kStoreVersion || Header.RecordSize != sizeof(StoredRecord) ||
      Header.Count > kStoreMaxRecords || Size != sizeof(StoreHeader) + Header.Count * sizeof(StoredRecord) ||
      Header.NextHandle == 0) {
    return EFI_COMPROMISED_DATA;
  }
  // One copy fills header and records, which relies on Records following Header without a gap.
  CopyBuffer(&Store->Header, Image, Size);
  for (UINTN I = 0; I < Header.Count; ++I) {
    const StoredRecord &R = Store->Records[I];
    // Handles must lie below NextHandle, or a new record could get one already in use. The last
    // character of both texts must be 0 so that later comparisons stop inside the field.
    if (R.Handle == 0 || R.Handle >= Header.NextHandle || R.Name[kRecordNameChars - 1] != 0 ||
        R.Qualifier[kRecordQualifierChars - 1] != 0) {
      StoreReset(Store);
      return EFI_COMPROMISED_DATA;
    }
  }
  return EFI_SUCCESS;
}

// Builds the record in a local copy and appends it only when everything succeeded, so a failure
// changes neither the count nor the next handle. A null Password or Fingerprint means the record
// has none.
EFI_STATUS StoreAddRecord(RecordStore *Store, const CHAR16 *Name, const CHAR16 *Qualifier, UINT32 AccountClass,
                          UINT32 AccessLevel, UINT32 UserIndex, const CHAR16 *Password, UINTN PasswordChars,
                          const UINT8 *Fingerprint, StoreEntropySource Entropy, UINT64 *Handle) {
  if (Store->Header.Count >= kStoreMaxRecords) return EFI_OUT_OF_RESOURCES;
  StoredRecord Record;
  ZeroBuffer(&Record, sizeof(Record));
  EFI_STATUS Status = SetField(Record.Name, kRecordNameChars, Name);
  if (!EFI_ERROR(Status)) Status = SetField(Record.Qualifier, kRecordQualifierChars, Qualifier);
  // An empty qualifier is allowed, an empty name is not.
  if (EFI_ERROR(Status) || Record.Name[0] == 0) return EFI_INVALID_PARAMETER;
  Record.AccountClass = AccountClass;
  Record.AccessLevel = AccessLevel;
  Record.UserIndex = UserIndex;
  Record.Iterations = kStoreHashIterations;
  if (Password != nullptr) {
    Status = SetPassword(&Record, Password, PasswordChars, Entropy);
    if (EFI_ERROR(Status)) {
      ZeroSecret(&Record, sizeof(Record));
      return Status;
    }
  }
  if (Fingerprint != nullptr) {
    CopyBuffer(Record.Fingerprint, Fingerprint, kFingerprintTemplateBytes);
    Record.Flags |= kStoredHasFingerprint;
  }
  // The counter only grows, so a deleted record's handle is not given out again: after 1 and 2 are
  // added and 2 is deleted, the next is 3.
  Record.Handle = Store->Header.NextHandle++;
  MakeRecordId(&Record);
  Store->Records[Store->Header.Count++] = Record;
  // The local copy holds the salt and digest, so it is wiped.
  ZeroSecret(&Record, sizeof(Record));
  if (Handle != nullptr) *Handle = Store->Records[Store->Header.Count - 1].Handle;
  return EFI_SUCCESS;
}

// The returned pointer is valid only until a record is removed. Handle 0 is turned away at once,
// which makes a lookup of LogonHandle fail when nobody is logged on.
StoredRecord *StoreFindHandle(RecordStore *Store, UINT64 Handle) {
  if (Handle == 0) return nullptr;
  for (UINTN I = 0; I < Store->Header.Count; ++I) {
    if (Store->Records[I].Handle == Handle) return &Store->Records[I];
  }
  return nullptr;
}

static const StoredRecord *FindHandleConst(const RecordStore *Store, UINT64 Handle) {
  return StoreFindHandle(const_cast<RecordStore *>(Store), Handle);
}

// Counts the matches first and fills the buffer in a second pass, so it writes either all of them
// or none. Size is in bytes, Count in records.
EFI_STATUS StoreFindRecords(const RecordStore *Store, const CHAR16 *Name, const CHAR16 *Qualifier, UINTN *Size,
                            PasswordRecord *Buffer, UINTN *Count) {
  if (Name == nullptr || Qualifier == nullptr || Size == nullptr || Count == nullptr) return EFI_INVALID_PARAMETER;
  UINTN Matching = 0;
  for (UINTN I = 0; I < Store->Header.Count; ++I) {
    const StoredRecord &R = Store->Records[I];
    if (Matches(Name, R.Name) && Matches(Qualifier, R.Qualifier)) ++Matching;
  }
  if (Matching == 0) {
    *Count = 0;
    return EFI_NOT_FOUND;
  }
  UINTN Needed = Matching * sizeof(PasswordRecord);
  // With three matches and room for two, nothing is copied and *Size becomes three records' worth.
  if (*Size < Needed) {
    *Size = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  // Tested after the size, so a null buffer with a size of 0 is a valid way to ask for the space
  // needed.
  if (Buffer == nullptr) return EFI_INVALID_PARAMETER;
  UINTN Written = 0;
  for (UINTN I = 0; I < Store->Header.Count; ++I) {
    const StoredRecord &R = Store->Records[I];
    if (Matches(Name, R.Name) && Matches(Qualifier, R.Qualifier)) ToPasswordRecord(R, &Buffer[Written++]);
  }
  *Size = Needed;
  *Count = Written;
  return EFI_SUCCESS;
}

// Checks one credential against one record and, on a match, makes that record the current logon in
// place of an earlier one. A failed check leaves the existing logon alone, and an unknown Kind
// never matches.
BOOLEAN StoreVerify(RecordStore *Store, UINT64 Handle, UINT32 AccountClass, UINT32 Kind, const VOID *Data,
                    UINTN DataSize, BOOLEAN AdminOnly) {
  const StoredRecord *Record = StoreFindHandle(Store, Handle);
  if (Record == nullptr || Record->AccountClass != AccountClass) return FALSE;
  if (AdminOnly && Record->AccessLevel != kAccessLevelAdministrator) return FALSE;
  // Null with size 0 is let through as an empty password.
  if (Data == nullptr && DataSize != 0) return FALSE;
  BOOLEAN Match = FALSE;
  if (Kind == kCredentialPassword) {
    Match = PasswordMatches(*Record, Data, DataSize);
  } else if (Kind == kCredentialFingerprint) {
    // Only the first kFingerprintTemplateBytes are compared; shorter data fails before it is read,
    // longer data has its tail ignored.
    Match = (Record->Flags & kStoredHasFingerprint) != 0 && DataSize >= kFingerprintTemplateBytes &&
            ConstantTimeEqual(Data, Record->Fingerprint, kFingerprintTemplateBytes);
  }
  if (Match) {
    Store->LogonHandle = Record->Handle;
    Store->LogonAccessLevel = AdminOnly ? kAccessLevelAdministrator : Record->AccessLevel;
  }
  return Match;
}

// The current password is checked before the new one is judged, so a caller with a wrong one
// always gets EFI_ACCESS_DENIED. An empty new password deletes the whole record, its fingerprint
// included. Otherwise handle and identifier stay the same.
EFI_STATUS StoreChangePassword(RecordStore *Store, UINT64 Handle, UINT32 AccountClass, const CHAR16 *Current,
                               const CHAR16 *New, StoreEntropySource Entropy) {
  if (Current == nullptr || New == nullptr) return EFI_INVALID_PARAMETER;
  StoredRecord *Record = StoreFindHandle(Store, Handle);
  if (Record == nullptr) return EFI_NOT_FOUND;
  if (Record->AccountClass != AccountClass) return EFI_INVALID_PARAMETER;
  UINTN CurrentChars = Utf16LengthBounded(Current, kMaxStringChars);
  if (!PasswordMatches(*Record, Current, CurrentChars * sizeof(CHAR16))) return EFI_ACCESS_DENIED;
  UINTN NewChars = Utf16LengthBounded(New, kMaxStringChars);
  if (NewChars == 0) {
    // Record names a different slot content after this, so nothing may use it again.
    RemoveAt(Store, IndexOf(Store, Record));
    return EFI_SUCCESS;
  }
  // Lengths are in UTF-16 units and both limits are allowed values.
  if (NewChars < kPolicyMinChars || NewChars > kPolicyMaxChars) return EFI_SECURITY_VIOLATION;
  return SetPassword(Record, New, NewChars, Entropy);
}

EFI_STATUS StoreDeleteRecord(RecordStore *Store, UINT64 Handle) {
  StoredRecord *Record = StoreFindHandle(Store, Handle);
  if (Record == nullptr) return EFI_NOT_FOUND;
  RemoveAt(Store, IndexOf(Store, Record));
  return EFI_SUCCESS;
}

// A rename replaces: another record with the new name and the same qualifier is removed first.
// Renaming PendingPowerOnPW to PowerOnPW thus drops the old PowerOnPW record and puts the pending
// one in its place.
EFI_STATUS StoreSetRecordName(RecordStore *Store, UINT64 Handle, const CHAR16 *NewName) {
  // The name is checked in full before anything is removed, so a bad name cannot cost the other
  // record.
  if (NewName == nullptr || NewName[0] == 0 || Utf16LengthBounded(NewName, kRecordNameChars) >= kRecordNameChars) {
    return EFI_INVALID_PARAMETER;
  }
  StoredRecord *Record = StoreFindHandle(Store, Handle);
  if (Record == nullptr) return EFI_NOT_FOUND;
  for (UINTN I = 0; I < Store->Header.Count; ++I) {
    StoredRecord &Other = Store->Records[I];
    if (Other.Handle != Handle && TextEquals(Other.Name, NewName) && TextEquals(Other.Qualifier, Record->Qualifier)) {
      // The handle is saved because the removal may shift Record itself: with Record at index 3
      // and the other at 1, it ends up at 2 and the old pointer would be wrong.
      UINT64 Keep = Record->Handle;
      RemoveAt(Store, I);
      Record = StoreFindHandle(Store, Keep);
      break;
    }
  }
  EFI_STATUS Status = SetField(Record->Name, kRecordNameChars, NewName);
  if (EFI_ERROR(Status)) return Status;
  ApplyBiosName(Record);
  return EFI_SUCCESS;
}

EFI_STATUS StoreGetRecordId(const RecordStore *Store, UINT64 Handle, UINTN *Size, VOID *Id, UINTN *Count) {
  if (Size == nullptr || Count == nullptr) return EFI_INVALID_PARAMETER;
  const StoredRecord *Record = FindHandleConst(Store, Handle);
  if (Record == nullptr) return EFI_NOT_FOUND;
  // Size and Count are both input and output; if either is too small, both are set to what is
  // needed.
  if (*Size < sizeof(Record->Id) || *Count < 1) {
    *Size = sizeof(Record->Id);
    *Count = 1;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Id == nullptr) return EFI_INVALID_PARAMETER;
  CopyBuffer(Id, Record->Id, sizeof(Record->Id));
  *Size = sizeof(Record->Id);
  *Count = 1;
  return EFI_SUCCESS;
}

// The identifier must belong to the record the handle names, so a caller has to fetch it with
// StoreGetRecordId first.
EFI_STATUS StoreListCredentialKinds(const RecordStore *Store, UINT64 Handle, const VOID *Id, UINTN *Size,
                                    UINT32 *Kinds, UINTN *Count) {
  if (Id == nullptr || Size == nullptr || Count == nullptr) return EFI_INVALID_PARAMETER;
  const StoredRecord *Record = FindHandleConst(Store, Handle);
  if (Record == nullptr) return EFI_NOT_FOUND;
  if (!ConstantTimeEqual(Id, Record->Id, sizeof(Record->Id))) return EFI_INVALID_PARAMETER;
  UINT32 Listed[2];
  UINTN N = 0;
  if (Record->Flags & kStoredHasPassword) Listed[N++] = kCredentialPassword;
  if (Record->Flags & kStoredHasFingerprint) Listed[N++] = kCredentialFingerprint;
  UINTN Needed = N * sizeof(UINT32);
  *Count = N;
  // *Count is already set here, so a caller with too little room learns the number of kinds as
  // well as the bytes.
  if (*Size < Needed) {
    *Size = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  *Size = Needed;
  // A record without credentials succeeds with a count of 0 and needs no buffer.
  if (N > 0 && Kinds == nullptr) return EFI_INVALID_PARAMETER;
  for (UINTN I = 0; I < N; ++I) Kinds[I] = Listed[I];
  return EFI_SUCCESS;
}

// Finds the record but does not log it on; that takes a StoreVerify call with the handle.
EFI_STATUS StoreIdentifyRecord(const RecordStore *Store, UINT32 AccountClass, UINT32 Kind, const VOID *Templates,
                               UINTN TemplatesSize, UINT64 *Handle) {
  if (Templates == nullptr || Handle == nullptr || TemplatesSize < kFingerprintCandidateBytes) {
    return EFI_INVALID_PARAMETER;
  }
  if (AccountClass != kAccountClassUser || Kind != kCredentialFingerprint) return EFI_UNSUPPORTED;
  const UINT8 *Candidates = static_cast<const UINT8 *>(Templates);
  // A partial candidate at the end is dropped by the division: two and a half blocks count as two.
  UINTN CandidateCount = TemplatesSize / kFingerprintCandidateBytes;
  // Candidates form the outer loop, so the earliest matching candidate decides, whatever the order
  // of the records.
  for (UINTN C = 0; C < CandidateCount; ++C) {
    const UINT8 *Candidate = Candidates + C * kFingerprintCandidateBytes;
    for (UINTN I = 0; I < Store->Header.Count; ++I) {
      const StoredRecord &R = Store->Records[I];
      if (R.AccountClass == kAccountClassUser && (R.Flags & kStoredHasFingerprint) &&
          ConstantTimeEqual(Candidate, R.Fingerprint, kFingerprintTemplateBytes)) {
        *Handle = R.Handle;
        return EFI_SUCCESS;
      }
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS StoreGetCurrentLogon(const RecordStore *Store, UINTN *Size, PasswordRecord *Buffer) {
  if (Size == nullptr) return EFI_INVALID_PARAMETER;
  const StoredRecord *Record = FindHandleConst(Store, Store->LogonHandle);
  if (Record == nullptr) return EFI_NOT_FOUND;
  if (*Size < sizeof(PasswordRecord)) {
    *Size = sizeof(PasswordRecord);
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer == nullptr) return EFI_INVALID_PARAMETER;
  ToPasswordRecord(*Record, Buffer);
  // Reports the level granted at logon, which can differ from the record's own if a rename changed
  // it since.
  Buffer->AccessLevel = Store->LogonAccessLevel;
  *Size = sizeof(PasswordRecord);
  return EFI_SUCCESS;
}

EFI_STATUS StoreEndCurrentLogon(RecordStore *Store) {
  if (FindHandleConst(Store, Store->LogonHandle) == nullptr) {
    Store->LogonHandle = 0;
    return EFI_NOT_STARTED;
  }
  Store->LogonHandle = 0;
  Store->LogonAccessLevel = 0;
  return EFI_SUCCESS;
}

// The template is the SHA-256 of the label without its terminator, so equal labels give equal
// fingerprints. A null label hashes as empty input. The template must have room for a whole
// digest.
VOID SimulatedFingerprintTemplate(const CHAR8 *Label, UINT8 Template[kFingerprintTemplateBytes]) {
  UINTN Length = 0;
  while (Label != nullptr && Label[Length] != 0) ++Length;
  Sha256(Label, Length, Template);
}

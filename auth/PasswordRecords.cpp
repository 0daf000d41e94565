#include "auth/PasswordRecords.h"

#include "auth/base/PromptCaches.h"
#include "support/Locate.h"
#include "support/Memory.h"
#include "support/Pool.h"
#include "support/SizeQuery.h"
#include "support/Utf16.h"

namespace {

// Exact, case-sensitive comparison of a fixed-size record field with Text,
// terminator included.
BOOLEAN FieldEquals(const CHAR16 *Field, UINTN FieldChars, const CHAR16 *Text) {
  // The field's length bounds the loop, so a field filled to its last character is not read past
  // its end. Such a field has no terminator and therefore never matches. "AdminPW2" against
  // "AdminPW" fails at index 7, where '2' meets the terminator.
  for (UINTN Index = 0; Index < FieldChars; ++Index) {
    if (Field[Index] != Text[Index]) return FALSE;
    if (Text[Index] == 0) return TRUE;
  }
  return FALSE;
}

// A user record that happens to be called "AdminPW" but carries a qualifier is not a BIOS record.
// To test a single record, pass its address with Index 0 and Count 1.
BOOLEAN IsBiosRecord(const PasswordRecord *Records, UINTN Index, UINTN Count, const CHAR16 *Name) {
  if (Records == nullptr || Index >= Count) return FALSE;
  const PasswordRecord &Record = Records[Index];
  return FieldEquals(Record.Name, kRecordNameChars, Name) && Record.Qualifier[0] == 0;
}

}  // namespace

BOOLEAN IsAdminRecord(const PasswordRecord *Records, UINTN Index, UINTN Count) {
  return IsBiosRecord(Records, Index, Count, u"AdminPW");
}

BOOLEAN IsPowerOnRecord(const PasswordRecord *Records, UINTN Index, UINTN Count) {
  return IsBiosRecord(Records, Index, Count, u"PowerOnPW");
}

BOOLEAN IsPendingPowerOnRecord(const PasswordRecord *Records, UINTN Index, UINTN Count) {
  return IsBiosRecord(Records, Index, Count, u"PendingPowerOnPW");
}

VOID FormatRecordTitle(CHAR16 *Text, UINTN Chars, const PasswordRecord &Record, BOOLEAN SkipEmptyQualifier) {
  // Each copy has one character more than its field, because the checked string calls need
  // terminated text and a full field has no terminator.
  CHAR16 Qualifier[kRecordQualifierChars + 1];
  CHAR16 Name[kRecordNameChars + 1];
  CopyRecordField<kRecordQualifierChars>(Qualifier, Record.Qualifier);
  CopyRecordField<kRecordNameChars>(Name, Record.Name);
  // With an empty qualifier and SkipEmptyQualifier FALSE the title is "\Name". When this branch is
  // skipped, the name is appended to whatever Text already holds, so Text must be terminated
  // beforehand.
  if (Qualifier[0] != 0 || !SkipEmptyQualifier) {
    (VOID) Utf16CopyChecked(Text, Chars, Qualifier);
    (VOID) Utf16AppendChecked(Text, Chars, u"\\");
  }
  (VOID) Utf16AppendChecked(Text, Chars, Name);
}

EFI_STATUS FindAllRecords(BOOLEAN AnyQualifier, UINTN *Size, PasswordRecord *Buffer, UINTN *Count) {
  PasswordStore *Store = nullptr;
  EFI_STATUS Status = LocateInterface(PasswordStoreGuid, &Store);
  if (EFI_ERROR(Status)) return Status;
  return FindAllRecords(Store, AnyQualifier, Size, Buffer, Count);
}

EFI_STATUS FindAllRecords(PasswordStore *Store, BOOLEAN AnyQualifier, UINTN *Size, PasswordRecord *Buffer, UINTN *Count) {
  CHAR16 AnyName[] = u"*";
  CHAR16 AnyValue[] = u"*";
  CHAR16 Empty[] = u"";
  return Store->FindRecords(AnyName, AnyQualifier ? AnyValue : Empty, Size, Buffer, Count);
}

EFI_STATUS ListPasswordRecords(BOOLEAN AnyQualifier, PasswordRecord **Records, UINTN *Count) {
  if (Records == nullptr || *Records != nullptr || Count == nullptr) return EFI_INVALID_PARAMETER;
  PasswordStore *Store = nullptr;
  EFI_STATUS Status = LocateInterface(PasswordStoreGuid, &Store);
  if (EFI_ERROR(Status)) return Status;
  return ListPasswordRecords(Store, AnyQualifier, Records, Count);
}

EFI_STATUS ListPasswordRecords(PasswordStore *Store, BOOLEAN AnyQualifier, PasswordRecord **Records, UINTN *Count) {
  if (Store == nullptr || Records == nullptr || *Records != nullptr || Count == nullptr) return EFI_INVALID_PARAMETER;

  UINTN Found = 0;
  SizedBlock Listed;
  EFI_STATUS Status = QueryIntoPool({1, sizeof(PasswordRecord), 0}, &Listed, [&](UINTN *Size, VOID *Buffer) {
    Found = 0;
    return FindAllRecords(Store, AnyQualifier, Size, static_cast<PasswordRecord *>(Buffer), &Found);
  });
  // A store that answers the sizing call with success has handed over no
  // list: that success is passed on without one. A success that counts
  // records anyway comes from a broken store and may hide them; a warning
  // there is an error, as in every size query.
  if (Listed.SizingStatus == EFI_SUCCESS) return Found == 0 ? EFI_SUCCESS : EFI_DEVICE_ERROR;
  if (EFI_ERROR(Status)) return Status;
  PoolPtr<PasswordRecord> List(static_cast<PasswordRecord *>(Listed.Block));
  // Never hand out more records than the store filled, whatever it counted.
  if (Found > Listed.Elements) Found = Listed.Elements;

  // "*" matches the pending power-on record too. It was asked for by an
  // operating system user and is not the power-on password until a person
  // at the machine accepts it: it opens nothing.
  UINTN Kept = 0;
  for (UINTN Index = 0; Index < Found; ++Index) {
    if (IsPendingPowerOnRecord(List.Get(), Index, Found)) continue;
    if (Kept != Index) CopyBuffer(&List[Kept], &List[Index], sizeof(PasswordRecord));
    ++Kept;
  }
  if (Kept != Found) ZeroBuffer(&List[Kept], (Found - Kept) * sizeof(PasswordRecord));
  Found = Kept;

  if (AnyQualifier) {
    PasswordRecord *Block = List.Release();
    Status = DropPowerOnRecord(&Block, &Found);
    List.Reset(Block);
    if (EFI_ERROR(Status)) return Status;
  }

  *Records = List.Release();
  *Count = Found;
  return Status;
}

EFI_STATUS FindBiosRecord(PasswordStore *Store, const CHAR16 *Name, PasswordRecord *Record, UINTN *Count) {
  CHAR16 Empty[] = u"";
  ZeroBuffer(Record, sizeof(*Record));
  // Room for exactly one record.
  UINTN Size = sizeof(*Record);
  *Count = 0;
  return Store->FindRecords(const_cast<CHAR16 *>(Name), Empty, &Size, Record, Count);
}

BOOLEAN GetCurrentLogonRecord(PasswordStore *Store, PasswordRecord *Logon) {
  ZeroBuffer(Logon, sizeof(*Logon));
  UINTN Size = sizeof(*Logon);
  return Store->GetCurrentLogon(&Size, Logon) == EFI_SUCCESS ? TRUE : FALSE;
}

EFI_STATUS GetAdministratorState(PasswordStore *Store, PasswordRecord *Record, AdministratorState *State) {
  UINTN Count = 0;
  // The logon is queried only once a password is known to exist. *State stays unwritten on the
  // error returns.
  const EFI_STATUS Status = FindBiosRecord(Store, u"AdminPW", Record, &Count);
  if (Status == EFI_NOT_FOUND || (Status == EFI_SUCCESS && Count == 0)) {
    *State = AdministratorState::NoPassword;
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(Status)) return Status;
  // A warning without a record may not be accurate: it proves nothing.
  if (Count == 0) return EFI_DEVICE_ERROR;

  PasswordRecord Logon;
  if (!GetCurrentLogonRecord(Store, &Logon)) {
    *State = AdministratorState::NobodyLoggedOn;
  } else {
    *State = Logon.AccessLevel == kAccessLevelAdministrator ? AdministratorState::LoggedOn : AdministratorState::OtherLoggedOn;
  }
  return EFI_SUCCESS;
}

// Counts first, then copies, so the new block has its exact size. For AdminPW, PowerOnPW and one
// user, PowerOn and Users are both 1 and two records remain; for AdminPW and PowerOnPW alone,
// Users is 0 and nothing changes.
EFI_STATUS DropPowerOnRecord(PasswordRecord **Records, UINTN *Count) {
  if (Records == nullptr || *Records == nullptr || Count == nullptr) return EFI_INVALID_PARAMETER;

  const UINTN Total = *Count;
  const PasswordRecord *Old = *Records;
  UINTN PowerOn = 0;
  UINTN Users = 0;
  for (UINTN Index = 0; Index < Total; ++Index) {
    if (IsPowerOnRecord(Old, Index, Total)) ++PowerOn;
    else if (!IsAdminRecord(Old, Index, Total) && !IsPendingPowerOnRecord(Old, Index, Total)) ++Users;
  }
  // The power-on record gives way only to users who can authenticate in its
  // place. Without any (nothing else, or only the administrator, who is never
  // asked at power-on) dropping it would let the machine start without the
  // power-on password it has.
  if (PowerOn == 0 || Users == 0) return EFI_SUCCESS;

  // At least 1 here, since a user record was counted, so the allocation is never empty.
  const UINTN Kept = Total - PowerOn;
  auto *New = static_cast<PasswordRecord *>(PoolAllocateZeroed(Kept * sizeof(PasswordRecord)));
  if (New == nullptr) return EFI_OUT_OF_RESOURCES;

  UINTN Next = 0;
  for (UINTN Index = 0; Index < Total; ++Index) {
    if (IsPowerOnRecord(Old, Index, Total)) continue;
    CopyBuffer(&New[Next++], &Old[Index], sizeof(PasswordRecord));
  }

  // Old points into this block and must not be used from here on. Freeing only after the copy
  // keeps the caller's list whole if the allocation fails.
  PoolFreeAndClear(Records);
  *Records = New;
  *Count = Kept;
  return EFI_SUCCESS;
}

EFI_STATUS GetCachedPasswordStore(PasswordStore **Store) {
  if (Store == nullptr) return EFI_INVALID_PARAMETER;
  PasswordStore *Cached = gPromptCaches.Store.Get();
  if (Cached == nullptr) return EFI_NOT_FOUND;
  *Store = Cached;
  return EFI_SUCCESS;
}

EFI_STATUS GetCredentialKinds(UINT64 Handle, BOOLEAN *HasFingerprint, UINTN *Count, UINT32 **Kinds) {
  if (HasFingerprint == nullptr && (Count == nullptr || Kinds == nullptr)) return EFI_INVALID_PARAMETER;

  PasswordStore *Store = nullptr;
  if (EFI_ERROR(GetCachedPasswordStore(&Store))) return EFI_NOT_FOUND;

  constexpr UINTN kRecordIdBytes = 16;
  PoolPtr<UINT8> Id(static_cast<UINT8 *>(PoolAllocateZeroed(kRecordIdBytes)));
  if (!Id) return EFI_OUT_OF_RESOURCES;
  UINTN IdSize = kRecordIdBytes;
  UINTN IdCount = 1;
  // The kinds are listed by handle and identifier together, so the identifier has to be fetched
  // first.
  EFI_STATUS Status = Store->GetRecordId(Handle, &IdSize, Id.Get(), &IdCount);
  if (EFI_ERROR(Status)) return Status;

  UINTN Listed = 0;
  SizedBlock Listing;
  Status = QueryIntoPool({1, sizeof(UINT32), 0}, &Listing, [&](UINTN *Size, VOID *Buffer) {
    return Store->ListCredentialKinds(Handle, Id.Get(), Size, static_cast<UINT32 *>(Buffer), &Listed);
  });
  if (EFI_ERROR(Status)) return Status;
  PoolPtr<UINT32> Buffer(static_cast<UINT32 *>(Listing.Block));
  // Caps the store's own count at what the block holds, which keeps the loop below and the
  // reported count within the buffer.
  if (Listed > Listing.Elements) Listed = Listing.Elements;

  if (HasFingerprint != nullptr) {
    for (UINTN Index = 0; Index < Listed; ++Index) {
      if (Buffer[Index] == kCredentialFingerprint) *HasFingerprint = TRUE;
    }
  }

  if (Count != nullptr) *Count = Listed;
  if (Kinds != nullptr) *Kinds = Buffer.Release();
  return Status;
}

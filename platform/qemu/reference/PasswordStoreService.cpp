#include "platform/qemu/reference/PasswordStoreService.h"

#include "contracts/PasswordStore.h"
#include "platform/qemu/reference/Entropy.h"
#include "platform/qemu/reference/ReferencePlatform.h"
#include "platform/qemu/report/RefReport.h"
#include "support/Globals.h"
#include "support/Memory.h"
#include "support/Pool.h"

namespace {

// The live store behind every handler. Its saved image starts at Header, and StoreImageSize gives
// the number of bytes to write.
RecordStore gStore;
// The state at BeginUpdate, restored by EndUpdate(FALSE).
RecordStore gSnapshot;
// TRUE between BeginUpdate and EndUpdate; gSnapshot has meaningful content only during that time.
BOOLEAN gInUpdate;

// Adapts EntropyFill to the salt callback the Store functions take; which entropy source was used
// is not asked for here.
EFI_STATUS SaltSource(VOID *Buffer, UINTN Size) { return EntropyFill(Buffer, Size, nullptr); }

// Writes the store unless an update is open (EndUpdate writes it then).
EFI_STATUS Persist() {
  // Success here means "nothing to do yet": the change sits in gStore until EndUpdate(TRUE) writes
  // it.
  if (gInUpdate) return EFI_SUCCESS;
  // Without the runtime access attribute the variable can no longer be read once boot services
  // have ended.
  EFI_STATUS Status = gRT->SetVariable(kStoreVariableName, &kReferencePlatformGuid,
                                       EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS,
                                       StoreImageSize(&gStore), &gStore.Header);
  if (EFI_ERROR(Status)) RefReport("PasswordStore.Persist").Status("status", Status).Send();
  return Status;
}

// A change is kept only when it could be written.
EFI_STATUS Commit(EFI_STATUS Status) {
  // A change the store refused keeps its own status and causes no write.
  if (EFI_ERROR(Status)) return Status;
  return Persist();
}

// Derives the fingerprint of the scenario's record lines from their digest and the store's salt.
// The same lines with the same salt give the same result, which is how LoadAndSeedPasswordStore
// notices that the lines changed.
VOID SeedDigest(const ReferenceConfig *Config, const UINT8 Salt[kStoreSaltBytes], UINT8 Digest[kSha256DigestBytes]) {
  Pbkdf2HmacSha256(Config->SeedLinesDigest, sizeof(Config->SeedLinesDigest), Salt, kStoreSaltBytes,
                   kStoreHashIterations, Digest, kSha256DigestBytes);
}

EFI_STATUS EFIAPI UnexpectedSlot1() {
  RefReport("PasswordStore.Slot1").Text("note", "never-called-by-contract").Send();
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI UnexpectedSlot7() {
  RefReport("PasswordStore.Slot7").Text("note", "never-called-by-contract").Send();
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI UnexpectedSlot9() {
  RefReport("PasswordStore.Slot9").Text("note", "never-called-by-contract").Send();
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI ChangePassword(UINT64 Handle, UINT32 AccountClass, CHAR16 *Current, CHAR16 *New) {
  // Serves the report only: an empty New counts as a removal, a null New does not. The report
  // carries neither password.
  BOOLEAN Removing = New != nullptr && New[0] == 0;
  EFI_STATUS Status = Commit(StoreChangePassword(&gStore, Handle, AccountClass, Current, New, SaltSource));
  RefReport("PasswordStore.ChangePassword")
      .Unsigned("handle", Handle)
      .Unsigned("class", AccountClass)
      .Boolean("remove", Removing)
      .Boolean("update", gInUpdate)
      .Status("status", Status)
      .Send();
  return Status;
}

EFI_STATUS EFIAPI DeleteRecord(UINT64 Handle) {
  EFI_STATUS Status = Commit(StoreDeleteRecord(&gStore, Handle));
  RefReport("PasswordStore.DeleteRecord").Unsigned("handle", Handle).Status("status", Status).Send();
  return Status;
}

// Common body of the two verify calls, which differ only in AdminOnly and the reported name. The
// report gives the size of the credential but not its bytes, and nothing is written to the
// variable here.
BOOLEAN Verify(const CHAR8 *Name, UINT64 Handle, UINT32 AccountClass, UINT32 Kind, VOID *Data, UINTN DataSize,
               BOOLEAN AdminOnly) {
  BOOLEAN Ok = StoreVerify(&gStore, Handle, AccountClass, Kind, Data, DataSize, AdminOnly);
  RefReport(Name)
      .Unsigned("handle", Handle)
      .Unsigned("class", AccountClass)
      .Unsigned("kind", Kind)
      .Unsigned("size", DataSize)
      .Boolean("ok", Ok)
      .Send();
  return Ok;
}

BOOLEAN EFIAPI VerifyCredential(UINT64 Handle, UINT32 AccountClass, UINT32 Kind, VOID *Data, UINTN DataSize) {
  return Verify("PasswordStore.VerifyCredential", Handle, AccountClass, Kind, Data, DataSize, FALSE);
}

BOOLEAN EFIAPI VerifyAdminCredential(UINT64 Handle, UINT32 AccountClass, UINT32 Kind, VOID *Data, UINTN DataSize) {
  return Verify("PasswordStore.VerifyAdminCredential", Handle, AccountClass, Kind, Data, DataSize, TRUE);
}

EFI_STATUS EFIAPI EndCurrentLogon() {
  // Read before the call, because ending the logon may change the handle the report has to name.
  UINT64 Was = gStore.LogonHandle;
  EFI_STATUS Status = StoreEndCurrentLogon(&gStore);
  RefReport("PasswordStore.EndCurrentLogon").Unsigned("handle", Was).Status("status", Status).Send();
  return Status;
}

EFI_STATUS EFIAPI FindRecords(CHAR16 *Name, CHAR16 *Qualifier, UINTN *Size, PasswordRecord *Buffer, UINTN *Count) {
  // *Size is both input and output, so the caller's value is saved before the store can overwrite
  // it.
  UINTN SizeIn = Size == nullptr ? 0 : *Size;
  EFI_STATUS Status = StoreFindRecords(&gStore, Name, Qualifier, Size, Buffer, Count);
  RefReport Line("PasswordStore.FindRecords");
  Line.Text16("name", Name, kRecordNameChars).Text16("qualifier", Qualifier, kRecordQualifierChars);
  Line.Unsigned("size-in", SizeIn).Status("status", Status);
  if (Size != nullptr) Line.Unsigned("size", *Size);
  // *Count is read only for the statuses listed here; on other errors it may hold whatever the
  // caller left in it.
  if (Count != nullptr && (Status == EFI_SUCCESS || Status == EFI_NOT_FOUND)) Line.Unsigned("count", *Count);
  if (Status == EFI_SUCCESS && Count != nullptr && Buffer != nullptr && *Count > 0) Line.Unsigned("first", Buffer[0].Handle);
  Line.Send();
  return Status;
}

EFI_STATUS EFIAPI GetCurrentLogon(UINTN *Size, PasswordRecord *Buffer) {
  EFI_STATUS Status = StoreGetCurrentLogon(&gStore, Size, Buffer);
  RefReport Line("PasswordStore.GetCurrentLogon");
  Line.Status("status", Status);
  // Buffer is dereferenced only on success; a failed call may have been given a null one.
  if (Status == EFI_SUCCESS) Line.Unsigned("handle", Buffer->Handle).Unsigned("level", Buffer->AccessLevel);
  Line.Send();
  return Status;
}

EFI_STATUS EFIAPI GetRecordId(UINT64 Handle, UINTN *Size, VOID *Id, UINTN *Count) {
  EFI_STATUS Status = StoreGetRecordId(&gStore, Handle, Size, Id, Count);
  RefReport("PasswordStore.GetRecordId").Unsigned("handle", Handle).Status("status", Status).Send();
  return Status;
}

EFI_STATUS EFIAPI ListCredentialKinds(UINT64 Handle, VOID *Id, UINTN *Size, UINT32 *Kinds, UINTN *Count) {
  EFI_STATUS Status = StoreListCredentialKinds(&gStore, Handle, Id, Size, Kinds, Count);
  RefReport Line("PasswordStore.ListCredentialKinds");
  Line.Unsigned("handle", Handle).Status("status", Status);
  // Here a too small buffer also reports its count, unlike in FindRecords.
  if (Count != nullptr && (Status == EFI_SUCCESS || Status == EFI_BUFFER_TOO_SMALL)) Line.Unsigned("count", *Count);
  Line.Send();
  return Status;
}

EFI_STATUS EFIAPI SetRecordName(UINT64 Handle, CHAR16 *NewName) {
  EFI_STATUS Status = Commit(StoreSetRecordName(&gStore, Handle, NewName));
  RefReport("PasswordStore.SetRecordName")
      .Unsigned("handle", Handle)
      .Text16("name", NewName, kRecordNameChars)
      .Status("status", Status)
      .Send();
  return Status;
}

EFI_STATUS EFIAPI BeginUpdate() {
  EFI_STATUS Status = EFI_SUCCESS;
  // Updates do not nest. A second BeginUpdate is refused and must not replace the snapshot, or
  // EndUpdate(FALSE) would return to the middle of the update instead of its start.
  if (gInUpdate) {
    Status = EFI_ALREADY_STARTED;
  } else {
    gSnapshot = gStore;
    gInUpdate = TRUE;
  }
  RefReport("PasswordStore.BeginUpdate").Status("status", Status).Send();
  return Status;
}

// The parameter Commit hides the function of that name, so the write below calls Persist directly.
EFI_STATUS EFIAPI EndUpdate(BOOLEAN Commit) {
  EFI_STATUS Status = EFI_SUCCESS;
  if (!gInUpdate) {
    Status = EFI_NOT_STARTED;
  } else {
    // Must be cleared before Persist, which would otherwise return success without writing.
    gInUpdate = FALSE;
    if (Commit) {
      Status = Persist();
    } else {
      // The logon is not part of the update: keep the current one.
      UINT64 LogonHandle = gStore.LogonHandle;
      UINT32 LogonLevel = gStore.LogonAccessLevel;
      // Going back needs no write: nothing reached the variable while the update was open, so it
      // still matches the snapshot's records.
      gStore = gSnapshot;
      gStore.LogonHandle = LogonHandle;
      gStore.LogonAccessLevel = LogonLevel;
    }
    // The snapshot is a second copy of the password records, so it is wiped whether the update was
    // kept or dropped.
    ZeroSecret(&gSnapshot, sizeof(gSnapshot));
  }
  RefReport("PasswordStore.EndUpdate").Boolean("commit", Commit).Status("status", Status).Send();
  return Status;
}

EFI_STATUS EFIAPI IdentifyRecord(UINT32 AccountClass, UINT32 Kind, VOID *Templates, UINTN TemplatesSize,
                                 UINT64 *Handle) {
  EFI_STATUS Status = StoreIdentifyRecord(&gStore, AccountClass, Kind, Templates, TemplatesSize, Handle);
  RefReport Line("PasswordStore.IdentifyRecord");
  Line.Unsigned("class", AccountClass).Unsigned("kind", Kind).Unsigned("size", TemplatesSize).Status("status", Status);
  // *Handle is read only on success, as it may be unset or null otherwise.
  if (Status == EFI_SUCCESS) Line.Unsigned("handle", *Handle);
  Line.Send();
  return Status;
}

// Slots 1, 7 and 9 get their reporting stand-ins at installation (a
// function pointer converted to VOID * is no constant initialiser).
PasswordStore gPasswordStore = {
    nullptr,
    ChangePassword,
    DeleteRecord,
    VerifyCredential,
    VerifyAdminCredential,
    EndCurrentLogon,
    nullptr,
    FindRecords,
    nullptr,
    GetCurrentLogon,
    GetRecordId,
    ListCredentialKinds,
    SetRecordName,
    BeginUpdate,
    EndUpdate,
    IdentifyRecord,
};

}  // namespace

// Hands out the store itself, not a copy; changes made through this pointer are not written until
// some later Persist.
RecordStore *ReferenceRecordStore() { return &gStore; }

// Decides between keeping the saved records and rebuilding them. If the image loads and its seed
// digest matches the scenario, the saved records stay, including passwords changed since the
// seeding. Otherwise all of them are replaced by the scenario's seeds.
EFI_STATUS LoadAndSeedPasswordStore(ReferenceConfig *Config) {
  gInUpdate = FALSE;
  // The largest possible image: the header and the full record array. GetVariable replaces Size
  // with the real length, which is why the wipe below computes the full size again.
  UINTN Size = sizeof(StoreHeader) + sizeof(gStore.Records);
  PoolPtr<UINT8> Image(static_cast<UINT8 *>(PoolAllocateZeroed(Size)));
  // Preset so that a failed allocation counts as "not loaded" and leads to a rebuild.
  EFI_STATUS Status = EFI_OUT_OF_RESOURCES;
  if (Image) Status = gRT->GetVariable(kStoreVariableName, &kReferencePlatformGuid, nullptr, &Size, Image.Get());
  BOOLEAN Loaded = !EFI_ERROR(Status) && !EFI_ERROR(StoreLoadImage(&gStore, Image.Get(), Size));
  if (Image) ZeroSecret(Image.Get(), sizeof(StoreHeader) + sizeof(gStore.Records));
  // A failed load may leave gStore partly filled, so it is reset before its salt is used.
  if (!Loaded) StoreReset(&gStore);

  UINT8 Digest[kSha256DigestBytes];
  SeedDigest(Config, gStore.Header.SeedSalt, Digest);
  // Loaded is part of the test because the digest of a store that was just reset proves nothing.
  // The comparison takes the same time wherever the digests differ.
  BOOLEAN Same = Loaded && ConstantTimeEqual(Digest, gStore.Header.SeedDigest, sizeof(Digest));
  EFI_STATUS Result = EFI_SUCCESS;
  EntropySourceKind Source = kEntropyRng;
  // The order matters: the reset comes before the new salt, and the salt before the digest that is
  // derived from it.
  if (!Same) {
    StoreReset(&gStore);
    (VOID)EntropyFill(gStore.Header.SeedSalt, sizeof(gStore.Header.SeedSalt), &Source);
    SeedDigest(Config, gStore.Header.SeedSalt, gStore.Header.SeedDigest);
    for (UINTN I = 0; I < Config->SeedCount; ++I) {
      const SeedRecord &Seed = Config->Seeds[I];
      UINT64 Handle = 0;
      // A null password or fingerprint tells the store that the seed has none.
      EFI_STATUS Added = StoreAddRecord(&gStore, Seed.Name, Seed.Qualifier, Seed.AccountClass, Seed.AccessLevel,
                                        Seed.UserIndex, Seed.HasPassword ? Seed.Password : nullptr,
                                        Seed.PasswordChars, Seed.HasFingerprint ? Seed.Fingerprint : nullptr,
                                        SaltSource, &Handle);
      RefReport("PasswordStore.SeedRecord")
          .Text16("name", Seed.Name, kRecordNameChars)
          .Text16("qualifier", Seed.Qualifier, kRecordQualifierChars)
          .Unsigned("class", Seed.AccountClass)
          .Unsigned("level", Seed.AccessLevel)
          .Unsigned("index", Seed.UserIndex)
          .Boolean("password", Seed.HasPassword)
          .Boolean("fingerprint", Seed.HasFingerprint)
          .Unsigned("handle", Handle)
          .Status("status", Added)
          .Send();
      // The first error is the one returned, but the remaining seeds are still added.
      if (EFI_ERROR(Added) && !EFI_ERROR(Result)) Result = Added;
    }
    // Writes at once because gInUpdate was cleared on entry. A write error is returned only when
    // no seed failed before it.
    EFI_STATUS Written = Persist();
    if (!EFI_ERROR(Result)) Result = Written;
  }
  ZeroSecret(Digest, sizeof(Digest));
  // Must come after the seeding, which reads the passwords from Config.
  ConfigWipeSecrets(Config);
  RefReport Line("PasswordStore.Load");
  Line.Boolean("loaded", Loaded).Boolean("reseeded", Same ? FALSE : TRUE).Unsigned("records", gStore.Header.Count);
  // Source is set only by a rebuild; otherwise it still holds its initial value and would mislead.
  if (!Same) Line.Text("salt-source", EntropySourceName(Source));
  Line.Status("status", Result).Send();
  return Result;
}

// Fills the three reporting slots before publishing, so no caller finds them null. The protocol
// database keeps a pointer to gPasswordStore, which therefore has static storage.
EFI_STATUS InstallPasswordStore() {
  gPasswordStore.Slot1 = reinterpret_cast<VOID *>(UnexpectedSlot1);
  gPasswordStore.Slot7 = reinterpret_cast<VOID *>(UnexpectedSlot7);
  gPasswordStore.Slot9 = reinterpret_cast<VOID *>(UnexpectedSlot9);
  EFI_HANDLE Handle = nullptr;
  return gBS->InstallProtocolInterface(&Handle, &PasswordStoreGuid, EFI_NATIVE_INTERFACE, &gPasswordStore);
}

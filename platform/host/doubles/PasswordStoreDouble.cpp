#include "platform/host/doubles/PasswordStoreDouble.h"

#include <algorithm>
#include <cstring>

#include "platform/host/OutsideCalls.h"

namespace host {

namespace {

// Stops at the first zero or at Capacity, so a field that is full and has no terminator is still
// read within its bounds.
std::u16string FieldText(const CHAR16 *Field, size_t Capacity) {
  size_t N = 0;
  while (N < Capacity && Field[N] != 0) ++N;
  return std::u16string(Field, N);
}

// "*" matches any value; anything else matches exactly.
bool Matches(const std::u16string &Pattern, const CHAR16 *Field, size_t Capacity) {
  // The comparison is case-sensitive and sees the stored, possibly cut, text. With a capacity of
  // 4, "abcdef" is stored as "abc", so the pattern "abcdef" no longer finds it.
  return Pattern == u"*" || Pattern == FieldText(Field, Capacity);
}

// Clearing the whole field first and copying at most Capacity - 1 characters guarantees a
// terminator and leaves no remains of a longer old text. Capacity must be at least 1, or the
// subtraction wraps.
void CopyField(CHAR16 *Field, size_t Capacity, const std::u16string &Text) {
  std::memset(Field, 0, Capacity * sizeof(CHAR16));
  std::memcpy(Field, Text.data(), std::min(Text.size(), Capacity - 1) * sizeof(CHAR16));
}

// Puts the handle in the first 8 bytes and its complement in the last 8, so different handles get
// different identifiers and a handle gets the same one on each call. GetRecordId and
// ListCredentialKinds both depend on that repeatability.
std::vector<uint8_t> DefaultId(UINT64 Handle) {
  std::vector<uint8_t> Id(16);
  UINT64 Inverse = ~Handle;
  std::memcpy(Id.data(), &Handle, 8);
  std::memcpy(Id.data() + 8, &Inverse, 8);
  return Id;
}

}  // namespace

const char *StoreOpName(StoreOp Op) {
  // Indexed by the enum's value, so the names must stay in the order of StoreOp; a new operation
  // needs its name at the same position.
  static const char *const kNames[] = {"ChangePassword", "DeleteRecord", "VerifyCredential", "VerifyAdminCredential",
                                       "EndCurrentLogon", "FindRecords", "GetCurrentLogon", "GetRecordId",
                                       "ListCredentialKinds", "SetRecordName", "BeginUpdate", "EndUpdate", "IdentifyRecord"};
  return kNames[static_cast<int>(Op)];
}

PasswordRecord MakeRecord(UINT64 Handle, const std::u16string &Name, const std::u16string &Qualifier, UINT32 AccessLevel,
                          UINT32 UserIndex) {
  PasswordRecord R;
  // Zeroes padding and any field not set below, so that copies of the record carry no
  // indeterminate bytes.
  std::memset(&R, 0, sizeof(R));
  R.Handle = Handle;
  CopyField(R.Name, kRecordNameChars, Name);
  CopyField(R.Qualifier, kRecordQualifierChars, Qualifier);
  R.AccessLevel = AccessLevel;
  R.UserIndex = UserIndex;
  return R;
}

// The static table's slots: each forwards to the live double.
struct PasswordStoreDouble::Forward {
  static PasswordStoreDouble &D() { return PasswordStoreDouble::Live(); }

  // These fill the slots the contract leaves unused, so a stray call shows up as a test error
  // instead of a jump through a null pointer.
  static EFI_STATUS NeverCalled1() { D().Error("slot 1 called; the contract never calls it"); return EFI_UNSUPPORTED; }
  static EFI_STATUS NeverCalled7() { D().Error("slot 7 called; the contract never calls it"); return EFI_UNSUPPORTED; }
  static EFI_STATUS NeverCalled9() { D().Error("slot 9 called; the contract never calls it"); return EFI_UNSUPPORTED; }

  static EFI_STATUS EFIAPI ChangePassword(UINT64 Handle, UINT32 AccountClass, CHAR16 *Current, CHAR16 *New) {
    PasswordStoreDouble &S = D();
    StoreCall &C = S.Record(StoreOp::ChangePassword);
    C.Handle = Handle;
    C.AccountClass = AccountClass;
    C.Current = CopyText(Current);
    C.New = CopyText(New);
    // Without a script the change succeeds: Current is recorded but not compared with the stored
    // password, and the handle need not belong to a record.
    C.Status = S.ChangePasswordAnswers.TryNext().value_or(EFI_SUCCESS);
    if (C.Status == EFI_SUCCESS && C.New) {
      // An empty new password removes the entry, so Password() then gives nullopt and an
      // unscripted verification of this handle answers FALSE. A null New leaves the password
      // alone.
      if (C.New->empty())
        S.Passwords_.erase(Handle);
      else
        S.Passwords_[Handle] = *C.New;
    }
    return C.Status;
  }

  static EFI_STATUS EFIAPI DeleteRecord(UINT64 Handle) {
    PasswordStoreDouble &S = D();
    StoreCall &C = S.Record(StoreOp::DeleteRecord);
    C.Handle = Handle;
    // Looked up before the answer is chosen, because the default status depends on whether the
    // record exists.
    auto It = std::find_if(S.Records_.begin(), S.Records_.end(), [&](const PasswordRecord &R) { return R.Handle == Handle; });
    C.Status = S.DeleteRecordAnswers.TryNext().value_or(It == S.Records_.end() ? EFI_NOT_FOUND : EFI_SUCCESS);
    // A scripted success for an absent handle has nothing to erase, and a scripted failure leaves
    // both record and password in place. Erasing the password too keeps a later record with the
    // same handle from inheriting it.
    if (C.Status == EFI_SUCCESS && It != S.Records_.end()) {
      S.Records_.erase(It);
      S.Passwords_.erase(Handle);
    }
    return C.Status;
  }

  static BOOLEAN EFIAPI VerifyCredential(UINT64 Handle, UINT32 AccountClass, UINT32 Kind, VOID *Data, UINTN DataSize) {
    PasswordStoreDouble &S = D();
    StoreCall &C = S.Record(StoreOp::VerifyCredential);
    C.Handle = Handle, C.AccountClass = AccountClass, C.CredentialKind = Kind;
    C.DataNull = Data == nullptr, C.DataSize = DataSize, C.Data = CopyBytes(Data, DataSize);
    return S.Verify(C, S.VerifyAnswers);
  }

  static BOOLEAN EFIAPI VerifyAdminCredential(UINT64 Handle, UINT32 AccountClass, UINT32 Kind, VOID *Data, UINTN DataSize) {
    PasswordStoreDouble &S = D();
    StoreCall &C = S.Record(StoreOp::VerifyAdminCredential);
    C.Handle = Handle, C.AccountClass = AccountClass, C.CredentialKind = Kind;
    C.DataNull = Data == nullptr, C.DataSize = DataSize, C.Data = CopyBytes(Data, DataSize);
    // Uses the same passwords as VerifyCredential; only the logged operation and the script
    // differ, so a test can answer the two separately.
    return S.Verify(C, S.VerifyAdminAnswers);
  }

  static EFI_STATUS EFIAPI EndCurrentLogon() {
    PasswordStoreDouble &S = D();
    StoreCall &C = S.Record(StoreOp::EndCurrentLogon);
    C.Status = S.EndCurrentLogonAnswers.Next();
    if (C.Status == EFI_SUCCESS) S.CurrentLogon_.reset();
    return C.Status;
  }

  static EFI_STATUS EFIAPI FindRecords(CHAR16 *Name, CHAR16 *Qualifier, UINTN *Size, PasswordRecord *Buffer, UINTN *Count) {
    const EFI_STATUS Status = AnswerFindRecords(Name, Qualifier, Size, Buffer, Count);
    // AnswerFindRecords has several exits and logs exactly one call, so the last entry is this
    // one, and reading *Count here covers every exit.
    D().Calls_.back().CountOut = Count != nullptr ? *Count : 0;
    return Status;
  }
  static EFI_STATUS AnswerFindRecords(CHAR16 *Name, CHAR16 *Qualifier, UINTN *Size, PasswordRecord *Buffer, UINTN *Count) {
    PasswordStoreDouble &S = D();
    StoreCall &C = S.Record(StoreOp::FindRecords);
    C.Name = CopyText(Name);
    C.Qualifier = CopyText(Qualifier);
    C.SizeNull = Size == nullptr, C.SizeIn = Size ? *Size : 0;
    C.BufferNull = Buffer == nullptr;
    C.CountNull = Count == nullptr, C.CountIn = Count ? *Count : 0;
    // A scripted answer replaces the search entirely. Buffer is not written, so even a scripted
    // success delivers no records, and *Count and *Size change only where the answer gives a
    // value.
    if (auto Answer = S.FindRecordsAnswers.TryNext()) {
      if (Answer->Count && Count) *Count = *Answer->Count;
      if (Answer->Size && Size) *Size = *Answer->Size;
      return C.Status = Answer->Status;
    }
    if (!C.Name || !C.Qualifier || Size == nullptr || Count == nullptr) return C.Status = EFI_INVALID_PARAMETER;
    std::vector<PasswordRecord> Found;
    for (const PasswordRecord &R : S.Records_)
      if (Matches(*C.Name, R.Name, kRecordNameChars) && Matches(*C.Qualifier, R.Qualifier, kRecordQualifierChars))
        Found.push_back(R);
    if (Found.empty()) {
      *Count = 0;
      return C.Status = EFI_NOT_FOUND;
    }
    // The usual two-call pattern: with two matches, a first call with *Size 0 gets
    // EFI_BUFFER_TOO_SMALL and *Size = 2 * sizeof(PasswordRecord), and a second call with that
    // size gets both records.
    const UINTN Needed = Found.size() * sizeof(PasswordRecord);
    if (*Size < Needed) {
      *Size = Needed;
      *Count = 0;
      return C.Status = EFI_BUFFER_TOO_SMALL;
    }
    // Checked only after the size, so that a sizing call may pass a null Buffer.
    if (Buffer == nullptr) return C.Status = EFI_INVALID_PARAMETER;
    std::memcpy(Buffer, Found.data(), Needed);
    *Size = Needed;
    *Count = Found.size();
    return C.Status = EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI GetCurrentLogon(UINTN *Size, PasswordRecord *Buffer) {
    PasswordStoreDouble &S = D();
    StoreCall &C = S.Record(StoreOp::GetCurrentLogon);
    C.SizeNull = Size == nullptr, C.SizeIn = Size ? *Size : 0;
    C.BufferNull = Buffer == nullptr;
    std::optional<EFI_STATUS> Scripted = S.GetCurrentLogonAnswers.TryNext();
    // Only a scripted failure ends the call here. A scripted success goes on through the size
    // rules and, when no logon is set, hands out a zeroed record with handle 0.
    if (Scripted && *Scripted != EFI_SUCCESS) return C.Status = *Scripted;
    if (!Scripted && !S.CurrentLogon_) return C.Status = EFI_NOT_FOUND;
    if (Size == nullptr) return C.Status = EFI_INVALID_PARAMETER;
    if (*Size < sizeof(PasswordRecord)) {
      *Size = sizeof(PasswordRecord);
      return C.Status = EFI_BUFFER_TOO_SMALL;
    }
    if (Buffer == nullptr) return C.Status = EFI_INVALID_PARAMETER;
    *Buffer = S.CurrentLogon_.value_or(MakeRecord(0, u""));
    *Size = sizeof(PasswordRecord);
    C.LogonAccessLevel = Buffer->AccessLevel;
    return C.Status = EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI GetRecordId(UINT64 Handle, UINTN *Size, VOID *Id, UINTN *Count) {
    PasswordStoreDouble &S = D();
    StoreCall &C = S.Record(StoreOp::GetRecordId);
    C.Handle = Handle;
    C.SizeNull = Size == nullptr, C.SizeIn = Size ? *Size : 0;
    C.BufferNull = Id == nullptr;
    C.CountNull = Count == nullptr, C.CountIn = Count ? *Count : 0;
    if (auto Scripted = S.GetRecordIdAnswers.TryNext()) return C.Status = *Scripted;
    if (Size == nullptr || Count == nullptr) return C.Status = EFI_INVALID_PARAMETER;
    // An identifier set by the test takes precedence over the derived one. ListCredentialKinds
    // makes the same choice, and the two must stay in step or a driver's identifier would be
    // refused there.
    std::vector<uint8_t> Value = S.Ids_.count(Handle) ? S.Ids_[Handle] : DefaultId(Handle);
    if (*Size < Value.size()) {
      *Size = Value.size();
      return C.Status = EFI_BUFFER_TOO_SMALL;
    }
    if (Id == nullptr) return C.Status = EFI_INVALID_PARAMETER;
    std::memcpy(Id, Value.data(), Value.size());
    *Size = Value.size();
    *Count = 1;
    return C.Status = EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI ListCredentialKinds(UINT64 Handle, VOID *Id, UINTN *Size, UINT32 *Kinds, UINTN *Count) {
    PasswordStoreDouble &S = D();
    StoreCall &C = S.Record(StoreOp::ListCredentialKinds);
    C.Handle = Handle;
    C.DataNull = Id == nullptr, C.Data = CopyBytes(Id, 16);
    C.SizeNull = Size == nullptr, C.SizeIn = Size ? *Size : 0;
    C.BufferNull = Kinds == nullptr;
    C.CountNull = Count == nullptr, C.CountIn = Count ? *Count : 0;
    if (auto Scripted = S.ListCredentialKindsAnswers.TryNext()) return C.Status = *Scripted;
    if (Id == nullptr || Size == nullptr || Count == nullptr) return C.Status = EFI_INVALID_PARAMETER;
    // The identifier must be the one GetRecordId gives for this handle.
    std::vector<uint8_t> Expected = S.Ids_.count(Handle) ? S.Ids_[Handle] : DefaultId(Handle);
    // Whole vectors are compared, so the length counts as well as the content.
    if (C.Data != Expected) return C.Status = EFI_NOT_FOUND;
    std::vector<UINT32> Value = S.Kinds_.count(Handle) ? S.Kinds_[Handle] : std::vector<UINT32>{kCredentialPassword};
    // *Count is set before the size check, so here a sizing call also learns the number of kinds.
    // For the default single kind, *Size 0 comes back as 4 with *Count 1.
    const UINTN Needed = Value.size() * sizeof(UINT32);
    *Count = Value.size();
    if (*Size < Needed) {
      *Size = Needed;
      return C.Status = EFI_BUFFER_TOO_SMALL;
    }
    // An empty list of kinds needs no buffer: it succeeds with *Count 0 even when Kinds is null.
    if (Kinds == nullptr && Needed != 0) return C.Status = EFI_INVALID_PARAMETER;
    if (Needed != 0) std::memcpy(Kinds, Value.data(), Needed);
    *Size = Needed;
    return C.Status = EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI SetRecordName(UINT64 Handle, CHAR16 *NewName) {
    PasswordStoreDouble &S = D();
    StoreCall &C = S.Record(StoreOp::SetRecordName);
    C.Handle = Handle;
    C.NewName = CopyText(NewName);
    PasswordRecord *R = S.FindHandle(Handle);
    // An unknown handle is reported before a null name when both apply.
    C.Status = S.SetRecordNameAnswers.TryNext().value_or(R == nullptr ? EFI_NOT_FOUND
                                                          : !C.NewName ? EFI_INVALID_PARAMETER
                                                                       : EFI_SUCCESS);
    // Tested again because a scripted success can arrive with no such record or with a null name.
    if (C.Status == EFI_SUCCESS && R != nullptr && C.NewName) CopyField(R->Name, kRecordNameChars, *C.NewName);
    return C.Status;
  }

  static EFI_STATUS EFIAPI BeginUpdate() {
    PasswordStoreDouble &S = D();
    StoreCall &C = S.Record(StoreOp::BeginUpdate);
    return C.Status = S.BeginUpdateAnswers.Next();
  }

  static EFI_STATUS EFIAPI EndUpdate(BOOLEAN Commit) {
    PasswordStoreDouble &S = D();
    StoreCall &C = S.Record(StoreOp::EndUpdate);
    C.Commit = Commit;
    // Commit is only recorded. Passing FALSE does not roll back earlier changes, so a test checks
    // the flag in the log, not the contents.
    return C.Status = S.EndUpdateAnswers.Next();
  }

  static EFI_STATUS EFIAPI IdentifyRecord(UINT32 AccountClass, UINT32 Kind, VOID *Templates, UINTN TemplatesSize,
                                          UINT64 *Handle) {
    PasswordStoreDouble &S = D();
    StoreCall &C = S.Record(StoreOp::IdentifyRecord);
    C.AccountClass = AccountClass, C.CredentialKind = Kind;
    C.DataNull = Templates == nullptr, C.DataSize = TemplatesSize, C.Data = CopyBytes(Templates, TemplatesSize);
    C.BufferNull = Handle == nullptr;
    IdentifyAnswer Answer = S.IdentifyAnswers.Next();
    // *Handle is written on success alone; after any other status the caller's variable keeps its
    // old value.
    if (Answer.Status == EFI_SUCCESS) {
      if (Handle == nullptr) return C.Status = EFI_INVALID_PARAMETER;
      *Handle = Answer.Handle;
    }
    return C.Status = Answer.Status;
  }
};

PasswordStoreDouble::PasswordStoreDouble() {
  Table_.Slot1 = reinterpret_cast<VOID *>(&Forward::NeverCalled1);
  Table_.ChangePassword = Forward::ChangePassword;
  Table_.DeleteRecord = Forward::DeleteRecord;
  Table_.VerifyCredential = Forward::VerifyCredential;
  Table_.VerifyAdminCredential = Forward::VerifyAdminCredential;
  Table_.EndCurrentLogon = Forward::EndCurrentLogon;
  Table_.Slot7 = reinterpret_cast<VOID *>(&Forward::NeverCalled7);
  Table_.FindRecords = Forward::FindRecords;
  Table_.Slot9 = reinterpret_cast<VOID *>(&Forward::NeverCalled9);
  Table_.GetCurrentLogon = Forward::GetCurrentLogon;
  Table_.GetRecordId = Forward::GetRecordId;
  Table_.ListCredentialKinds = Forward::ListCredentialKinds;
  Table_.SetRecordName = Forward::SetRecordName;
  Table_.BeginUpdate = Forward::BeginUpdate;
  Table_.EndUpdate = Forward::EndUpdate;
  Table_.IdentifyRecord = Forward::IdentifyRecord;
  HOST_OUTSIDE_CALL(Table_, PasswordStore, ChangePassword);
  HOST_OUTSIDE_CALL(Table_, PasswordStore, DeleteRecord);
  HOST_OUTSIDE_CALL(Table_, PasswordStore, VerifyCredential);
  HOST_OUTSIDE_CALL(Table_, PasswordStore, VerifyAdminCredential);
  HOST_OUTSIDE_CALL(Table_, PasswordStore, EndCurrentLogon);
  HOST_OUTSIDE_CALL(Table_, PasswordStore, FindRecords);
  HOST_OUTSIDE_CALL(Table_, PasswordStore, GetCurrentLogon);
  HOST_OUTSIDE_CALL(Table_, PasswordStore, GetRecordId);
  HOST_OUTSIDE_CALL(Table_, PasswordStore, ListCredentialKinds);
  HOST_OUTSIDE_CALL(Table_, PasswordStore, SetRecordName);
  HOST_OUTSIDE_CALL(Table_, PasswordStore, BeginUpdate);
  HOST_OUTSIDE_CALL(Table_, PasswordStore, EndUpdate);
  HOST_OUTSIDE_CALL(Table_, PasswordStore, IdentifyRecord);
  IdentifyAnswers.SetDefault(IdentifyAnswer{});
}

// Members are destroyed after this body, so Table_ still exists while Uninstall runs.
PasswordStoreDouble::~PasswordStoreDouble() { Uninstall(); }

PasswordRecord &PasswordStoreDouble::AddRecord(UINT64 Handle, const std::u16string &Name, const std::u16string &Qualifier,
                                               UINT32 AccessLevel, UINT32 UserIndex) {
  // Duplicate handles are not refused; deletion and renaming act on the first match. The returned
  // reference lasts only until the list next grows or loses a record.
  Records_.push_back(MakeRecord(Handle, Name, Qualifier, AccessLevel, UserIndex));
  return Records_.back();
}

void PasswordStoreDouble::SetPassword(UINT64 Handle, const std::u16string &Password) { Passwords_[Handle] = Password; }

std::optional<std::u16string> PasswordStoreDouble::Password(UINT64 Handle) const {
  auto It = Passwords_.find(Handle);
  if (It == Passwords_.end()) return std::nullopt;
  return It->second;
}

std::vector<StoreCall> PasswordStoreDouble::CallsOf(StoreOp Op) const {
  std::vector<StoreCall> Out;
  for (const StoreCall &C : Calls_)
    if (C.Op == Op) Out.push_back(C);
  return Out;
}

// The reference points into a vector and becomes invalid at the next recorded call, so an
// operation must record once and finish with its entry before another call is logged.
StoreCall &PasswordStoreDouble::Record(StoreOp Op) {
  Calls_.push_back(StoreCall{});
  Calls_.back().Op = Op;
  return Calls_.back();
}

PasswordRecord *PasswordStoreDouble::FindHandle(UINT64 Handle) {
  for (PasswordRecord &R : Records_)
    if (R.Handle == Handle) return &R;
  return nullptr;
}

BOOLEAN PasswordStoreDouble::Verify(StoreCall &Call, Script<BOOLEAN> &Answers) {
  if (auto Scripted = Answers.TryNext()) return Call.Verdict = *Scripted;
  auto It = Passwords_.find(Call.Handle);
  // The byte count must match exactly. For the password "abc" that is 6 bytes; passing the
  // terminator as well makes 8 and fails.
  bool Match = Call.CredentialKind == kCredentialPassword && !Call.DataNull && It != Passwords_.end() &&
               Call.DataSize == It->second.size() * sizeof(CHAR16) && Call.DataText() == It->second;
  return Call.Verdict = Match ? TRUE : FALSE;
}

}  // namespace host

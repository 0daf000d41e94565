// Double of PasswordStore (contracts/PasswordStore.h). It keeps a real list of
// records (FindRecords with "*" matching and the two-call size rule), a
// password per record handle for the verify operations, and a current logon;
// every call is recorded with deep copies of its arguments, and each
// operation can be scripted to answer otherwise.
#pragma once

#include <map>

#include "contracts/PasswordStore.h"
#include "platform/host/doubles/ComponentDouble.h"

namespace host {

enum class StoreOp {
  ChangePassword,
  DeleteRecord,
  VerifyCredential,
  VerifyAdminCredential,
  EndCurrentLogon,
  FindRecords,
  GetCurrentLogon,
  GetRecordId,
  ListCredentialKinds,
  SetRecordName,
  BeginUpdate,
  EndUpdate,
  IdentifyRecord,
};
const char *StoreOpName(StoreOp Op);

// One call as the driver made it. Fields an operation does not take stay at
// their defaults.
struct StoreCall {
  StoreOp Op;
  UINT64 Handle = 0;
  UINT32 AccountClass = 0;
  UINT32 CredentialKind = 0;
  std::optional<std::u16string> Current, New;    // ChangePassword
  std::optional<std::u16string> Name, Qualifier; // FindRecords
  std::optional<std::u16string> NewName;         // SetRecordName
  std::vector<uint8_t> Data;    // credential (Verify*), identifier (ListCredentialKinds), templates (IdentifyRecord)
  bool DataNull = false;
  UINTN DataSize = 0;           // as passed (Verify*, IdentifyRecord)
  bool SizeNull = false;
  UINTN SizeIn = 0;             // *Size on entry
  bool BufferNull = false;      // record / identifier / kinds buffer
  bool CountNull = false;
  UINTN CountIn = 0;            // *Count on entry
  BOOLEAN Commit = FALSE;       // EndUpdate
  EFI_STATUS Status = EFI_SUCCESS;  // the answer
  BOOLEAN Verdict = FALSE;          // the answer of Verify*
  UINTN CountOut = 0;               // *Count on return (FindRecords)
  UINT32 LogonAccessLevel = 0;      // the record's AccessLevel handed out (GetCurrentLogon)

  // The credential as UTF-16 text (Verify* with kind 0).
  std::u16string DataText() const { return TextOfBytes(Data); }
};

class PasswordStoreDouble : public ComponentDouble<PasswordStoreDouble> {
 public:
  static constexpr const EFI_GUID &kGuid = PasswordStoreGuid;
  static constexpr const char *kName = "PasswordStoreDouble";

  PasswordStoreDouble();
  ~PasswordStoreDouble();

  PasswordStore &Table() { return Table_; }

  // ---- The store's contents ----
  // Adds a record (Name and Qualifier are cut to the record's capacity).
  PasswordRecord &AddRecord(UINT64 Handle, const std::u16string &Name, const std::u16string &Qualifier = u"",
                            UINT32 AccessLevel = 0, UINT32 UserIndex = 0);
  std::vector<PasswordRecord> &Records() { return Records_; }
  // The password the verify operations compare against (kind 0); without one
  // a verification answers FALSE.
  void SetPassword(UINT64 Handle, const std::u16string &Password);
  std::optional<std::u16string> Password(UINT64 Handle) const;
  // Who GetCurrentLogon reports; nullopt: nobody is logged on.
  void SetCurrentLogon(std::optional<PasswordRecord> Record) { CurrentLogon_ = std::move(Record); }
  const std::optional<PasswordRecord> &CurrentLogon() const { return CurrentLogon_; }
  // The 16-byte identifier GetRecordId hands out (default: derived from the handle).
  void SetRecordId(UINT64 Handle, const std::vector<uint8_t> &Id) { Ids_[Handle] = Id; }
  // The credential kinds ListCredentialKinds reports (default: {0}, password only).
  void SetCredentialKinds(UINT64 Handle, const std::vector<UINT32> &Kinds) { Kinds_[Handle] = Kinds; }

  // ---- Scripts ----
  // Answers that replace the real behaviour of one call each.
  struct FindAnswer {
    EFI_STATUS Status = EFI_NOT_FOUND;
    std::optional<UINTN> Count;  // written to *Count when given
    std::optional<UINTN> Size;   // written to *Size when given
  };
  struct IdentifyAnswer {
    EFI_STATUS Status = EFI_NOT_FOUND;
    UINT64 Handle = 0;
  };
  Script<FindAnswer> FindRecordsAnswers;        // empty: search Records()
  Script<EFI_STATUS> GetCurrentLogonAnswers;    // empty: CurrentLogon()
  Script<BOOLEAN> VerifyAnswers;                // empty: compare with SetPassword
  Script<BOOLEAN> VerifyAdminAnswers;           // empty: compare with SetPassword
  Script<EFI_STATUS> ChangePasswordAnswers;     // empty: EFI_SUCCESS and the password changes
  Script<EFI_STATUS> DeleteRecordAnswers;       // empty: removes the record, EFI_NOT_FOUND if absent
  Script<EFI_STATUS> GetRecordIdAnswers;        // empty: the identifier
  Script<EFI_STATUS> ListCredentialKindsAnswers;// empty: the kinds with two-call sizing
  Script<EFI_STATUS> SetRecordNameAnswers;      // empty: renames, EFI_NOT_FOUND if absent
  Script<EFI_STATUS> BeginUpdateAnswers{EFI_SUCCESS};
  Script<EFI_STATUS> EndUpdateAnswers{EFI_SUCCESS};
  Script<EFI_STATUS> EndCurrentLogonAnswers{EFI_SUCCESS};  // a success also ends the logon
  Script<IdentifyAnswer> IdentifyAnswers;       // default: EFI_NOT_FOUND

  // ---- Calls ----
  const std::vector<StoreCall> &Calls() const { return Calls_; }
  std::vector<StoreCall> CallsOf(StoreOp Op) const;
  size_t CountOf(StoreOp Op) const { return CallsOf(Op).size(); }

 private:
  struct Forward;
  StoreCall &Record(StoreOp Op);
  PasswordRecord *FindHandle(UINT64 Handle);
  BOOLEAN Verify(StoreCall &Call, Script<BOOLEAN> &Answers);

  PasswordStore Table_{};
  std::vector<PasswordRecord> Records_;
  std::map<UINT64, std::u16string> Passwords_;
  std::optional<PasswordRecord> CurrentLogon_;
  std::map<UINT64, std::vector<uint8_t>> Ids_;
  std::map<UINT64, std::vector<UINT32>> Kinds_;
  std::vector<StoreCall> Calls_;
};

// A record as the store would hand it out.
PasswordRecord MakeRecord(UINT64 Handle, const std::u16string &Name, const std::u16string &Qualifier = u"",
                          UINT32 AccessLevel = 0, UINT32 UserIndex = 0);

}  // namespace host

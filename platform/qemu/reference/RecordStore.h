// The reference password store's records and rules, without any firmware
// service: the table lives in a caller-owned RecordStore, salts come from a
// caller-supplied entropy routine, and persistence is the caller's business
// (the table's used part is a plain byte image, see StoreImageSize).
//
// Passwords are never kept: each record holds a random salt and the
// PBKDF2-HMAC-SHA-256 digest of the password's UTF-16 bytes (no terminator).
#pragma once

#include "contracts/PasswordRecord.h"
#include "platform/qemu/reference/Sha256.h"

inline constexpr UINTN kStoreMaxRecords = 16;
inline constexpr UINTN kStoreSaltBytes = 16;
inline constexpr UINT32 kStoreHashIterations = 4096;
inline constexpr UINTN kFingerprintTemplateBytes = 32;
// Candidate entries handed to IdentifyRecord are this long; the first
// kFingerprintTemplateBytes of an entry are its template.
inline constexpr UINTN kFingerprintCandidateBytes = 128;
// Policy: a new non-empty password has this many characters at least and at
// most (the prompts accept 32, so a longer one could never be typed there).
inline constexpr UINTN kPolicyMinChars = 4;
inline constexpr UINTN kPolicyMaxChars = 32;

inline constexpr UINT32 kAccessLevelUser = 1;

inline constexpr UINT32 kStoredHasPassword = 0x1;
inline constexpr UINT32 kStoredHasFingerprint = 0x2;

// One record as the store keeps it (and persists it). Handle 0 marks a free
// slot; handles are never reused within one flash image.
struct StoredRecord {
  UINT64 Handle;
  CHAR16 Name[kRecordNameChars];
  CHAR16 Qualifier[kRecordQualifierChars];
  UINT32 AccountClass;  // kAccountClassBios or kAccountClassUser
  UINT32 AccessLevel;   // kAccessLevelAdministrator or kAccessLevelUser
  UINT32 UserIndex;
  UINT32 Flags;         // kStoredHas...
  UINT32 Iterations;
  UINT8  Salt[kStoreSaltBytes];
  UINT8  Digest[kSha256DigestBytes];
  UINT8  Fingerprint[kFingerprintTemplateBytes];
  UINT8  Id[16];        // what GetRecordId reports
  UINT32 Reserved;
};
static_assert(OFFSET_OF(StoredRecord, Name) == 8);
static_assert(OFFSET_OF(StoredRecord, AccountClass) == 180);
static_assert(OFFSET_OF(StoredRecord, Salt) == 200);
static_assert(sizeof(StoredRecord) == 304);

inline constexpr UINT32 kStoreMagic = 0x31535052;  // "RPS1"
inline constexpr UINT32 kStoreVersion = 1;

// The persisted form: this header, then Count records.
struct StoreHeader {
  UINT32 Magic;
  UINT32 Version;
  UINT32 Count;
  UINT32 RecordSize;
  UINT64 NextHandle;
  // PBKDF2 of the digest of the configuration lines that seeded the store,
  // under SeedSalt: tells whether a scenario's records changed without
  // keeping anything a password could be recovered from quickly.
  UINT8  SeedSalt[kStoreSaltBytes];
  UINT8  SeedDigest[kSha256DigestBytes];
};
static_assert(sizeof(StoreHeader) == 72);

struct RecordStore {
  StoreHeader  Header;
  StoredRecord Records[kStoreMaxRecords];  // used slots first, in creation order
  // Logon tracking (never persisted): the identity of the last successful
  // verification, until EndCurrentLogon.
  UINT64 LogonHandle;
  UINT32 LogonAccessLevel;
};

// Fills Size bytes with random data; EFI_SUCCESS or the source's error.
typedef EFI_STATUS (*StoreEntropySource)(VOID *Buffer, UINTN Size);

// An empty store (no records, handles from 1).
VOID StoreReset(RecordStore *Store);

// The byte image of the used part (header + Count records) and its size.
UINTN StoreImageSize(const RecordStore *Store);
// Loads an image written from StoreImageSize bytes at &Store->Header.
// EFI_COMPROMISED_DATA when it is not a store of this version; the store is
// then reset.
[[nodiscard]] EFI_STATUS StoreLoadImage(RecordStore *Store, const VOID *Image, UINTN Size);

// Adds a record. Password (PasswordChars UTF-16 characters, no terminator)
// may be null for none; Fingerprint (kFingerprintTemplateBytes) may be null.
// EFI_INVALID_PARAMETER for a null or too long Name/Qualifier,
// EFI_OUT_OF_RESOURCES when the table is full, the entropy source's error.
[[nodiscard]] EFI_STATUS StoreAddRecord(RecordStore *Store, const CHAR16 *Name, const CHAR16 *Qualifier,
                                        UINT32 AccountClass, UINT32 AccessLevel, UINT32 UserIndex,
                                        const CHAR16 *Password, UINTN PasswordChars, const UINT8 *Fingerprint,
                                        StoreEntropySource Entropy, UINT64 *Handle);

StoredRecord *StoreFindHandle(RecordStore *Store, UINT64 Handle);

// FindRecords of the store's contract: Name and Qualifier match exactly, "*"
// matches any value. The wildcard name leaves out the pending power-on
// record: it is not a password anybody can log on with until it is accepted.
// EFI_INVALID_PARAMETER for null Name/Qualifier/Size/Count, or a null Buffer
// with a Size that would need it; EFI_NOT_FOUND with *Count 0 when nothing
// matches; EFI_BUFFER_TOO_SMALL with the needed *Size.
[[nodiscard]] EFI_STATUS StoreFindRecords(const RecordStore *Store, const CHAR16 *Name, const CHAR16 *Qualifier,
                                          UINTN *Size, PasswordRecord *Buffer, UINTN *Count);

// TRUE when the credential matches the record of Handle, whose class must be
// AccountClass. Kind 0: Data is the UTF-16 password, DataSize its bytes.
// Kind 1: Data is a capture whose first kFingerprintTemplateBytes are the
// enrolled template. AdminOnly also requires the administrator access level.
// A match logs the record on (administrator level for AdminOnly).
BOOLEAN StoreVerify(RecordStore *Store, UINT64 Handle, UINT32 AccountClass, UINT32 Kind, const VOID *Data,
                    UINTN DataSize, BOOLEAN AdminOnly);

// ChangePassword: EFI_NOT_FOUND (no such record), EFI_INVALID_PARAMETER
// (null texts, wrong class), EFI_ACCESS_DENIED (Current does not verify),
// EFI_SECURITY_VIOLATION (New refused by the policy), the entropy error.
// An empty New removes the record.
[[nodiscard]] EFI_STATUS StoreChangePassword(RecordStore *Store, UINT64 Handle, UINT32 AccountClass,
                                             const CHAR16 *Current, const CHAR16 *New, StoreEntropySource Entropy);

// EFI_NOT_FOUND or EFI_SUCCESS. Removing the logged-on record ends the logon.
[[nodiscard]] EFI_STATUS StoreDeleteRecord(RecordStore *Store, UINT64 Handle);

// Renames a record; a record already holding NewName (same qualifier) is
// replaced, so "PendingPowerOnPW" renamed "PowerOnPW" becomes the power-on
// password. The BIOS names set the BIOS class and the matching access level.
// EFI_INVALID_PARAMETER (null or too long name), EFI_NOT_FOUND.
[[nodiscard]] EFI_STATUS StoreSetRecordName(RecordStore *Store, UINT64 Handle, const CHAR16 *NewName);

[[nodiscard]] EFI_STATUS StoreGetRecordId(const RecordStore *Store, UINT64 Handle, UINTN *Size, VOID *Id, UINTN *Count);
// Kinds listed: 0 for a password, 1 for an enrolled fingerprint. Two-call
// sizing over *Size (bytes); *Count is the number of kinds. The Id must be the
// record's (EFI_INVALID_PARAMETER otherwise).
[[nodiscard]] EFI_STATUS StoreListCredentialKinds(const RecordStore *Store, UINT64 Handle, const VOID *Id,
                                                  UINTN *Size, UINT32 *Kinds, UINTN *Count);
// The user record (AccountClass 6) whose enrolled fingerprint equals one of
// the candidate entries. EFI_INVALID_PARAMETER, EFI_UNSUPPORTED (class or
// kind other than 6/1), EFI_NOT_FOUND.
[[nodiscard]] EFI_STATUS StoreIdentifyRecord(const RecordStore *Store, UINT32 AccountClass, UINT32 Kind,
                                             const VOID *Templates, UINTN TemplatesSize, UINT64 *Handle);

// EFI_NOT_FOUND while nobody is logged on; EFI_BUFFER_TOO_SMALL (with *Size
// 188) for a short buffer; otherwise the logged-on record with the logon's
// access level.
[[nodiscard]] EFI_STATUS StoreGetCurrentLogon(const RecordStore *Store, UINTN *Size, PasswordRecord *Buffer);
// EFI_NOT_STARTED while nobody is logged on.
[[nodiscard]] EFI_STATUS StoreEndCurrentLogon(RecordStore *Store);

// The simulated fingerprint of a finger label: SHA-256 of its ASCII bytes.
// The fingerprint component makes its captures the same way.
VOID SimulatedFingerprintTemplate(const CHAR8 *Label, UINT8 Template[kFingerprintTemplateBytes]);

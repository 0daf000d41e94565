// The password records PasswordStore hands out: listing them, telling the
// two BIOS password records apart, and asking which credentials a record has.
#pragma once

#include "contracts/PasswordRecord.h"
#include "contracts/PasswordStore.h"

// TRUE when Index is below Count and record Index is named exactly "AdminPW"
// (case-sensitive) with an empty qualifier. The array is not read when Index
// is out of range.
BOOLEAN IsAdminRecord(const PasswordRecord *Records, UINTN Index, UINTN Count);
// As IsAdminRecord for "PowerOnPW".
BOOLEAN IsPowerOnRecord(const PasswordRecord *Records, UINTN Index, UINTN Count);

// As IsAdminRecord for "PendingPowerOnPW": a power-on password an operating
// system user asked for, not yet accepted at the machine.
BOOLEAN IsPendingPowerOnRecord(const PasswordRecord *Records, UINTN Index, UINTN Count);

// A fixed-size record field as a terminated text: a field the store filled
// to the last character still ends within Copy.
template <UINTN Chars> VOID CopyRecordField(CHAR16 (&Copy)[Chars + 1], const CHAR16 (&Field)[Chars]) {
  for (UINTN Index = 0; Index < Chars; ++Index) Copy[Index] = Field[Index];
  Copy[Chars] = 0;
}

// Writes "Qualifier\Name" of Record into Text, Chars characters that hold a
// terminated text (an empty one: the title alone). A part that does not fit
// is left out. With SkipEmptyQualifier a record without a qualifier gives
// the name alone, without the backslash.
VOID FormatRecordTitle(CHAR16 *Text, UINTN Chars, const PasswordRecord &Record, BOOLEAN SkipEmptyQualifier);

// FindRecords on a freshly located PasswordStore for every name, with every
// qualifier (AnyQualifier TRUE) or only the empty one. Returns the locate
// failure or the store's status unchanged.
[[nodiscard]] EFI_STATUS FindAllRecords(BOOLEAN AnyQualifier, UINTN *Size, PasswordRecord *Buffer, UINTN *Count);
// As above on the store a caller located already.
[[nodiscard]] EFI_STATUS FindAllRecords(PasswordStore *Store, BOOLEAN AnyQualifier, UINTN *Size, PasswordRecord *Buffer,
                                        UINTN *Count);

// FindRecords for the record named Name with the empty qualifier, into one
// zeroed record (size 188): the BIOS password records ("AdminPW",
// "PendingPowerOnPW"). Returns the store's status unchanged; *Count is the
// number of records written (EFI_BUFFER_TOO_SMALL when more than one exists).
[[nodiscard]] EFI_STATUS FindBiosRecord(PasswordStore *Store, const CHAR16 *Name, PasswordRecord *Record, UINTN *Count);

// The identity logged on, into *Logon (zeroed first). TRUE only when
// GetCurrentLogon answers EFI_SUCCESS: a warning vouches for no logon.
BOOLEAN GetCurrentLogonRecord(PasswordStore *Store, PasswordRecord *Logon);

// Whether the administrator password stands in the way, and who is logged on.
enum class AdministratorState : UINT8 {
  NoPassword,     // the store positively holds no "AdminPW" record
  LoggedOn,       // an administrator (AccessLevel 2) is logged on
  OtherLoggedOn,  // someone without administrator rights is logged on
  NobodyLoggedOn,
};

// Looks for the "AdminPW" record (into *Record) and then for the current
// logon. Only EFI_NOT_FOUND, or EFI_SUCCESS with a count of 0, means no
// password; a warning that comes with the record is the record. Fails
// closed: the store's error, EFI_BUFFER_TOO_SMALL among them (two such
// records may hide one), or EFI_DEVICE_ERROR for a warning without a record.
[[nodiscard]] EFI_STATUS GetAdministratorState(PasswordStore *Store, PasswordRecord *Record, AdministratorState *State);

// A new list of the stored records that may authenticate at power-on (see
// FindAllRecords) of Store: pending power-on records never take part, and
// with AnyQualifier TRUE the power-on records are dropped from it
// (DropPowerOnRecord). On success the caller owns *Records (one FreePool);
// it stays null when the store answers the sizing query with EFI_SUCCESS
// and a count of 0, which is returned as is (no records). The store's sizes
// follow the size query's rules (support/SizeQuery.h): a warning from either
// call is EFI_DEVICE_ERROR, and so are a sizing success that counts records
// and a fill that claims more than the buffer; never more records are
// handed out than were filled. EFI_INVALID_PARAMETER: Store or Records null,
// *Records not null or Count null. EFI_OUT_OF_RESOURCES, EFI_BAD_BUFFER_SIZE,
// or the store's status; outputs untouched on failure.
[[nodiscard]] EFI_STATUS ListPasswordRecords(PasswordStore *Store, BOOLEAN AnyQualifier, PasswordRecord **Records, UINTN *Count);
// As above on a freshly located PasswordStore; its locate failure is
// returned.
[[nodiscard]] EFI_STATUS ListPasswordRecords(BOOLEAN AnyQualifier, PasswordRecord **Records, UINTN *Count);

// Replaces the list with one that holds every record but the power-on
// records, in order, and sets *Count to the number kept. A list without a
// power-on record, or without a user record (one that is neither the
// administrator's nor a power-on record), is left as it is: the power-on
// record gives way only to users who can authenticate instead.
// EFI_INVALID_PARAMETER: a null argument or list. EFI_OUT_OF_RESOURCES: the
// list is unchanged.
[[nodiscard]] EFI_STATUS DropPowerOnRecord(PasswordRecord **Records, UINTN *Count);

// The credential kinds (kCredentialPassword, kCredentialFingerprint, ...)
// enrolled for the record Handle. Needs HasFingerprint, or both Count and
// Kinds (EFI_INVALID_PARAMETER otherwise). *HasFingerprint is only ever set
// to TRUE, so the caller initialises it. *Count and *Kinds are written only
// when the kinds were fetched (the caller then owns *Kinds; without Kinds the
// buffer is freed here). The listing follows the size query's rules
// (support/SizeQuery.h). EFI_NOT_FOUND: no PasswordStore, or the store's
// sizing call answered success (no kinds listed). EFI_OUT_OF_RESOURCES: no
// identifier buffer or no buffer for the kinds. Otherwise the size query's or
// the store's status.
[[nodiscard]] EFI_STATUS GetCredentialKinds(UINT64 Handle, BOOLEAN *HasFingerprint, UINTN *Count, UINT32 **Kinds);

// PasswordStore, located on the first call that finds it and kept for the
// driver's life; each call retries while it is absent. EFI_NOT_FOUND then.
[[nodiscard]] EFI_STATUS GetCachedPasswordStore(PasswordStore **Store);

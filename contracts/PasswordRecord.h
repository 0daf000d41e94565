// The record that PasswordStore hands out for every stored password.
#pragma once

#include "uefi/UefiBase.h"

inline constexpr UINTN kRecordNameChars = 21;
inline constexpr UINTN kRecordQualifierChars = 65;

#pragma pack(push, 1)
struct PasswordRecord {
  UINT64 Handle;                           // the store's handle of the record
  CHAR16 Name[kRecordNameChars];           // "AdminPW", "PowerOnPW", "PendingPowerOnPW" or a user name
  CHAR16 Qualifier[kRecordQualifierChars]; // a domain for user records; empty for the BIOS records
  UINT32 AccessLevel;                      // on the current-logon record: 2 = administrator
  UINT32 UserIndex;                        // handed to the keyboard service for a user's prompt
};
#pragma pack(pop)
static_assert(OFFSET_OF(PasswordRecord, Name) == 8);
static_assert(OFFSET_OF(PasswordRecord, Qualifier) == 50);
static_assert(OFFSET_OF(PasswordRecord, AccessLevel) == 180);
static_assert(OFFSET_OF(PasswordRecord, UserIndex) == 184);
static_assert(sizeof(PasswordRecord) == 188);

inline constexpr UINT32 kAccessLevelAdministrator = 2;
inline constexpr UINT32 kAccountClassBios = 1;  // "AdminPW" and "PowerOnPW"
inline constexpr UINT32 kAccountClassUser = 6;
inline constexpr UINT32 kCredentialPassword = 0;
inline constexpr UINT32 kCredentialFingerprint = 1;

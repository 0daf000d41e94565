// Contract of PasswordStore, the maker component that keeps the password
// records and verifies credentials. Its operations take no interface pointer.
#pragma once

#include "contracts/PasswordRecord.h"

inline constexpr EFI_GUID PasswordStoreGuid = {0xDC6FB3A7, 0x45C9, 0x6444, {0xFC, 0xDE, 0x37, 0x9C, 0x56, 0xAD, 0x38, 0x7B}};

struct PasswordStore {
  VOID *Slot1;  // never called
  EFI_STATUS(EFIAPI *ChangePassword)(UINT64 Handle, UINT32 AccountClass, CHAR16 *Current, CHAR16 *New);
  EFI_STATUS(EFIAPI *DeleteRecord)(UINT64 Handle);
  BOOLEAN(EFIAPI *VerifyCredential)(UINT64 Handle, UINT32 AccountClass, UINT32 CredentialKind, VOID *Data, UINTN DataSize);
  BOOLEAN(EFIAPI *VerifyAdminCredential)(UINT64 Handle, UINT32 AccountClass, UINT32 CredentialKind, VOID *Data, UINTN DataSize);
  EFI_STATUS(EFIAPI *EndCurrentLogon)();
  VOID *Slot7;  // never called
  // Name and Qualifier match exactly, "*" matches anything. Size in bytes.
  EFI_STATUS(EFIAPI *FindRecords)(CHAR16 *Name, CHAR16 *Qualifier, UINTN *Size, PasswordRecord *Buffer, UINTN *Count);
  VOID *Slot9;  // never called
  EFI_STATUS(EFIAPI *GetCurrentLogon)(UINTN *Size, PasswordRecord *Buffer);
  EFI_STATUS(EFIAPI *GetRecordId)(UINT64 Handle, UINTN *Size, VOID *Id, UINTN *Count);
  EFI_STATUS(EFIAPI *ListCredentialKinds)(UINT64 Handle, VOID *Id, UINTN *Size, UINT32 *Kinds, UINTN *Count);
  EFI_STATUS(EFIAPI *SetRecordName)(UINT64 Handle, CHAR16 *NewName);
  EFI_STATUS(EFIAPI *BeginUpdate)();
  EFI_STATUS(EFIAPI *EndUpdate)(BOOLEAN Commit);
  EFI_STATUS(EFIAPI *IdentifyRecord)(UINT32 AccountClass, UINT32 CredentialKind, VOID *Templates, UINTN TemplatesSize, UINT64 *Handle);
};
static_assert(OFFSET_OF(PasswordStore, ChangePassword) == 1 * 8);
static_assert(OFFSET_OF(PasswordStore, FindRecords) == 7 * 8);
static_assert(OFFSET_OF(PasswordStore, GetCurrentLogon) == 9 * 8);
static_assert(OFFSET_OF(PasswordStore, IdentifyRecord) == 15 * 8);
static_assert(sizeof(PasswordStore) == 16 * 8);

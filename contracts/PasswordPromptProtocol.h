// The two interfaces PasswordPromptDxe installs. Neither carries instance
// data and no operation receives the interface it was called through.
#pragma once

#include "uefi/UefiBase.h"

inline constexpr EFI_GUID PasswordPromptProtocolGuid = {0xA930F125, 0xC24E, 0x4E80, {0xAB, 0x2A, 0x10, 0x9C, 0x7F, 0x9C, 0x19, 0x53}};
inline constexpr EFI_GUID PasswordPromptProtocol2Guid = {0x356F0B71, 0xD78E, 0x4196, {0x8C, 0xCF, 0xD1, 0x07, 0xD0, 0xD1, 0x51, 0xBC}};

// The caller's verification of a command-authentication entry: Password is
// the typed text without terminator, PasswordSize its length in bytes.
// Returns TRUE to accept. The text belongs to the prompt and is wiped after.
typedef BOOLEAN(EFIAPI *PasswordCheckCallback)(UINT64 Context, CHAR16 *Password, UINTN PasswordSize, BOOLEAN AdminOnly);

struct PasswordPromptProtocol {
  EFI_STATUS(EFIAPI *PromptAdminPassword)();
  EFI_STATUS(EFIAPI *PromptAdminPasswordCancelable)();
  BOOLEAN(EFIAPI *AuthenticatePowerOn)();            // FALSE: authenticated
  BOOLEAN(EFIAPI *ConfirmPendingPowerOnPassword)();  // FALSE: processed or none pending
  BOOLEAN(EFIAPI *IsAdminAuthorized)();
  EFI_STATUS(EFIAPI *CheckAdminPassword)();
  EFI_STATUS(EFIAPI *CheckAdminPasswordEx)(CHAR16 *Buffer, UINT16 *Size);
};
static_assert(OFFSET_OF(PasswordPromptProtocol, IsAdminAuthorized) == 4 * 8);
static_assert(sizeof(PasswordPromptProtocol) == 7 * 8);

struct PasswordPromptProtocol2 {
  EFI_STATUS(EFIAPI *PromptAdminPassword)();
  EFI_STATUS(EFIAPI *PromptAdminPasswordCancelable)();
  BOOLEAN(EFIAPI *AuthenticatePowerOn)();
  BOOLEAN(EFIAPI *ConfirmPendingPowerOnPassword)();
  BOOLEAN(EFIAPI *IsAdminAuthorized)();
  EFI_STATUS(EFIAPI *CheckAdminPassword)();
  EFI_STATUS(EFIAPI *CheckAdminPasswordEx)(CHAR16 *Buffer, UINT16 *Size);
  EFI_STATUS(EFIAPI *PromptCommandAuthentication)(BOOLEAN AdminOnly, PasswordCheckCallback Callback, UINT64 Context);
};
static_assert(OFFSET_OF(PasswordPromptProtocol2, PromptCommandAuthentication) == 7 * 8);
static_assert(sizeof(PasswordPromptProtocol2) == 8 * 8);

// The driver's identity: names its string package list and is passed with
// its prompt notifications.
inline constexpr EFI_GUID CALLER_ID_GUID = {0x14702E6F, 0x73FB, 0x46D5, {0xBF, 0x5B, 0xF0, 0xAD, 0x78, 0x1A, 0x17, 0xB7}};

// The operations behind both installed interfaces.
#pragma once

#include "contracts/PasswordPromptProtocol.h"
#include "uefi/UefiSystemTable.h"

EFI_STATUS EFIAPI PromptAdminPassword();
EFI_STATUS EFIAPI PromptAdminPasswordCancelable();
BOOLEAN EFIAPI AuthenticatePowerOn();
BOOLEAN EFIAPI ConfirmPendingPowerOnPasswordOperation();
BOOLEAN EFIAPI IsAdminAuthorized();
EFI_STATUS EFIAPI CheckAdminPassword();
EFI_STATUS EFIAPI CheckAdminPasswordEx(CHAR16 *Buffer, UINT16 *Size);
EFI_STATUS EFIAPI PromptCommandAuthenticationOperation(BOOLEAN AdminOnly, PasswordCheckCallback Callback, UINT64 Context);

// The static interface tables, slots in order.
extern const PasswordPromptProtocol gPasswordPromptProtocol;
extern const PasswordPromptProtocol2 gPasswordPromptProtocol2;

// Image entry of PasswordPromptDxe.
extern "C" EFI_STATUS EFIAPI PasswordPromptDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

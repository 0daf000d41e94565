// Contract of AccountPolicyService, the maker component that says whether
// individual user accounts take part in the power-on authentication. Only
// its first operation is called; it takes no interface pointer.
#pragma once

#include "uefi/UefiBase.h"

inline constexpr EFI_GUID AccountPolicyServiceGuid = {0x7D20A7F8, 0x4226, 0x45A5, {0xA0, 0xAF, 0x43, 0xCB, 0x99, 0x2B, 0xE6, 0xFA}};

// The caller zeroes the block before the call. Only UsersEnabled is read,
// and only when the call succeeded; the other bytes belong to the component.
struct AccountPolicy {
  UINT8 Reserved0;
  UINT8 UsersEnabled;  // non-zero: user records are listed with the BIOS records
  UINT8 Reserved2;
  UINT8 Reserved3;
};
static_assert(OFFSET_OF(AccountPolicy, UsersEnabled) == 1);
static_assert(sizeof(AccountPolicy) == 4);

struct AccountPolicyService {
  EFI_STATUS(EFIAPI *GetAccountPolicy)(AccountPolicy *Policy);
};
static_assert(OFFSET_OF(AccountPolicyService, GetAccountPolicy) == 0);
static_assert(sizeof(AccountPolicyService) == 1 * 8);

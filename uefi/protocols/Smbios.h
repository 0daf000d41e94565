// PI SMBIOS protocol.
#pragma once

#include "../UefiBase.h"

// Declares the protocol through which drivers add, edit, remove and enumerate SMBIOS records, each
// identified by a 16-bit handle.
inline constexpr EFI_GUID EFI_SMBIOS_PROTOCOL_GUID = {0x03583FF6, 0xCB36, 0x4940, {0x94, 0x7E, 0xB9, 0xB3, 0x9F, 0x4A, 0xFA, 0xF7}};

typedef UINT16 EFI_SMBIOS_HANDLE;
typedef UINT8  EFI_SMBIOS_TYPE;

// Passed to Add it requests a free handle; passed to GetNext it starts the enumeration.
#define SMBIOS_HANDLE_PI_RESERVED 0xFFFE

#pragma pack(push, 1)
struct EFI_SMBIOS_TABLE_HEADER {
  EFI_SMBIOS_TYPE   Type;
  // Covers the header and formatted fields, not the strings that follow them.
  UINT8             Length;
  EFI_SMBIOS_HANDLE Handle;
};
#pragma pack(pop)
static_assert(sizeof(EFI_SMBIOS_TABLE_HEADER) == 4);

struct EFI_SMBIOS_PROTOCOL {
  EFI_STATUS(EFIAPI *Add)(const EFI_SMBIOS_PROTOCOL *This, EFI_HANDLE ProducerHandle, EFI_SMBIOS_HANDLE *SmbiosHandle, EFI_SMBIOS_TABLE_HEADER *Record);
  // StringNumber counts from 1.
  EFI_STATUS(EFIAPI *UpdateString)(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *SmbiosHandle, UINTN *StringNumber, CHAR8 *String);
  EFI_STATUS(EFIAPI *Remove)(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE SmbiosHandle);
  EFI_STATUS(EFIAPI *GetNext)(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *SmbiosHandle, EFI_SMBIOS_TYPE *Type, EFI_SMBIOS_TABLE_HEADER **Record, EFI_HANDLE *ProducerHandle);
  UINT8 MajorVersion;
  UINT8 MinorVersion;
};
static_assert(OFFSET_OF(EFI_SMBIOS_PROTOCOL, GetNext) == 24);
static_assert(OFFSET_OF(EFI_SMBIOS_PROTOCOL, MajorVersion) == 32);
// Four pointers and two version bytes make 34, padded to 40.
static_assert(sizeof(EFI_SMBIOS_PROTOCOL) == 40);

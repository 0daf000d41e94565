// DXE Services table of the PI environment: the global coherency domain (GCD)
// services and the dispatcher services. Found in the system table's
// configuration table under EFI_DXE_SERVICES_TABLE_GUID. Slot for slot in the
// PI order; a wrong slot crashes real firmware, hence the static_asserts.
#pragma once

#include "UefiSystemTable.h"

// Declares the binary interface through which a driver manages the memory and I/O space maps and
// asks the dispatcher to load further drivers. A caller matches this GUID against the
// configuration table entries, treats the entry's pointer as EFI_DXE_SERVICES and calls through
// its function pointers. The enums and descriptors are the arguments and results of the space
// calls: a range is added with a type, can then be allocated, freed and removed, and is reported
// back in a descriptor. Nothing is implemented here, so layout and numeric values are the whole
// contract.
inline constexpr EFI_GUID EFI_DXE_SERVICES_TABLE_GUID = {0x05AD34BA, 0x6F02, 0x4214, {0x95, 0x2E, 0x4D, 0xA0, 0x39, 0x8E, 0x2B, 0xB9}};

// Compared with the signature in the table header. The first character sits in the lowest byte, so
// on little-endian x64 the bytes in memory run 44 58 45 5F 53 45 52 56.
#define DXE_SERVICES_SIGNATURE 0x565245535F455844ULL  // "DXE_SERV"

// The values cross the firmware boundary, so the order must not change, and the UINT32 base keeps
// each field at four bytes. The last enumerator is a bound, not a type: valid values here are 0 to
// 5.
enum EFI_GCD_MEMORY_TYPE : UINT32 {
  EfiGcdMemoryTypeNonExistent,
  EfiGcdMemoryTypeReserved,
  EfiGcdMemoryTypeSystemMemory,
  EfiGcdMemoryTypeMemoryMappedIo,
  EfiGcdMemoryTypePersistent,
  EfiGcdMemoryTypeMoreReliable,
  EfiGcdMemoryTypeMaximum
};

enum EFI_GCD_IO_TYPE : UINT32 {
  EfiGcdIoTypeNonExistent,
  EfiGcdIoTypeReserved,
  EfiGcdIoTypeIo,
  EfiGcdIoTypeMaximum
};

// The kind decides how BaseAddress is read on entry: as the exact base for EfiGcdAllocateAddress,
// as the upper limit for the two MaxAddress searches, and not at all for the two Any searches.
enum EFI_GCD_ALLOCATE_TYPE : UINT32 {
  EfiGcdAllocateAnySearchBottomUp,
  EfiGcdAllocateMaxAddressSearchBottomUp,
  EfiGcdAllocateAddress,
  EfiGcdAllocateAnySearchTopDown,
  EfiGcdAllocateMaxAddressSearchTopDown,
  EfiGcdMaxAllocateType
};

struct EFI_GCD_MEMORY_SPACE_DESCRIPTOR {
  EFI_PHYSICAL_ADDRESS BaseAddress;
  UINT64               Length;
  UINT64               Capabilities;
  UINT64               Attributes;
  // The four UINT64 fields before it end at 32; four padding bytes follow this one so that the
  // 8-byte handle lands at 40.
  EFI_GCD_MEMORY_TYPE  GcdMemoryType;
  EFI_HANDLE           ImageHandle;
  EFI_HANDLE           DeviceHandle;
};
static_assert(OFFSET_OF(EFI_GCD_MEMORY_SPACE_DESCRIPTOR, GcdMemoryType) == 32);
static_assert(OFFSET_OF(EFI_GCD_MEMORY_SPACE_DESCRIPTOR, ImageHandle) == 40);
static_assert(sizeof(EFI_GCD_MEMORY_SPACE_DESCRIPTOR) == 56);

struct EFI_GCD_IO_SPACE_DESCRIPTOR {
  EFI_PHYSICAL_ADDRESS BaseAddress;
  UINT64               Length;
  EFI_GCD_IO_TYPE      GcdIoType;
  EFI_HANDLE           ImageHandle;
  EFI_HANDLE           DeviceHandle;
};
// Two 8-byte fields, the 4-byte type and 4 bytes of padding: 16 + 4 + 4 = 24.
static_assert(OFFSET_OF(EFI_GCD_IO_SPACE_DESCRIPTOR, ImageHandle) == 24);
static_assert(sizeof(EFI_GCD_IO_SPACE_DESCRIPTOR) == 40);

struct EFI_DXE_SERVICES {
  EFI_TABLE_HEADER Hdr;
  // Global coherency domain: memory space
  EFI_STATUS(EFIAPI *AddMemorySpace)(EFI_GCD_MEMORY_TYPE GcdMemoryType, EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length, UINT64 Capabilities);
  // BaseAddress also returns the address chosen. Alignment is a power-of-two exponent, so 12 asks
  // for a 4 KiB boundary, not for 12 bytes.
  EFI_STATUS(EFIAPI *AllocateMemorySpace)(EFI_GCD_ALLOCATE_TYPE GcdAllocateType, EFI_GCD_MEMORY_TYPE GcdMemoryType, UINTN Alignment, UINT64 Length, EFI_PHYSICAL_ADDRESS *BaseAddress, EFI_HANDLE ImageHandle, EFI_HANDLE DeviceHandle);
  EFI_STATUS(EFIAPI *FreeMemorySpace)(EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length);
  EFI_STATUS(EFIAPI *RemoveMemorySpace)(EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length);
  EFI_STATUS(EFIAPI *GetMemorySpaceDescriptor)(EFI_PHYSICAL_ADDRESS BaseAddress, EFI_GCD_MEMORY_SPACE_DESCRIPTOR *Descriptor);
  EFI_STATUS(EFIAPI *SetMemorySpaceAttributes)(EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length, UINT64 Attributes);
  // The callee allocates the array; the caller releases it with the FreePool boot service.
  EFI_STATUS(EFIAPI *GetMemorySpaceMap)(UINTN *NumberOfDescriptors, EFI_GCD_MEMORY_SPACE_DESCRIPTOR **MemorySpaceMap);
  // Global coherency domain: I/O space
  EFI_STATUS(EFIAPI *AddIoSpace)(EFI_GCD_IO_TYPE GcdIoType, EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length);
  EFI_STATUS(EFIAPI *AllocateIoSpace)(EFI_GCD_ALLOCATE_TYPE GcdAllocateType, EFI_GCD_IO_TYPE GcdIoType, UINTN Alignment, UINT64 Length, EFI_PHYSICAL_ADDRESS *BaseAddress, EFI_HANDLE ImageHandle, EFI_HANDLE DeviceHandle);
  EFI_STATUS(EFIAPI *FreeIoSpace)(EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length);
  EFI_STATUS(EFIAPI *RemoveIoSpace)(EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length);
  EFI_STATUS(EFIAPI *GetIoSpaceDescriptor)(EFI_PHYSICAL_ADDRESS BaseAddress, EFI_GCD_IO_SPACE_DESCRIPTOR *Descriptor);
  EFI_STATUS(EFIAPI *GetIoSpaceMap)(UINTN *NumberOfDescriptors, EFI_GCD_IO_SPACE_DESCRIPTOR **IoSpaceMap);
  // Dispatcher
  EFI_STATUS(EFIAPI *Dispatch)();
  // Releases a driver that waits for an explicit request. It does not start the driver; a later
  // Dispatch call does.
  EFI_STATUS(EFIAPI *Schedule)(EFI_HANDLE FirmwareVolumeHandle, const EFI_GUID *FileName);
  EFI_STATUS(EFIAPI *Trust)(EFI_HANDLE FirmwareVolumeHandle, const EFI_GUID *FileName);
  // A firmware volume held in memory (found in a capsule, or handed over)
  EFI_STATUS(EFIAPI *ProcessFirmwareVolume)(const VOID *FirmwareVolumeHeader, UINTN Size, EFI_HANDLE *FirmwareVolumeHandle);
  // Global coherency domain, later addition
  EFI_STATUS(EFIAPI *SetMemorySpaceCapabilities)(EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length, UINT64 Capabilities);
};
// The common header takes 24 bytes, so slot n lies at 0x18 + 8 * n. GetMemorySpaceMap is slot 6,
// hence 0x48.
static_assert(OFFSET_OF(EFI_DXE_SERVICES, AddMemorySpace) == 0x18);
static_assert(OFFSET_OF(EFI_DXE_SERVICES, GetMemorySpaceMap) == 0x48);
static_assert(OFFSET_OF(EFI_DXE_SERVICES, AddIoSpace) == 0x50);
static_assert(OFFSET_OF(EFI_DXE_SERVICES, GetIoSpaceMap) == 0x78);
static_assert(OFFSET_OF(EFI_DXE_SERVICES, Dispatch) == 0x80);
static_assert(OFFSET_OF(EFI_DXE_SERVICES, Schedule) == 0x88);
static_assert(OFFSET_OF(EFI_DXE_SERVICES, Trust) == 0x90);
static_assert(OFFSET_OF(EFI_DXE_SERVICES, ProcessFirmwareVolume) == 0x98);
static_assert(OFFSET_OF(EFI_DXE_SERVICES, SetMemorySpaceCapabilities) == 0xA0);
// Eighteen pointers after the header: 0x18 + 18 * 8 = 0xA8.
static_assert(sizeof(EFI_DXE_SERVICES) == 0xA8);

// PCI I/O protocol: only configuration-space reads are used here; the other
// members are kept as opaque slots so that the table has its full layout.
#pragma once

#include "../UefiBase.h"

inline constexpr EFI_GUID EFI_PCI_IO_PROTOCOL_GUID = {0x4CF5B200, 0x68B8, 0x4CA5, {0x9E, 0xEC, 0xB2, 0x3E, 0x3F, 0x50, 0x02, 0x9A}};

enum EFI_PCI_IO_PROTOCOL_WIDTH : UINT32 {
  EfiPciIoWidthUint8,
  EfiPciIoWidthUint16,
  EfiPciIoWidthUint32,
  EfiPciIoWidthUint64,
};

struct EFI_PCI_IO_PROTOCOL;
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_CONFIG)(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                                       UINT32 Offset, UINTN Count, VOID *Buffer);

struct EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS {
  EFI_PCI_IO_PROTOCOL_CONFIG Read;
  EFI_PCI_IO_PROTOCOL_CONFIG Write;
};

struct EFI_PCI_IO_PROTOCOL {
  VOID *PollMem;
  VOID *PollIo;
  VOID *Mem[2];
  VOID *Io[2];
  EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS Pci;
  VOID *CopyMem;
  VOID *Map;
  VOID *Unmap;
  VOID *AllocateBuffer;
  VOID *FreeBuffer;
  VOID *Flush;
  VOID *GetLocation;
  VOID *Attributes;
  VOID *GetBarAttributes;
  VOID *SetBarAttributes;
  UINT64 RomSize;
  VOID *RomImage;
};
static_assert(OFFSET_OF(EFI_PCI_IO_PROTOCOL, Pci) == 0x30);
static_assert(OFFSET_OF(EFI_PCI_IO_PROTOCOL, RomSize) == 0x90);
static_assert(sizeof(EFI_PCI_IO_PROTOCOL) == 0xA0);

// Configuration-space offset of the class code's base class; 0x03 is a
// display controller.
inline constexpr UINT32 kPciClassCodeBaseOffset = 0x0B;
inline constexpr UINT8 kPciClassDisplay = 0x03;

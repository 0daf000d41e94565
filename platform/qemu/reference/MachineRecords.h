// The machine's own SMBIOS records (processor, memory, slots, boot status:
// what QEMU describes in its fw_cfg file "etc/smbios/smbios-tables"),
// published by the reference platform so that every record of the table has
// one producer. SmbiosMiscDxe produces the types in kSmbiosMiscTypes; of
// those the machine's description is left out, and so is the end-of-table
// structure, which the SMBIOS protocol keeps itself.
#pragma once

#include "uefi/Uefi.h"
#include "uefi/protocols/Smbios.h"

// The record types SmbiosMiscDxe adds (BIOS, system, baseboard, enclosure,
// OEM strings, BIOS language).
inline constexpr UINT8 kSmbiosMiscTypes[] = {0, 1, 2, 3, 11, 13};
inline constexpr UINT8 kSmbiosEndOfTableType = 127;

// TRUE for a type in kSmbiosMiscTypes.
BOOLEAN IsSmbiosMiscType(UINT8 Type);

// The size of the structure at the start of Data (formatted area and string
// set through its double zero), or 0 when it is malformed: a Length below 4,
// or an area or string set that runs past Size.
UINTN SmbiosStructureSize(const UINT8 *Data, UINTN Size);

struct MachineRecordsOutcome {
  UINTN Published;   // added with the machine's own handle
  UINTN Owned;       // left to SmbiosMiscDxe (its types)
  UINTN Present;     // a record of that type was already in the table
  UINTN Failed;      // Add refused it
  BOOLEAN Malformed; // the description ended in a malformed structure
};

// Adds every structure of Tables (Size bytes, structures back to back, up to
// the end-of-table structure or the end of the data) through Smbios, with
// the handle the machine gave it, so that the handles the records refer to
// hold (a memory device names its array). Skipped: SmbiosMiscDxe's types,
// and every type of which the table already holds a record when the call
// starts (another producer, such as the firmware's own SMBIOS driver, has
// described it). EFI_INVALID_PARAMETER for a null Smbios or Out, or Tables
// null with a Size; otherwise EFI_SUCCESS, the counts in Out.
[[nodiscard]] EFI_STATUS PublishMachineRecords(const EFI_SMBIOS_PROTOCOL *Smbios, EFI_HANDLE Producer,
                                               const UINT8 *Tables, UINTN Size, MachineRecordsOutcome *Out);

// Firmware image only (QemuMachineRecords.cpp): reads QEMU's description
// through fw_cfg and publishes it with PublishMachineRecords. EFI_NOT_FOUND
// without fw_cfg, the file or the SMBIOS protocol.
[[nodiscard]] EFI_STATUS PublishQemuMachineRecords(EFI_HANDLE Producer);

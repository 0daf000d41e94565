// QEMU's description of the machine's SMBIOS records, read through its
// firmware configuration device (fw_cfg: a selector port and a data port)
// and published as the machine's records (MachineRecords.h). Firmware image
// only: the host build has no such ports.
#include "platform/qemu/reference/MachineRecords.h"
#include "platform/qemu/report/RefReport.h"
#include "support/Globals.h"
#include "support/Memory.h"
#include "support/Pool.h"

namespace {

constexpr UINT16 kFwCfgSelectorPort = 0x510;
constexpr UINT16 kFwCfgDataPort = 0x511;
constexpr UINT16 kFwCfgSignature = 0x0000;
constexpr UINT16 kFwCfgFileDirectory = 0x0019;
constexpr UINTN kFwCfgFileNameBytes = 56;
constexpr CHAR8 kSmbiosTablesFile[] = "etc/smbios/smbios-tables";
// Far above what a machine describes; bounds the pool block.
constexpr UINT32 kMaxTablesBytes = 1u << 20;

VOID Select(UINT16 Item) { __asm__ __volatile__("outw %0, %1" : : "a"(Item), "Nd"(kFwCfgSelectorPort)); }

UINT8 ReadByte() {
  UINT8 Value;
  __asm__ __volatile__("inb %1, %0" : "=a"(Value) : "Nd"(kFwCfgDataPort));
  return Value;
}

VOID Read(VOID *Buffer, UINTN Size) {
  UINT8 *Out = static_cast<UINT8 *>(Buffer);
  for (UINTN I = 0; I < Size; ++I) Out[I] = ReadByte();
}

// fw_cfg's directory numbers are big-endian.
UINT32 BigEndian32(const UINT8 *Bytes) {
  return (UINT32{Bytes[0]} << 24) | (UINT32{Bytes[1]} << 16) | (UINT32{Bytes[2]} << 8) | UINT32{Bytes[3]};
}

BOOLEAN NameIs(const UINT8 *Name, const CHAR8 *Wanted) {
  UINTN I = 0;
  for (; Wanted[I] != 0; ++I)
    if (I >= kFwCfgFileNameBytes || Name[I] != static_cast<UINT8>(Wanted[I])) return FALSE;
  return I < kFwCfgFileNameBytes && Name[I] == 0 ? TRUE : FALSE;
}

// The selector and size of a fw_cfg file; EFI_NOT_FOUND without the device
// or the file.
EFI_STATUS FindFile(const CHAR8 *Name, UINT16 *Item, UINT32 *Size) {
  UINT8 Signature[4];
  Select(kFwCfgSignature);
  Read(Signature, sizeof(Signature));
  if (Signature[0] != 'Q' || Signature[1] != 'E' || Signature[2] != 'M' || Signature[3] != 'U') return EFI_NOT_FOUND;
  UINT8 Count[4];
  Select(kFwCfgFileDirectory);
  Read(Count, sizeof(Count));
  for (UINT32 I = 0, N = BigEndian32(Count); I < N; ++I) {
    UINT8 Entry[4 + 2 + 2 + kFwCfgFileNameBytes];
    Read(Entry, sizeof(Entry));
    if (NameIs(Entry + 8, Name)) {
      *Size = BigEndian32(Entry);
      *Item = static_cast<UINT16>((Entry[4] << 8) | Entry[5]);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

}  // namespace

EFI_STATUS PublishQemuMachineRecords(EFI_HANDLE Producer) {
  UINT16 Item = 0;
  UINT32 Size = 0;
  EFI_STATUS Status = gSmbios == nullptr ? EFI_NOT_FOUND : FindFile(kSmbiosTablesFile, &Item, &Size);
  if (!EFI_ERROR(Status) && Size > kMaxTablesBytes) Status = EFI_BAD_BUFFER_SIZE;
  PoolPtr<UINT8> Tables;
  if (!EFI_ERROR(Status)) {
    Tables.Reset(static_cast<UINT8 *>(PoolAllocate(Size)));
    if (!Tables) Status = EFI_OUT_OF_RESOURCES;
  }
  MachineRecordsOutcome Outcome;
  ZeroBuffer(&Outcome, sizeof(Outcome));
  if (!EFI_ERROR(Status)) {
    Select(Item);
    Read(Tables.Get(), Size);
    Status = PublishMachineRecords(gSmbios, Producer, Tables.Get(), Size, &Outcome);
  }
  RefReport("MachineRecords.Publish")
      .Unsigned("bytes", Size)
      .Unsigned("published", Outcome.Published)
      .Unsigned("owned", Outcome.Owned)
      .Unsigned("present", Outcome.Present)
      .Unsigned("failed", Outcome.Failed)
      .Boolean("malformed", Outcome.Malformed)
      .Status("status", Status)
      .Send();
  return Status;
}

#include "platform/qemu/reference/MachineRecords.h"

#include "support/Memory.h"

namespace {

// One bit per record type.
struct TypeSet {
  UINT8 Bits[32];
  VOID Add(UINT8 Type) { Bits[Type / 8] = static_cast<UINT8>(Bits[Type / 8] | (1u << (Type % 8))); }
  BOOLEAN Has(UINT8 Type) const { return (Bits[Type / 8] >> (Type % 8)) & 1u ? TRUE : FALSE; }
};

// The types of which the table holds a record now.
VOID TypesInTable(const EFI_SMBIOS_PROTOCOL *Smbios, TypeSet *Types) {
  EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
  EFI_SMBIOS_TABLE_HEADER *Record = nullptr;
  // The table cannot hold more records than it has handles: bound the walk
  // against a protocol that never ends it.
  for (UINTN Guard = 0; Guard < 0x10000; ++Guard) {
    if (EFI_ERROR(Smbios->GetNext(Smbios, &Handle, nullptr, &Record, nullptr)) || Record == nullptr) return;
    Types->Add(Record->Type);
  }
}

}  // namespace

BOOLEAN IsSmbiosMiscType(UINT8 Type) {
  for (UINT8 Owned : kSmbiosMiscTypes)
    if (Owned == Type) return TRUE;
  return FALSE;
}

UINTN SmbiosStructureSize(const UINT8 *Data, UINTN Size) {
  if (Data == nullptr || Size < sizeof(EFI_SMBIOS_TABLE_HEADER)) return 0;
  UINTN Length = Data[1];
  if (Length < sizeof(EFI_SMBIOS_TABLE_HEADER) || Length > Size) return 0;
  // The string set ends at the first two zero bytes in a row after the
  // formatted area (a structure without strings has just those two).
  for (UINTN At = Length; At + 1 < Size; ++At) {
    if (Data[At] == 0 && Data[At + 1] == 0) return At + 2;
  }
  return 0;
}

EFI_STATUS PublishMachineRecords(const EFI_SMBIOS_PROTOCOL *Smbios, EFI_HANDLE Producer, const UINT8 *Tables,
                                 UINTN Size, MachineRecordsOutcome *Out) {
  if (Smbios == nullptr || Out == nullptr || (Tables == nullptr && Size != 0)) return EFI_INVALID_PARAMETER;
  ZeroBuffer(Out, sizeof(*Out));
  TypeSet Present;
  ZeroBuffer(&Present, sizeof(Present));
  TypesInTable(Smbios, &Present);
  UINTN At = 0;
  while (At < Size) {
    UINTN Length = SmbiosStructureSize(Tables + At, Size - At);
    if (Length == 0) {
      Out->Malformed = TRUE;
      break;
    }
    const UINT8 Type = Tables[At];
    if (Type == kSmbiosEndOfTableType) break;
    if (IsSmbiosMiscType(Type)) {
      ++Out->Owned;
    } else if (Present.Has(Type)) {
      ++Out->Present;
    } else {
      // The protocol copies the record; it takes a writable pointer only.
      auto *Record = reinterpret_cast<EFI_SMBIOS_TABLE_HEADER *>(const_cast<UINT8 *>(Tables + At));
      EFI_SMBIOS_HANDLE Handle = Record->Handle;
      if (EFI_ERROR(Smbios->Add(Smbios, Producer, &Handle, Record))) {
        ++Out->Failed;
      } else {
        ++Out->Published;
      }
    }
    At += Length;
  }
  return EFI_SUCCESS;
}

// Tables and stores as the firmware holds them, as hex dumps: the SMBIOS
// table (from the configuration table), HII package lists (exported by the
// HII database), raw memory, and variables.
#include "platform/qemu/harness/Operations.h"
#include "platform/qemu/report/Report.h"
#include "support/Pool.h"

namespace {

constexpr EFI_GUID kSmbiosTableGuid = {0xEB9D2D31, 0x2D88, 0x11D3, {0x9A, 0x16, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
constexpr EFI_GUID kSmbios3TableGuid = {0xF2FD1544, 0x9794, 0x4A2C, {0x99, 0x2E, 0xE5, 0xBB, 0xCF, 0x20, 0xE3, 0x94}};
// Largest length that "dump memory" accepts, 1 MiB inclusive: 0x100000 passes and 0x100001 is
// refused.
constexpr UINT64 kMaxMemoryDump = 0x100000;
// Caps only the bytes that "variable get" prints; the reported size is still the full one.
constexpr UINTN kMaxVariableShown = 256;

// Goes through memcpy because Base carries no alignment promise, so dereferencing a cast pointer
// could be an invalid access. Nothing is bounds-checked here: the caller must know that Offset
// plus sizeof(T) lies inside the structure.
template <class T> T ReadField(const UINT8 *Base, UINTN Offset) {
  T Value;
  __builtin_memcpy(&Value, Base + Offset, sizeof(T));
  return Value;
}

// Copies out of possibly device-backed memory byte by byte, then dumps.
bool DumpCopy(const ScenarioLine &Line, const CHAR8 *Tag, UINT64 Address, UINT64 Length) {
  // A zero length still requests one byte, so a null pointer can only mean that the allocation
  // failed.
  PoolPtr<UINT8> Copy(static_cast<UINT8 *>(PoolAllocate(Length == 0 ? 1 : Length)));
  if (!Copy) return ReportOperationError(Line, "out-of-resources");
  // Volatile keeps the compiler from merging these reads or turning the loop into a block copy,
  // which device-backed memory may not tolerate.
  const volatile UINT8 *Source = reinterpret_cast<const volatile UINT8 *>(Address);
  for (UINT64 Index = 0; Index < Length; ++Index) Copy[Index] = Source[Index];
  ReportDump(Tag, Copy.Get(), Length);
  return true;
}

// A missing entry point is a result, not an error: with neither present, only the "smbios" line is
// sent and the operation succeeds. Failing to copy the first table ends the operation before the
// second entry point is looked at.
bool DumpSmbios(Harness &State, const ScenarioLine &Line) {
  const auto *Entry2 = static_cast<const UINT8 *>(FindConfigurationTable(State, kSmbiosTableGuid));
  const auto *Entry3 = static_cast<const UINT8 *>(FindConfigurationTable(State, kSmbios3TableGuid));
  ReportLine("smbios").Boolean("entry2", Entry2 != nullptr ? TRUE : FALSE).Boolean("entry3", Entry3 != nullptr ? TRUE : FALSE).Send();
  if (Entry2 != nullptr) {
    // The 2.x entry point stores its own length in byte 5; the 3.x one below stores it in byte 6.
    ReportDump("smbios.entry2", Entry2, Entry2[5]);
    // In the 2.x layout the table address is 32 bits wide at 0x18 and the table length 16 bits
    // wide at 0x16.
    if (!DumpCopy(Line, "smbios.table2", ReadField<UINT32>(Entry2, 0x18), ReadField<UINT16>(Entry2, 0x16))) return false;
  }
  if (Entry3 != nullptr) {
    ReportDump("smbios.entry3", Entry3, Entry3[6]);
    // The 3.x layout has a 64-bit address at 0x10. The 32-bit value at 0x0C is a maximum size, so
    // the dump may run on past the table's last structure.
    if (!DumpCopy(Line, "smbios.table3", ReadField<UINT64>(Entry3, 0x10), ReadField<UINT32>(Entry3, 0x0C))) return false;
  }
  return true;
}

// Both HII calls follow the same two-step pattern: ask with a zero size, allocate what was asked
// for, then call again. Any failure abandons the whole operation, though lists dumped before it
// have already been reported.
bool DumpHii(Harness &State, const ScenarioLine &Line) {
  EFI_GUID Filter;
  bool Filtered = Line.Count > 2;
  if (Filtered && !ParseGuid(Line.Words[2], Filter)) return ReportOperationError(Line, "bad-package-list-guid");
  VOID *Interface = nullptr;
  if (EFI_ERROR(State.Boot->LocateProtocol(&EFI_HII_DATABASE_PROTOCOL_GUID, nullptr, &Interface)))
    return ReportOperationError(Line, "no-hii-database");
  auto *Database = static_cast<EFI_HII_DATABASE_PROTOCOL *>(Interface);

  UINTN HandlesSize = 0;
  // With no buffer, the only useful answer is EFI_BUFFER_TOO_SMALL, which also sets HandlesSize.
  // Any other status, success included, is reported as an error.
  EFI_STATUS Status = Database->ListPackageLists(Database, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &HandlesSize, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) return ReportOperationError(Line, "list-package-lists-size-query");
  PoolPtr<EFI_HII_HANDLE> Handles(static_cast<EFI_HII_HANDLE *>(PoolAllocate(HandlesSize)));
  if (!Handles) return ReportOperationError(Line, "out-of-resources");
  Status = Database->ListPackageLists(Database, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &HandlesSize, Handles.Get());
  if (EFI_ERROR(Status)) return ReportOperationError(Line, "list-package-lists");

  // HandlesSize is read after the second call, when it holds the bytes actually returned.
  UINTN Lists = HandlesSize / sizeof(EFI_HII_HANDLE);
  // GUIDs of the lists dumped so far: lists may share a GUID, and the second
  // one of a GUID is tagged "hii.<GUID>.2" (and so on).
  PoolPtr<EFI_GUID> Dumped(static_cast<EFI_GUID *>(PoolAllocate((Lists == 0 ? 1 : Lists) * sizeof(EFI_GUID))));
  if (!Dumped) return ReportOperationError(Line, "out-of-resources");
  UINTN DumpedCount = 0;
  for (UINTN Index = 0; Index < Lists; ++Index) {
    UINTN Size = 0;
    Status = Database->ExportPackageLists(Database, Handles[Index], &Size, nullptr);
    if (Status != EFI_BUFFER_TOO_SMALL) return ReportOperationError(Line, "export-size-query");
    // Owned by this iteration, so each exported list is released before the next one is fetched,
    // including on the continue below.
    PoolPtr<EFI_HII_PACKAGE_LIST_HEADER> List(static_cast<EFI_HII_PACKAGE_LIST_HEADER *>(PoolAllocate(Size)));
    if (!List) return ReportOperationError(Line, "out-of-resources");
    Status = Database->ExportPackageLists(Database, Handles[Index], &Size, List.Get());
    if (EFI_ERROR(Status)) return ReportOperationError(Line, "export-package-lists");
    // The GUID is known only from the exported header, so the filter has to come after the export.
    // Skipped lists never enter Dumped and do not affect the numbering.
    if (Filtered && !GuidEquals(List->PackageListGuid, Filter)) continue;
    // Starts at 1 for the list itself and gains one per earlier dump of the same GUID. The first
    // therefore stays at 1 and gets no suffix, while the third reaches 3 and ends in ".3".
    UINTN SameGuid = 1;
    for (UINTN Earlier = 0; Earlier < DumpedCount; ++Earlier)
      if (GuidEquals(Dumped[Earlier], List->PackageListGuid)) ++SameGuid;
    Dumped[DumpedCount++] = List->PackageListGuid;
    // The 21 extra characters hold a dot and up to 20 decimal digits, the longest a 64-bit count
    // can be.
    CHAR8 Tag[4 + kGuidTextCapacity + 21] = "hii.";
    UINTN Length = 4 + FormatGuid(Tag + 4, List->PackageListGuid);
    if (SameGuid > 1) {
      CHAR8 Reversed[20];
      UINTN Digits = 0;
      // Division yields the lowest digit first: 12 is stored as '2', '1', and the loop below
      // copies it backwards to give "12".
      for (UINTN Value = SameGuid; Value != 0; Value /= 10) Reversed[Digits++] = static_cast<CHAR8>('0' + Value % 10);
      Tag[Length++] = '.';
      while (Digits > 0) Tag[Length++] = Reversed[--Digits];
      Tag[Length] = 0;
    }
    ReportDump(Tag, List.Get(), Size);
  }
  // "lists" counts everything the database returned, "dumped" only what passed the filter. A
  // filter that matches nothing gives dumped=0 and still succeeds.
  ReportLine("hii").Unsigned("lists", Lists).Unsigned("dumped", DumpedCount).Send();
  return true;
}

// The address is read as given, so the whole range must be readable. A length of 0 is accepted and
// gives an empty dump.
bool DumpMemory(const ScenarioLine &Line) {
  UINT64 Address = 0;
  UINT64 Length = 0;
  if (Line.Count < 4 || !ParseUnsigned(Line.Words[2], Address) || !ParseUnsigned(Line.Words[3], Length) || Length > kMaxMemoryDump)
    return ReportOperationError(Line, "expected-address-and-length");
  // "memory." is seven characters long, so the hex text starts at offset 7, over the prefix's
  // terminator.
  CHAR8 Tag[7 + kHexTextCapacity] = "memory.";
  FormatHex(Tag + 7, Address);
  return DumpCopy(Line, Tag, Address, Length);
}

}  // namespace

bool RunDump(Harness &State, const ScenarioLine &Line) {
  if (Line.Count < 2) return ReportOperationError(Line, "missing-dump-kind");
  if (Line.Words[1].Equals("smbios")) return DumpSmbios(State, Line);
  if (Line.Words[1].Equals("hii")) return DumpHii(State, Line);
  if (Line.Words[1].Equals("memory")) return DumpMemory(Line);
  return ReportOperationError(Line, "unknown-dump-kind");
}

// variable get <name> <vendor GUID>: status, attributes, size, first bytes.
// variable set <name> <vendor GUID> <hex bytes>: non-volatile, boot-service
// and runtime access; an empty value deletes the variable.
bool RunVariable(Harness &State, const ScenarioLine &Line) {
  EFI_GUID Vendor;
  bool Set = Line.Count > 1 && Line.Words[1].Equals("set");
  // At most 63 characters are accepted so that the terminator still fits in Name[64]. Vendor is
  // filled in by the last test, and is valid only once the whole condition has passed.
  if (Line.Count < 4 || (!Set && !Line.Words[1].Equals("get")) || Line.Words[2].Length > 63 || !ParseGuid(Line.Words[3], Vendor))
    return ReportOperationError(Line, "expected-get-or-set-name-and-guid");
  CHAR16 Name[64];
  // The cast to UINT8 widens without sign extension: byte 0xE9 becomes 0x00E9 even where CHAR8 is
  // signed.
  for (UINTN Index = 0; Index < Line.Words[2].Length; ++Index) Name[Index] = static_cast<UINT8>(Line.Words[2].Text[Index]);
  Name[Line.Words[2].Length] = 0;

  if (Set) {
    // Leaving out the fifth word gives an empty span, hence Size 0, which is how a scenario asks
    // for deletion.
    Span Hex = Line.Count > 4 ? Line.Words[4] : Span{};
    if (Hex.Length % 2 != 0) return ReportOperationError(Line, "odd-number-of-hex-digits");
    UINTN Size = Hex.Length / 2;
    PoolPtr<UINT8> Data(static_cast<UINT8 *>(PoolAllocate(Size == 0 ? 1 : Size)));
    if (!Data) return ReportOperationError(Line, "out-of-resources");
    for (UINTN Index = 0; Index < Size; ++Index) {
      UINT64 Byte = 0;
      // Prefixing "0x" sends each pair down ParseUnsigned's hexadecimal path: "7F" becomes "0x7F"
      // and yields 127. The span length of 4 leaves out the terminator.
      CHAR8 Digits[5] = {'0', 'x', Hex.Text[2 * Index], Hex.Text[2 * Index + 1], 0};
      if (!ParseUnsigned(Span{Digits, 4}, Byte)) return ReportOperationError(Line, "bad-hex-digit");
      Data[Index] = static_cast<UINT8>(Byte);
    }
    constexpr UINT32 kAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    // Reached only after every digit has parsed, so a bad value never leaves a partly written
    // variable. A refusal by the firmware is reported as the status and still counts as carried
    // out.
    EFI_STATUS Status = State.Runtime->SetVariable(Name, &Vendor, kAttributes, Size, Data.Get());
    ReportLine("variable").Text("op", "set").Text("name", Line.Words[2].Text, Line.Words[2].Length).Status("status", Status).Send();
    return true;
  }

  UINTN Size = 0;
  UINT32 Attributes = 0;
  // Size query first. A status other than EFI_BUFFER_TOO_SMALL, such as not found, skips the fetch
  // and becomes the reported result.
  EFI_STATUS Status = State.Runtime->GetVariable(Name, &Vendor, &Attributes, &Size, nullptr);
  PoolPtr<UINT8> Data;
  if (Status == EFI_BUFFER_TOO_SMALL) {
    Data.Reset(static_cast<UINT8 *>(PoolAllocate(Size)));
    if (!Data) return ReportOperationError(Line, "out-of-resources");
    Status = State.Runtime->GetVariable(Name, &Vendor, &Attributes, &Size, Data.Get());
  }
  ReportLine Report("variable");
  Report.Text("op", "get").Text("name", Line.Words[2].Text, Line.Words[2].Length).Status("status", Status);
  // Attributes and Size mean something only on success. A 300-byte variable reports size=300 but
  // shows its first 256 bytes.
  if (!EFI_ERROR(Status)) {
    Report.Hex("attributes", Attributes).Unsigned("size", Size).Bytes("data", Data.Get(), Size < kMaxVariableShown ? Size : kMaxVariableShown);
  }
  Report.Send();
  return true;
}

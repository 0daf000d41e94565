// Our firmware volume: handed to the DXE dispatcher, the images it produced,
// and the launch of its application file.
#include "platform/qemu/FlashLayout.h"
#include "platform/qemu/harness/Operations.h"
#include "platform/qemu/report/Report.h"
#include "support/Pool.h"

namespace {

// Name of the file inside the volume that RunLaunch loads.
constexpr EFI_GUID kLaunchedApplicationFile = {0x96D0626B, 0x71D5, 0x4001, {0xAC, 0x71, 0xE0, 0x5B, 0x10, 0x3B, 0xD4, 0x5D}};
// The first character, '_' (0x5F), is the lowest byte, matching the low-byte-first assembly in
// RunDispatch.
constexpr UINT32 kVolumeSignature = 0x4856465F;  // "_FVH"
constexpr UINTN kVolumeSignatureOffset = 40;
constexpr UINTN kVolumeLengthOffset = 32;
constexpr UINTN kPageSize = 4096;

// The length is stored as two separate bytes, low one first, so {0x14, 0x00} is 20. It includes
// the node's own 4-byte header.
UINT16 NodeLength(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return static_cast<UINT16>(Node->Length[0] | (Node->Length[1] << 8));
}

// Both fields matter: an end node of another subtype only separates path instances, and the walk
// must continue past it.
bool IsEnd(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

// Bytes of Path up to (not including) its end node; 0 for a malformed path.
UINTN PathBodySize(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const UINT8 *Start = reinterpret_cast<const UINT8 *>(Path);
  const UINT8 *Cursor = Start;
  // Bounds the walk when no end node turns up; a path whose end node is not among the first 64
  // nodes counts as malformed.
  for (UINTN Nodes = 0; Nodes < 64; ++Nodes) {
    const auto *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Cursor);
    if (IsEnd(Node)) return static_cast<UINTN>(Cursor - Start);
    // A node cannot be shorter than its 4-byte header, and a length of 0 would keep the cursor in
    // place.
    if (NodeLength(Node) < 4) return 0;
    Cursor += NodeLength(Node);
  }
  return 0;
}

// "TT.SS" per node, joined by '/'; firmware-volume and file nodes carry
// ":<GUID>". Enough to tell a firmware-volume path from a memory-mapped one.
VOID FormatDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path, CHAR8 *Buffer, UINTN Capacity) {
  constexpr CHAR8 kDigits[] = "0123456789ABCDEF";
  UINTN Length = 0;
  Buffer[0] = 0;
  // A null or malformed path gives a body of 0, so the loop does not run and the text stays empty.
  UINTN Body = Path == nullptr ? 0 : PathBodySize(Path);
  const UINT8 *Cursor = reinterpret_cast<const UINT8 *>(Path);
  const UINT8 *End = Cursor + Body;
  // Reserves the worst case for one node before writing it: separator, "TT.SS", colon and GUID. A
  // path too long for the buffer therefore ends after a whole node, never in the middle of one.
  while (Cursor < End && Length + 4 + 6 + kGuidTextCapacity < Capacity) {
    const auto *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Cursor);
    if (Length > 0) Buffer[Length++] = '/';
    Buffer[Length++] = kDigits[Node->Type >> 4];
    Buffer[Length++] = kDigits[Node->Type & 0xF];
    Buffer[Length++] = '.';
    Buffer[Length++] = kDigits[Node->SubType >> 4];
    Buffer[Length++] = kDigits[Node->SubType & 0xF];
    // The length test ensures that the node really contains a GUID before 16 bytes are read from
    // behind its header.
    if (Node->Type == MEDIA_DEVICE_PATH && (Node->SubType == MEDIA_PIWG_FW_FILE_DP || Node->SubType == MEDIA_PIWG_FW_VOL_DP) &&
        NodeLength(Node) >= sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH)) {
      Buffer[Length++] = ':';
      EFI_GUID Name;
      // The GUID follows the 4-byte header and may be unaligned, hence the copy.
      __builtin_memcpy(&Name, Cursor + 4, sizeof(Name));
      Length += FormatGuid(Buffer + Length, Name);
    }
    Cursor += NodeLength(Node);
  }
  Buffer[Length] = 0;
}

// The returned path belongs to the handle's protocol, so callers must not free or change it.
EFI_DEVICE_PATH_PROTOCOL *DevicePathOf(const Harness &State, EFI_HANDLE Handle) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(State.Boot->HandleProtocol(Handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &Interface))) return nullptr;
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Interface);
}

// A new path: Path's nodes, a firmware-file node for File, the end node.
EFI_DEVICE_PATH_PROTOCOL *AppendFileNode(const EFI_DEVICE_PATH_PROTOCOL *Path, const EFI_GUID &File) {
  // The body excludes the old end node, so the file node takes its place and a new end node closes
  // the path. A volume path with one 20-byte node gives 20 + 20 + 4 = 44 bytes.
  UINTN Body = PathBodySize(Path);
  UINTN Size = Body + sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) + sizeof(EFI_DEVICE_PATH_PROTOCOL);
  // Ownership passes to the caller, who has to free the result.
  auto *Result = static_cast<UINT8 *>(PoolAllocate(Size));
  if (Result == nullptr) return nullptr;
  __builtin_memcpy(Result, Path, Body);
  // The node is 20 bytes long, so its length fits in the low byte and the high byte is 0.
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH Node = {{MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, {sizeof(Node), 0}}, File};
  __builtin_memcpy(Result + Body, &Node, sizeof(Node));
  EFI_DEVICE_PATH_PROTOCOL EndNode = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}};
  __builtin_memcpy(Result + Body + sizeof(Node), &EndNode, sizeof(EndNode));
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Result);
}

}  // namespace

// Checks the volume in flash, copies it to memory, registers the copy and runs the dispatcher. It
// sets State.Volume, which RunImages and RunLaunch require, so a scenario must dispatch first.
bool RunDispatch(Harness &State, const ScenarioLine &Line) {
  if (State.Dxe == nullptr) return ReportOperationError(Line, "no-dxe-services-table");
  const volatile UINT8 *Flash = reinterpret_cast<const volatile UINT8 *>(kVolumeAddress);
  UINT32 Signature = 0;
  UINT64 Length = 0;
  // Assembled byte by byte, low byte first: 5F 46 56 48 becomes 0x4856465F.
  for (UINTN Index = 0; Index < 4; ++Index) Signature |= static_cast<UINT32>(Flash[kVolumeSignatureOffset + Index]) << (8 * Index);
  for (UINTN Index = 0; Index < 8; ++Index) Length |= static_cast<UINT64>(Flash[kVolumeLengthOffset + Index]) << (8 * Index);
  // Length comes from flash and sizes both the allocation and the copy, so it is bounded before
  // either.
  if (Signature != kVolumeSignature || Length == 0 || Length > kVolumeLimit)
    return ReportOperationError(Line, "no-volume-in-flash");

  // The volume must stay where the dispatcher saw it for as long as images
  // may be loaded from it, i.e. for the rest of this boot: never freed.
  EFI_PHYSICAL_ADDRESS Copy = 0;
  // Rounds up to whole pages: 4096 bytes take one page, 4097 take two.
  UINTN Pages = (Length + kPageSize - 1) / kPageSize;
  EFI_STATUS Status = State.Boot->AllocatePages(AllocateAnyPages, EfiBootServicesData, Pages, &Copy);
  if (EFI_ERROR(Status)) return ReportOperationError(Line, "out-of-resources");
  UINT8 *Target = reinterpret_cast<UINT8 *>(Copy);
  for (UINT64 Index = 0; Index < Length; ++Index) Target[Index] = Flash[Index];

  EFI_HANDLE Volume = nullptr;
  Status = State.Dxe->ProcessFirmwareVolume(Target, Length, &Volume);
  CHAR8 Path[256];
  // Volume holds a usable handle only on success; otherwise the null path is formatted as empty
  // text.
  FormatDevicePath(EFI_ERROR(Status) ? nullptr : DevicePathOf(State, Volume), Path, sizeof(Path));
  ReportLine("fv").Status("status", Status).Unsigned("size", Length).Text("path", Path).Send();
  // A rejected volume is a reported result, not a failed operation. State.Volume is left as it
  // was.
  if (EFI_ERROR(Status)) return true;
  // Stored before Dispatch runs, so the images can be listed even if Dispatch returns an error.
  State.Volume = Volume;

  Status = State.Dxe->Dispatch();
  ReportLine("dispatch").Status("status", Status).Send();
  return true;
}

// Goes through every loaded image in the system and keeps those whose device handle is our volume.
// Finding none is still a success, reported as count=0.
bool RunImages(Harness &State, const ScenarioLine &Line) {
  if (State.Volume == nullptr) return ReportOperationError(Line, "volume-not-dispatched");
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_STATUS Status = State.Boot->LocateHandleBuffer(ByProtocol, &EFI_LOADED_IMAGE_PROTOCOL_GUID, nullptr, &Count, &Handles);
  if (EFI_ERROR(Status)) return ReportOperationError(Line, "no-loaded-images");
  // LocateHandleBuffer leaves the buffer for the caller to free; the owner does so on return.
  PoolPtr<EFI_HANDLE> Owned(Handles);
  UINTN FromVolume = 0;
  for (UINTN Index = 0; Index < Count; ++Index) {
    VOID *Interface = nullptr;
    if (EFI_ERROR(State.Boot->HandleProtocol(Handles[Index], &EFI_LOADED_IMAGE_PROTOCOL_GUID, &Interface))) continue;
    auto *Image = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface);
    if (Image->DeviceHandle != State.Volume || Image->FilePath == nullptr) continue;
    const EFI_DEVICE_PATH_PROTOCOL *Node = Image->FilePath;
    // Only the first node is examined; an image whose path starts with anything but a firmware
    // file node has no file GUID to report and is left out of the count.
    if (Node->Type != MEDIA_DEVICE_PATH || Node->SubType != MEDIA_PIWG_FW_FILE_DP) continue;
    EFI_GUID File;
    __builtin_memcpy(&File, reinterpret_cast<const UINT8 *>(Node) + 4, sizeof(File));
    ++FromVolume;
    ReportLine("image").Guid("file", File).Hex("base", reinterpret_cast<UINTN>(Image->ImageBase)).Unsigned("size", Image->ImageSize).Send();
  }
  ReportLine("images").Unsigned("count", FromVolume).Send();
  return true;
}

// Loads the application by device path, optionally gives it one byte of load options, and starts
// it. Firmware statuses from loading and starting are results; false is returned only when the
// launch could not be set up.
bool RunLaunch(Harness &State, const ScenarioLine &Line) {
  if (State.Volume == nullptr) return ReportOperationError(Line, "volume-not-dispatched");
  UINT64 Option = 0;
  bool HasOption = Line.Count > 1;
  // HasOption keeps an explicit 0 apart from no option at all. 0xFF is accepted, 0x100 is not.
  if (HasOption && (!ParseUnsigned(Line.Words[1], Option) || Option > 0xFF)) return ReportOperationError(Line, "option-is-not-a-byte");
  const EFI_DEVICE_PATH_PROTOCOL *VolumePath = DevicePathOf(State, State.Volume);
  if (VolumePath == nullptr) return ReportOperationError(Line, "volume-has-no-device-path");
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> FullPath(AppendFileNode(VolumePath, kLaunchedApplicationFile));
  if (!FullPath) return ReportOperationError(Line, "out-of-resources");

  EFI_HANDLE Application = nullptr;
  // No source buffer is passed, so the firmware has to find the file through FullPath. The
  // harness's own image is the parent.
  EFI_STATUS Status = State.Boot->LoadImage(TRUE, State.Image, FullPath.Get(), nullptr, 0, &Application);
  if (EFI_ERROR(Status)) {
    ReportLine("launch").Status("status", Status).Text("stage", "load").Send();
    return true;
  }
  // Freed only after StartImage returns: the application reads it meanwhile.
  PoolPtr<UINT8> OptionBlock;
  // The options must be set between LoadImage and StartImage: the loaded-image protocol exists
  // only after the first, and the application may read it as soon as the second runs.
  if (HasOption) {
    VOID *Interface = nullptr;
    Status = State.Boot->HandleProtocol(Application, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &Interface);
    OptionBlock.Reset(static_cast<UINT8 *>(PoolAllocate(1)));
    if (EFI_ERROR(Status) || !OptionBlock) {
      // The image is loaded but will not be started, so it is unloaded here rather than left in
      // memory.
      State.Boot->UnloadImage(Application);
      return ReportOperationError(Line, "cannot-set-load-option");
    }
    OptionBlock[0] = static_cast<UINT8>(Option);
    auto *Image = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface);
    // The size is in bytes, and the option is one raw byte, not text.
    Image->LoadOptionsSize = 1;
    Image->LoadOptions = OptionBlock.Get();
  }
  // Control comes back when the application exits or fails to start, and Status then carries its
  // exit status. Exit data is not requested.
  Status = State.Boot->StartImage(Application, nullptr, nullptr);
  // "stage" tells this status apart from one returned by LoadImage, which is reported as "load".
  ReportLine("launch").Status("status", Status).Text("stage", "start").Send();
  return true;
}

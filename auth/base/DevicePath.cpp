#include "auth/base/DevicePath.h"

#include "support/Globals.h"
#include "support/Memory.h"
#include "support/Pool.h"

static constexpr UINT16 kEndNodeLength = sizeof(EFI_DEVICE_PATH_PROTOCOL);
// The running size of the nodes before the end node may not pass this: the
// end node must still fit in 64 bits.
static constexpr UINT64 kMaxNodesSize = ~0ULL - kEndNodeLength;

const EFI_DEVICE_PATH_PROTOCOL EndOnlyDevicePath = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {kEndNodeLength, 0}};

static bool IsEndOfPath(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

static const EFI_DEVICE_PATH_PROTOCOL *NextNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const UINT8 *>(Node) + DevicePathNodeLength(Node));
}

BOOLEAN DevicePathIsValid(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == nullptr) return FALSE;
  UINT64 Size = 0;
  const EFI_DEVICE_PATH_PROTOCOL *Node = Path;
  for (; !IsEndOfPath(Node); Node = NextNode(Node)) {
    UINT16 Length = DevicePathNodeLength(Node);
    // A node shorter than its header would never move the walk forward.
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return FALSE;
    if (Length > kMaxNodesSize - Size) return FALSE;
    Size += Length;
  }
  return DevicePathNodeLength(Node) == kEndNodeLength ? TRUE : FALSE;
}

UINTN DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (!DevicePathIsValid(Path)) return 0;
  const EFI_DEVICE_PATH_PROTOCOL *Node = Path;
  while (!IsEndOfPath(Node)) Node = NextNode(Node);
  return static_cast<UINTN>(reinterpret_cast<const UINT8 *>(Node) - reinterpret_cast<const UINT8 *>(Path)) + DevicePathNodeLength(Node);
}

EFI_DEVICE_PATH_PROTOCOL *DevicePathOfHandle(EFI_HANDLE Handle) {
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &Interface))) return nullptr;
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Interface);
}

static EFI_DEVICE_PATH_PROTOCOL *DuplicatePath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  UINTN Size = DevicePathSize(Path);
  if (Size == 0) return nullptr;
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(PoolAllocateCopy(Size, Path));
}

EFI_DEVICE_PATH_PROTOCOL *DevicePathAppend(const EFI_DEVICE_PATH_PROTOCOL *First, const EFI_DEVICE_PATH_PROTOCOL *Second) {
  if (First == nullptr) return DuplicatePath(Second != nullptr ? Second : &EndOnlyDevicePath);
  if (Second == nullptr) return DuplicatePath(First);

  UINTN FirstSize = DevicePathSize(First);
  UINTN SecondSize = DevicePathSize(Second);
  if (FirstSize == 0 || SecondSize == 0) return nullptr;
  // Second replaces First's end node.
  UINTN FirstNodes = FirstSize - kEndNodeLength;
  if (SecondSize > ~0ULL - FirstNodes) return nullptr;
  auto *Joined = static_cast<UINT8 *>(PoolAllocate(FirstNodes + SecondSize));
  if (Joined == nullptr) return nullptr;
  CopyBuffer(Joined, First, FirstNodes);
  CopyBuffer(Joined + FirstNodes, Second, SecondSize);
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Joined);
}

EFI_DEVICE_PATH_PROTOCOL *DevicePathAppendNode(const EFI_DEVICE_PATH_PROTOCOL *Path, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  if (Node == nullptr) return DuplicatePath(Path != nullptr ? Path : &EndOnlyDevicePath);

  UINT16 NodeLength = DevicePathNodeLength(Node);
  if (NodeLength < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return nullptr;
  PoolPtr<UINT8> OneNode(static_cast<UINT8 *>(PoolAllocate(NodeLength + kEndNodeLength)));
  if (!OneNode) return nullptr;
  CopyBuffer(OneNode.Get(), Node, NodeLength);
  CopyBuffer(OneNode.Get() + NodeLength, &EndOnlyDevicePath, kEndNodeLength);
  return DevicePathAppend(Path, reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(OneNode.Get()));
}

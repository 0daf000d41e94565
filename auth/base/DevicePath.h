// UEFI device paths: validation, size, appending, and the path of a handle.
// A path runs up to its first end-of-path node (7F FF); every other node, an
// end-of-instance node included, is an ordinary node here. Paths returned by
// these routines are new pool blocks owned by the caller; a path fetched from
// a handle belongs to the handle.
#pragma once

#include "uefi/Uefi.h"

// The 4-byte path that holds only an end-of-path node.
extern const EFI_DEVICE_PATH_PROTOCOL EndOnlyDevicePath;

// The Length field of a node.
inline UINT16 DevicePathNodeLength(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return static_cast<UINT16>(Node->Length[0] | (Node->Length[1] << 8));
}

// TRUE when every node before the end-of-path node is at least a header long,
// their sum leaves room for the end node within 64 bits, and the end node has
// Length 4. A null path is not valid.
BOOLEAN DevicePathIsValid(const EFI_DEVICE_PATH_PROTOCOL *Path);

// Bytes of the path including its end node; 0 for a null or invalid path.
UINTN DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path);

// The handle's Device Path instance, or null when it has none.
EFI_DEVICE_PATH_PROTOCOL *DevicePathOfHandle(EFI_HANDLE Handle);

// New path: First's nodes followed by Second's (Second's end node ends it).
// A null side is left out; both null gives a new end-only path. Null when a
// present path is invalid or the pool is exhausted.
EFI_DEVICE_PATH_PROTOCOL *DevicePathAppend(const EFI_DEVICE_PATH_PROTOCOL *First, const EFI_DEVICE_PATH_PROTOCOL *Second);

// New path: Path's nodes followed by the single node Node. A null Path counts
// as the end-only path; a null Node gives a copy of Path. Null when Path is
// invalid, Node is shorter than a node header, or the pool is exhausted.
EFI_DEVICE_PATH_PROTOCOL *DevicePathAppendNode(const EFI_DEVICE_PATH_PROTOCOL *Path, const EFI_DEVICE_PATH_PROTOCOL *Node);

// Device-path routines over fuzzed paths: nodes of any type, sub-type and
// stated length (short ones, end-of-instance nodes, end nodes of the wrong
// length), each laid out as long as it says, in a pool block of exactly the
// path's bytes, so any walk past a path is a sanitizer report. Rules: a
// path is valid exactly when its size is not 0, and its size never exceeds
// its bytes; appending gives a valid path of the summed size with both
// paths' nodes, or null when a side is invalid; nothing leaks.
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "auth/base/DevicePath.h"
#include "support/Globals.h"
#include "support/Pool.h"

namespace {

constexpr EFI_GUID kPackageListGuid = {0x14702E6F, 0x73FB, 0x46D5, {0xBF, 0x5B, 0xF0, 0xAD, 0x78, 0x1A, 0x17, 0xB7}};

// Path bytes: nodes as they state their lengths; a node shorter than its
// header ends the bytes (no walk goes past it); an end node closes them.
std::vector<uint8_t> FuzzedPath(FuzzedDataProvider &In) {
  std::vector<uint8_t> Bytes;
  const int Nodes = In.ConsumeIntegralInRange<int>(0, 6);
  for (int Index = 0; Index < Nodes; ++Index) {
    uint8_t Type = In.ConsumeBool() ? In.ConsumeIntegral<uint8_t>() : uint8_t(1 + Index % 4);
    uint8_t SubType = In.ConsumeIntegral<uint8_t>();
    if (Type == END_DEVICE_PATH_TYPE && SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) SubType = 0x01;  // end of instance
    const uint16_t Length = In.ConsumeIntegralInRange<uint16_t>(0, 48);
    Bytes.insert(Bytes.end(), {Type, SubType, uint8_t(Length & 0xFF), uint8_t(Length >> 8)});
    if (Length < 4) return Bytes;
    for (uint16_t Byte = 4; Byte < Length; ++Byte) Bytes.push_back(In.ConsumeIntegral<uint8_t>());
  }
  const uint16_t EndLength = In.ConsumeIntegralInRange<int>(0, 7) == 0 ? In.ConsumeIntegralInRange<uint16_t>(0, 9) : 4;
  Bytes.insert(Bytes.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, uint8_t(EndLength), 0});
  return Bytes;
}

// The bytes in a pool block of exactly their size.
EFI_DEVICE_PATH_PROTOCOL *InPool(const std::vector<uint8_t> &Bytes) {
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(PoolAllocateCopy(Bytes.size(), Bytes.data()));
}

void RequireJoined(EFI_DEVICE_PATH_PROTOCOL *Joined, const EFI_DEVICE_PATH_PROTOCOL *First, const EFI_DEVICE_PATH_PROTOCOL *Second,
                   UINTN SecondSize) {
  const UINTN FirstSize = DevicePathSize(First);
  if (FirstSize == 0 || SecondSize == 0) {
    fuzz::Require(Joined == nullptr, "appending to or from an invalid path gives null");
    return;
  }
  fuzz::Require(Joined != nullptr, "appending two valid paths gives a path");
  fuzz::Require(DevicePathSize(Joined) == FirstSize - 4 + SecondSize, "the joined path is as long as both");
  fuzz::Require(std::memcmp(Joined, First, FirstSize - 4) == 0, "the joined path starts with the first path's nodes");
  fuzz::Require(std::memcmp(reinterpret_cast<UINT8 *>(Joined) + FirstSize - 4, Second, SecondSize) == 0,
                "the joined path ends with the second path");
  PoolFreeAndClear(&Joined);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider In(Data, Size);
  host::HostFirmware Firmware;
  InitializeSupportLibrary(nullptr, Firmware.SystemTable(), &kPackageListGuid);
  const uint64_t Mark = Firmware.PoolMark();

  const std::vector<uint8_t> FirstBytes = FuzzedPath(In), SecondBytes = FuzzedPath(In);
  EFI_DEVICE_PATH_PROTOCOL *First = InPool(FirstBytes);
  EFI_DEVICE_PATH_PROTOCOL *Second = InPool(SecondBytes);
  for (auto [Path, Bytes] : {std::pair{First, &FirstBytes}, std::pair{Second, &SecondBytes}}) {
    const UINTN PathSize = DevicePathSize(Path);
    fuzz::Require((PathSize != 0) == (DevicePathIsValid(Path) == TRUE), "a path is valid exactly when it has a size");
    fuzz::Require(PathSize <= Bytes->size(), "a path's size never exceeds its bytes");
  }

  RequireJoined(DevicePathAppend(First, Second), First, Second, DevicePathSize(Second));

  // One node of the second path's first bytes, as long as it says.
  if (SecondBytes.size() >= 4) {
    const uint16_t NodeLength = uint16_t(SecondBytes[2] | SecondBytes[3] << 8);
    std::vector<uint8_t> NodeBytes(SecondBytes.begin(), SecondBytes.begin() + std::min<size_t>(std::max<uint16_t>(NodeLength, 4), SecondBytes.size()));
    if (NodeLength <= NodeBytes.size()) {
      EFI_DEVICE_PATH_PROTOCOL *Node = InPool(NodeBytes);
      EFI_DEVICE_PATH_PROTOCOL *WithNode = DevicePathAppendNode(First, Node);
      if (NodeLength < 4) {
        fuzz::Require(WithNode == nullptr, "a node shorter than its header is refused");
      } else {
        std::vector<uint8_t> One(NodeBytes.begin(), NodeBytes.begin() + NodeLength);
        One.insert(One.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
        // (A node that is itself an end of path appends nothing.)
        const auto *OnePath = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(One.data());
        RequireJoined(WithNode, First, OnePath, DevicePathSize(OnePath));
      }
      PoolFreeAndClear(&Node);
    }
  }

  PoolFreeAndClear(&First);
  PoolFreeAndClear(&Second);
  fuzz::RequireCleanFirmware(Firmware, Mark);
  return 0;
}

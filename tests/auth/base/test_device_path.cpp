#include "GuardsFixture.h"
#include "auth/base/DevicePath.h"
#include "support/Pool.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kEnd = {0x7F, 0xFF, 0x04, 0x00};

Bytes Node(uint8_t Type, uint8_t SubType, uint16_t Length, uint8_t Fill = 0xA5) {
  Bytes N(Length < 4 ? 4 : Length, Fill);
  N[0] = Type;
  N[1] = SubType;
  N[2] = static_cast<uint8_t>(Length);
  N[3] = static_cast<uint8_t>(Length >> 8);
  return N;
}

Bytes Path(std::initializer_list<Bytes> Nodes) {
  Bytes P;
  for (const Bytes &N : Nodes) P.insert(P.end(), N.begin(), N.end());
  return P;
}

const EFI_DEVICE_PATH_PROTOCOL *Dp(const Bytes &P) { return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(P.data()); }

class DevicePathTest : public GuardsTest {
 protected:
  // The returned path as bytes, checked to be a pool block of exactly that
  // size; the block is freed.
  Bytes Take(EFI_DEVICE_PATH_PROTOCOL *Result) {
    auto Block = Firmware.BlockAt(Result);
    EXPECT_TRUE(Block.has_value() && !Block->Freed) << "result is not a live pool block";
    if (!Block) return {};
    Bytes Out(Block->Address, Block->Address + Block->Size);
    EXPECT_EQ(DevicePathSize(Result), Block->Size);
    PoolFreeAndClear(&Result);
    return Out;
  }
};

struct SizeCase {
  const char *Name;
  Bytes Path;
  UINTN Size;  // 0: invalid
};
void PrintTo(const SizeCase &C, std::ostream *Out) { *Out << C.Name; }

class DevicePathSizeTest : public DevicePathTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(DevicePathSizeTest, SizeAndValidity) {
  const SizeCase &C = GetParam();
  // A guard of end nodes behind every path keeps a broken walk in bounds.
  Bytes Guarded = Path({C.Path, kEnd, kEnd, kEnd, kEnd});
  EXPECT_EQ(DevicePathIsValid(Dp(Guarded)), C.Size != 0 ? TRUE : FALSE);
  EXPECT_EQ(DevicePathSize(Dp(Guarded)), C.Size);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DevicePathSizeTest,
    ::testing::Values(SizeCase{"EndOnly", kEnd, 4}, SizeCase{"OneNode", Path({Node(4, 6, 20), kEnd}), 24},
                      SizeCase{"ThreeNodes", Path({Node(1, 1, 6), Node(3, 5, 11), Node(4, 7, 20), kEnd}), 41},
                      // An end-of-instance node is an ordinary node here.
                      SizeCase{"TwoInstances", Path({Node(1, 1, 6), {0x7F, 0x01, 0x04, 0x00}, Node(1, 1, 6), kEnd}), 20},
                      SizeCase{"LargeNode", Path({Node(4, 4, 0xFFFF), kEnd}), 0xFFFF + 4},
                      SizeCase{"NodeOfLength2", Path({Node(1, 1, 2), kEnd}), 0},
                      SizeCase{"NodeOfLength0", Path({Node(1, 1, 0), kEnd}), 0},
                      SizeCase{"LaterNodeOfLength3", Path({Node(1, 1, 6), Node(1, 2, 3), kEnd}), 0},
                      SizeCase{"EndNodeOfLength8", Path({Node(1, 1, 6), Node(0x7F, 0xFF, 8)}), 0},
                      SizeCase{"EndNodeOfLength0", {0x7F, 0xFF, 0x00, 0x00}, 0}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(DevicePathTest, NullPathHasNoSizeAndIsInvalid) {
  EXPECT_EQ(DevicePathSize(nullptr), 0u);
  EXPECT_EQ(DevicePathIsValid(nullptr), FALSE);
}

TEST_F(DevicePathTest, AppendJoinsTwoPathsOverTheFirstEndNode) {
  Bytes First = Path({Node(1, 1, 20, 0x11), kEnd});                 // 24 bytes
  Bytes Second = Path({Node(2, 1, 14, 0x22), Node(3, 1, 12, 0x33), {0x7F, 0xFF, 0x04, 0x00}});  // 30 bytes
  ASSERT_EQ(First.size(), 24u);
  ASSERT_EQ(Second.size(), 30u);
  Bytes Joined = Take(DevicePathAppend(Dp(First), Dp(Second)));
  ASSERT_EQ(Joined.size(), 50u);
  EXPECT_EQ(Bytes(Joined.begin(), Joined.begin() + 20), Bytes(First.begin(), First.begin() + 20));
  EXPECT_EQ(Bytes(Joined.begin() + 20, Joined.end()), Second);
}

TEST_F(DevicePathTest, AppendWithMissingSidesCopies) {
  Bytes One = Path({Node(4, 6, 20), kEnd});
  EXPECT_EQ(Take(DevicePathAppend(nullptr, nullptr)), kEnd);
  EXPECT_EQ(Take(DevicePathAppend(nullptr, Dp(One))), One);
  EXPECT_EQ(Take(DevicePathAppend(Dp(One), nullptr)), One);
  EXPECT_EQ(Take(DevicePathAppend(Dp(kEnd), Dp(kEnd))), kEnd);
}

TEST_F(DevicePathTest, AppendOfAnInvalidPathFails) {
  Bytes Good = Path({Node(4, 6, 20), kEnd});
  Bytes Bad = Path({Node(1, 1, 2), kEnd, kEnd});
  Bytes BadEnd = Path({Node(1, 1, 6), Node(0x7F, 0xFF, 8)});
  for (const Bytes *Invalid : {&Bad, &BadEnd}) {
    EXPECT_EQ(DevicePathAppend(Dp(Good), Dp(*Invalid)), nullptr);
    EXPECT_EQ(DevicePathAppend(Dp(*Invalid), Dp(Good)), nullptr);
    EXPECT_EQ(DevicePathAppend(Dp(*Invalid), nullptr), nullptr);
    EXPECT_EQ(DevicePathAppendNode(Dp(*Invalid), Dp(Node(4, 6, 20))), nullptr);
  }
}

TEST_F(DevicePathTest, AppendNodeAddsOneNodeAndAnEnd) {
  Bytes FileNode = Node(4, 6, 20, 0x5A);
  EXPECT_EQ(Take(DevicePathAppendNode(nullptr, Dp(FileNode))), Path({FileNode, kEnd}));
  Bytes Volume = Path({Node(1, 1, 6, 0x01), Node(4, 7, 20, 0x07), kEnd});
  EXPECT_EQ(Take(DevicePathAppendNode(Dp(Volume), Dp(FileNode))), Path({Node(1, 1, 6, 0x01), Node(4, 7, 20, 0x07), FileNode, kEnd}));
  // Only the node's own Length is taken, whatever follows it.
  Bytes NodeAndMore = Path({FileNode, Node(9, 9, 8, 0x99)});
  EXPECT_EQ(Take(DevicePathAppendNode(Dp(Volume), Dp(NodeAndMore))).size(), 30u + 20u);
}

TEST_F(DevicePathTest, AppendNodeWithoutANodeCopiesThePath) {
  Bytes Volume = Path({Node(1, 1, 6), kEnd});
  EXPECT_EQ(Take(DevicePathAppendNode(Dp(Volume), nullptr)), Volume);
  EXPECT_EQ(Take(DevicePathAppendNode(nullptr, nullptr)), kEnd);
}

TEST_F(DevicePathTest, NodeShorterThanAHeaderIsRefused) {
  Bytes Volume = Path({Node(1, 1, 6), kEnd});
  for (uint16_t Length : {0, 2, 3}) {
    EXPECT_EQ(DevicePathAppendNode(Dp(Volume), Dp(Node(1, 1, Length))), nullptr) << Length;
    EXPECT_EQ(DevicePathAppendNode(nullptr, Dp(Node(1, 1, Length))), nullptr) << Length;
  }
}

TEST_F(DevicePathTest, ExhaustedPoolGivesNullAndLeavesNothing) {
  Bytes Volume = Path({Node(1, 1, 6), kEnd});
  Bytes FileNode = Node(4, 6, 20);
  // AppendNode allocates its one-node path, then the joined path.
  for (uint64_t Failing : {1, 2}) {
    Firmware.FailNthAllocation(Failing);
    EXPECT_EQ(DevicePathAppendNode(Dp(Volume), Dp(FileNode)), nullptr) << Failing;
    EXPECT_EQ(LiveBlocks(), 0u);
  }
  Firmware.FailNthAllocation(1);
  EXPECT_EQ(DevicePathAppend(Dp(Volume), Dp(Volume)), nullptr);
  Firmware.FailNthAllocation(1);
  EXPECT_EQ(DevicePathAppend(nullptr, nullptr), nullptr);
}

TEST_F(DevicePathTest, PathOfAHandleIsTheHandlesOwn) {
  EFI_DEVICE_PATH_PROTOCOL *Volume = DevicePathOfHandle(VolumeHandle);
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(Volume), kVolumePath);
  EXPECT_EQ(DevicePathSize(Volume), sizeof(kVolumePath));
  EXPECT_EQ(DevicePathOfHandle(ImageHandle), nullptr);
  EXPECT_EQ(LiveBlocks(), 0u);
}

}  // namespace

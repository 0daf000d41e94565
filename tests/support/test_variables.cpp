#include "SupportFixture.h"
#include "contracts/VendorGuids.h"
#include "platform/host/doubles/SizedAnswersDouble.h"
#include "support/Pool.h"
#include "support/Variables.h"

namespace {

using VariablesTest = SupportTest;

TEST_F(VariablesTest, MissingVariableLeavesTheSlotNull) {
  VOID *Data = reinterpret_cast<VOID *>(0x1);
  UINTN Size = 99;
  EXPECT_EQ(ReadVariableCopy(u"Nothing", &SettingsVariableGuid, &Data, &Size), EFI_NOT_FOUND);
  EXPECT_EQ(Data, nullptr);
  EXPECT_EQ(Size, 0u);
}

TEST_F(VariablesTest, CopyHoldsTheDataSizeAndTwoZeroBytesBehind) {
  Firmware.PutVariable(u"Odd", FactoryVariableGuid, {'a', 'b', 'c'});
  UINT8 *Data = nullptr;
  UINTN Size = 0;
  ASSERT_EQ(ReadVariableCopy(u"Odd", &FactoryVariableGuid, &Data, &Size), EFI_SUCCESS);
  EXPECT_EQ(Size, 3u);
  ASSERT_GE(Firmware.BlockAt(Data)->Size, 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(Data), 5), std::string("abc\0\0", 5));
  // The size output is optional.
  UINT8 *Again = nullptr;
  EXPECT_EQ(ReadVariableCopy(u"Odd", &FactoryVariableGuid, &Again), EFI_SUCCESS);
  PoolFreeAndClear(&Data);
  PoolFreeAndClear(&Again);
  EXPECT_TRUE(Leaks().empty());
}

TEST_F(VariablesTest, FailuresAfterSizingReleaseTheBlock) {
  Firmware.PutVariable(u"V", FactoryVariableGuid, {1, 2});
  Firmware.FailVariableRead(u"V", EFI_DEVICE_ERROR);
  VOID *Data = nullptr;
  EXPECT_EQ(ReadVariableCopy(u"V", &FactoryVariableGuid, &Data), EFI_DEVICE_ERROR);
  EXPECT_EQ(Data, nullptr);
  EXPECT_TRUE(Leaks().empty());
}

// A firmware that answers the size query with success has read nothing; the
// caller must not get a success without a block.
TEST_F(VariablesTest, SizingAnsweredWithSuccessIsNotFound) {
  Firmware.PutVariable(u"V", FactoryVariableGuid, {1, 2});
  Firmware.AnswerVariableSizeQuery(u"V", EFI_SUCCESS);
  VOID *Data = reinterpret_cast<VOID *>(0x1);
  UINTN Size = 7;
  EXPECT_EQ(ReadVariableCopy(u"V", &FactoryVariableGuid, &Data, &Size), EFI_NOT_FOUND);
  EXPECT_EQ(Data, nullptr);
  EXPECT_EQ(Size, 0u);
  EXPECT_TRUE(Leaks().empty());
}

TEST_F(VariablesTest, ExhaustedPoolIsReported) {
  Firmware.PutVariable(u"V", FactoryVariableGuid, {1, 2});
  Firmware.FailNthAllocation(1);
  VOID *Data = nullptr;
  EXPECT_EQ(ReadVariableCopy(u"V", &FactoryVariableGuid, &Data), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Data, nullptr);
}

}  // namespace

// Variable services out of contract: whatever the sizing call or the read
// answers, a success comes with a block holding what was read, and nothing
// past the block is ever read or written.
namespace hostile {

using host::SizedAnswer;
using host::SizedCall;

constexpr UINTN kHuge = ~static_cast<UINTN>(0);

struct SizingCase {
  const char *Name;
  std::vector<SizedAnswer> Answers;  // the sizing call, then the read
  EFI_STATUS Expected;
};
void PrintTo(const SizingCase &C, std::ostream *Out) { *Out << C.Name; }

class HostileVariablesTest : public SupportTest, public ::testing::WithParamInterface<SizingCase> {};

TEST_P(HostileVariablesTest, NoSuccessWithoutABlockAndNoReadPastIt) {
  const SizingCase &C = GetParam();
  host::SizedAnswersDouble Answers(Firmware);
  for (const SizedAnswer &A : C.Answers) Answers.Push(SizedCall::GetVariable, A);
  UINT8 *Data = reinterpret_cast<UINT8 *>(0x1);
  UINTN Size = 99;
  EXPECT_EQ(ReadVariableCopy(u"V", &FactoryVariableGuid, &Data, &Size), C.Expected);
  EXPECT_EQ(Data, nullptr);
  EXPECT_EQ(Size, 0u);
  EXPECT_TRUE(Leaks().empty());
}

INSTANTIATE_TEST_SUITE_P(
    SizingAndRead, HostileVariablesTest,
    ::testing::Values(
        // A warning from the sizing call has read nothing.
        SizingCase{"stale-data warning on sizing", {{EFI_WARN_STALE_DATA, 0, {}}}, EFI_DEVICE_ERROR},
        SizingCase{"too-small warning on sizing", {{EFI_WARN_BUFFER_TOO_SMALL, 8, {}}}, EFI_DEVICE_ERROR},
        SizingCase{"error on sizing passed on", {{EFI_DEVICE_ERROR, 8, {}}}, EFI_DEVICE_ERROR},
        // A size the trailing zeros cannot be added to.
        SizingCase{"size 2^64-1", {SizedAnswer::TooSmall(kHuge)}, EFI_BAD_BUFFER_SIZE},
        SizingCase{"size 2^64-2", {SizedAnswer::TooSmall(kHuge - 1)}, EFI_BAD_BUFFER_SIZE},
        SizingCase{"too small for nothing", {SizedAnswer::TooSmall(0)}, EFI_BAD_BUFFER_SIZE},
        // The read claims more than the block it was given.
        SizingCase{"read reports more than the block",
                   {SizedAnswer::TooSmall(4), {EFI_SUCCESS, 64, {1, 2, 3, 4}}},
                   EFI_DEVICE_ERROR},
        SizingCase{"read reports 2^64-1", {SizedAnswer::TooSmall(4), {EFI_SUCCESS, kHuge, {1, 2, 3, 4}}}, EFI_DEVICE_ERROR},
        SizingCase{"read says too small again", {SizedAnswer::TooSmall(4), SizedAnswer::TooSmall(8)}, EFI_BUFFER_TOO_SMALL},
        // A read that warns its data may not be accurate hands over none.
        SizingCase{"read answers a warning", {SizedAnswer::TooSmall(4), {EFI_WARN_STALE_DATA, 3, {'a', 'b', 'c', 'd'}}},
                   EFI_DEVICE_ERROR}));

}  // namespace hostile

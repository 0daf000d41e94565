#include "SupportFixture.h"
#include "support/Pool.h"
#include "support/Variables.h"
#include "support/VendorGuids.h"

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

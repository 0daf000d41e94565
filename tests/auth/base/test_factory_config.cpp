#include <optional>

#include "GuardsFixture.h"
#include "auth/base/FactoryConfig.h"
#include "contracts/VendorGuids.h"
#include "platform/host/doubles/SizedAnswersDouble.h"

namespace {

constexpr UINTN kFactoryToken = 298;

// Variable of Size bytes with Flag at byte 19 (when it reaches that far).
std::vector<uint8_t> Flags(size_t Size, uint8_t Flag) {
  std::vector<uint8_t> Bytes(Size, 0xEE);
  if (Size > 19) Bytes[19] = Flag;
  return Bytes;
}

struct FactoryCase {
  const char *Name;
  std::optional<std::vector<uint8_t>> Variable;
  bool PcdInstalled;
  bool PcdValue;
  BOOLEAN Expected;
  bool PcdRead;
};
void PrintTo(const FactoryCase &C, std::ostream *Out) { *Out << C.Name; }

class FactoryConfigTest : public GuardsTest, public ::testing::WithParamInterface<FactoryCase> {};

TEST_P(FactoryConfigTest, FlagAndPcdMustBothBeSet) {
  const FactoryCase &C = GetParam();
  if (C.Variable) Firmware.PutVariable(u"FactoryConfigFlags", FactoryVariableGuid, *C.Variable);
  Pcd.DefineBool(nullptr, kFactoryToken, C.PcdValue);
  if (C.PcdInstalled) Pcd.InstallPlatform(Firmware);

  EXPECT_EQ(IsFactoryConfigActive(), C.Expected);
  EXPECT_EQ(Pcd.GetCount(nullptr, kFactoryToken), C.PcdRead ? 1u : 0u);
  if (C.PcdRead) {
    EXPECT_EQ(Pcd.Gets().front().Operation, "GetBool");
  }
  EXPECT_TRUE(Pcd.Sets().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FactoryConfigTest,
    ::testing::Values(FactoryCase{"Active", Flags(20, 1), true, true, TRUE, true},
                      FactoryCase{"AnyNonZeroFlag", Flags(64, 0x80), true, true, TRUE, true},
                      FactoryCase{"PcdClear", Flags(20, 1), true, false, FALSE, true},
                      FactoryCase{"FlagClear", Flags(20, 0), true, true, FALSE, false},
                      FactoryCase{"NoVariable", std::nullopt, true, true, FALSE, false},
                      // Byte 19 lies outside a 19-byte variable: the flag is clear.
                      FactoryCase{"VariableTooShort", std::vector<uint8_t>(19, 1), true, true, FALSE, false},
                      // Far too short: byte 19 lies beyond the copy's block altogether.
                      FactoryCase{"VariableFarTooShort", std::vector<uint8_t>(10, 1), true, true, FALSE, false},
                      FactoryCase{"EmptyVariable", std::vector<uint8_t>{}, true, true, FALSE, false},
                      FactoryCase{"NoPlatformPcd", Flags(20, 1), false, true, FALSE, false}),
    [](const auto &Info) { return std::string(Info.param.Name); });

using FactoryConfigReadTest = GuardsTest;

TEST_F(FactoryConfigReadTest, FailedReadsLeaveTheFlagClear) {
  Firmware.PutVariable(u"FactoryConfigFlags", FactoryVariableGuid, Flags(20, 1));
  Pcd.DefineBool(nullptr, kFactoryToken, true);
  Pcd.InstallPlatform(Firmware);
  Firmware.FailVariableRead(u"FactoryConfigFlags", EFI_DEVICE_ERROR);
  EXPECT_EQ(IsFactoryConfigActive(), FALSE);
  Firmware.FailVariableRead(u"FactoryConfigFlags", EFI_SUCCESS);
  Firmware.FailNthAllocation(1);
  EXPECT_EQ(IsFactoryConfigActive(), FALSE);
  EXPECT_EQ(Pcd.GetCount(nullptr, kFactoryToken), 0u);
  // Nothing is cached: the variable is read at every call.
  EXPECT_EQ(IsFactoryConfigActive(), TRUE);
}

// A variable service that claims to have read more than the block it was
// given: byte 19 of a 4-byte read is no flag.
TEST_F(FactoryConfigReadTest, AReadSizeAboveTheBlockIsNoFlag) {
  Pcd.DefineBool(nullptr, kFactoryToken, true);
  Pcd.InstallPlatform(Firmware);
  host::SizedAnswersDouble Answers(Firmware);
  Answers.ForVariable(u"FactoryConfigFlags");
  Answers.Push(host::SizedCall::GetVariable, host::SizedAnswer::TooSmall(4));
  Answers.Push(host::SizedCall::GetVariable, {EFI_SUCCESS, 20, {1, 1, 1, 1}});
  EXPECT_EQ(IsFactoryConfigActive(), FALSE);
  EXPECT_EQ(Pcd.GetCount(nullptr, kFactoryToken), 0u);
}

}  // namespace

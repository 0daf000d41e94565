#include "GuardsFixture.h"
#include "auth/base/GraphicsMode.h"
#include "platform/host/doubles/GraphicsOutputDouble.h"

namespace {

using Mode = host::GraphicsOutputDouble::Mode;

struct ModeCase {
  const char *Name;
  std::vector<Mode> Modes;
  uint32_t Current;
  std::vector<uint32_t> FailingQueries;
  std::vector<uint32_t> ExpectedSetModes;
  std::vector<uint32_t> ExpectedQueries;
};
void PrintTo(const ModeCase &C, std::ostream *Out) { *Out << C.Name; }

const std::vector<Mode> kTwoMatches = {{640, 480}, {800, 600}, {1280, 1024}, {1024, 768}, {1920, 1080}, {1024, 768}};

class GraphicsModeTest : public GuardsTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(GraphicsModeTest, FirstQueryableModeOf1024x768IsSet) {
  const ModeCase &C = GetParam();
  host::GraphicsOutputDouble Gop(C.Modes, C.Current);
  for (uint32_t M : C.FailingQueries) Gop.FailQueryMode(M, EFI_DEVICE_ERROR);
  Gop.Install(Firmware);

  SelectGraphicsMode1024x768();

  EXPECT_EQ(Gop.SetModeCalls(), C.ExpectedSetModes);
  EXPECT_EQ(Gop.CurrentMode(), C.ExpectedSetModes.empty() ? C.Current : C.ExpectedSetModes.back());
  std::vector<uint32_t> Queried;
  for (const auto &Q : Gop.QueryCalls()) {
    Queried.push_back(Q.ModeNumber);
    if (Q.Info == nullptr) continue;
    auto Block = Firmware.BlockAt(Q.Info);
    ASSERT_TRUE(Block.has_value());
    EXPECT_TRUE(Block->Freed) << "mode information of mode " << Q.ModeNumber << " not freed";
  }
  EXPECT_EQ(Queried, C.ExpectedQueries);
}

INSTANTIATE_TEST_SUITE_P(
    Consoles, GraphicsModeTest,
    ::testing::Values(ModeCase{"FirstOfTwoMatches", kTwoMatches, 0, {}, {3}, {0, 1, 2, 3}},
                      ModeCase{"AlreadyCurrentIsSetAgain", kTwoMatches, 3, {}, {3}, {0, 1, 2, 3}},
                      ModeCase{"FailedQueriesAreSkipped", kTwoMatches, 0, {0, 3}, {5}, {0, 1, 2, 3, 4, 5}},
                      ModeCase{"NoMatchKeepsTheMode", {{640, 480}, {1024, 600}, {768, 1024}}, 1, {}, {}, {0, 1, 2}},
                      ModeCase{"OnlyMatchFailsToAnswer", {{800, 600}, {1024, 768}}, 0, {1}, {}, {0, 1}},
                      ModeCase{"NoModes", {}, 0, {}, {}, {}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

using GraphicsConsoleTest = GuardsTest;

TEST_F(GraphicsConsoleTest, OnlyTheConsoleOutputHandleIsUsed) {
  SelectGraphicsMode1024x768();  // no Graphics Output anywhere

  host::GraphicsOutputDouble Elsewhere({{1024, 768}});
  Elsewhere.Install(Firmware, Firmware.InstallProtocol(EFI_DEVICE_PATH_PROTOCOL_GUID, nullptr));
  SelectGraphicsMode1024x768();
  EXPECT_TRUE(Elsewhere.QueryCalls().empty());
  EXPECT_TRUE(Elsewhere.SetModeCalls().empty());
}

TEST_F(GraphicsConsoleTest, RefusedSetModeIsIgnored) {
  host::GraphicsOutputDouble Gop({{640, 480}, {1024, 768}, {1024, 768}});
  Gop.FailSetMode(EFI_DEVICE_ERROR);
  Gop.Install(Firmware);
  SelectGraphicsMode1024x768();
  EXPECT_EQ(Gop.SetModeCalls(), std::vector<uint32_t>{1});
  EXPECT_EQ(Gop.CurrentMode(), 0u);
}

TEST_F(GraphicsConsoleTest, ExhaustedPoolInQueryModeSkipsTheMode) {
  host::GraphicsOutputDouble Gop({{1024, 768}, {1024, 768}});
  Gop.Install(Firmware);
  Firmware.FailNthAllocation(1);
  SelectGraphicsMode1024x768();
  EXPECT_EQ(Gop.SetModeCalls(), std::vector<uint32_t>{1});
}

}  // namespace

#include <functional>

#include "GuardsFixture.h"
#include "auth/base/ApplicationLaunch.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The volume path without its end node, then the application's file node.
Bytes ExpectedFullPath(const uint8_t *Volume, size_t VolumeSize) {
  Bytes P(Volume, Volume + VolumeSize - 4);
  const Bytes FileNode = {0x04, 0x06, 0x14, 0x00, 0x6B, 0x62, 0xD0, 0x96, 0xD5, 0x71, 0x01, 0x40,
                          0xAC, 0x71, 0xE0, 0x5B, 0x10, 0x3B, 0xD4, 0x5D, 0x7F, 0xFF, 0x04, 0x00};
  P.insert(P.end(), FileNode.begin(), FileNode.end());
  return P;
}

class LaunchTest : public GuardsTest {
 public:
  // Open to the failure table's arrangements.
  using GuardsTest::Boot;
  using GuardsTest::Firmware;

  void SetUp() override {
    GuardsTest::SetUp();
    Firmware.OnLoadImage([this](BOOLEAN, EFI_HANDLE Parent, EFI_DEVICE_PATH_PROTOCOL *Path, VOID *, UINTN, EFI_HANDLE *Image) {
      LoadedPath = Path;
      if (LoadAnswer != EFI_SUCCESS) return LoadAnswer;
      *Image = Application = MakeImage(Parent);
      return EFI_SUCCESS;
    });
    Firmware.OnStartImage([this](EFI_HANDLE Image, UINTN *ExitDataSize, CHAR16 **ExitData) {
      // What the running application can still see.
      auto Path = Firmware.BlockAt(LoadedPath);
      PathLiveWhileRunning = Path && !Path->Freed;
      EFI_LOADED_IMAGE_PROTOCOL *Loaded = Firmware.LoadedImage(Image);
      OptionBlock = Loaded->LoadOptions;
      if (OptionBlock != nullptr) {
        auto Option = Firmware.BlockAt(OptionBlock);
        OptionLiveWhileRunning = Option && !Option->Freed;
        OptionBlockSize = Option ? Option->Size : 0;
      }
      ExitDataWanted = ExitDataSize != nullptr || ExitData != nullptr;
      return StartAnswer;
    });
  }

  // LoadImage hands out a handle carrying a Loaded Image protocol, unless a
  // test replaces this.
  std::function<EFI_HANDLE(EFI_HANDLE Parent)> MakeImage = [this](EFI_HANDLE Parent) {
    return Firmware.CreateImageHandle(Parent, VolumeHandle, nullptr);
  };
  EFI_STATUS LoadAnswer = EFI_SUCCESS;
  EFI_STATUS StartAnswer = EFI_SUCCESS;
  EFI_HANDLE Application = nullptr;
  const void *LoadedPath = nullptr;
  const void *OptionBlock = nullptr;
  size_t OptionBlockSize = 0;
  bool PathLiveWhileRunning = false;
  bool OptionLiveWhileRunning = false;
  bool ExitDataWanted = false;
};

TEST_F(LaunchTest, ApplicationFromTheDriversVolumeGetsTheOneByteOption) {
  const CHAR8 Option = '1';
  StartAnswer = EFI_WARN_STALE_DATA;
  EXPECT_EQ(LaunchFirmwareApplication(&Option), EFI_WARN_STALE_DATA);

  auto Loads = Firmware.LoadImageCalls();
  ASSERT_EQ(Loads.size(), 1u);
  EXPECT_EQ(Loads[0].BootPolicy, TRUE);
  EXPECT_EQ(Loads[0].Parent, ImageHandle);
  EXPECT_EQ(Loads[0].DevicePath, ExpectedFullPath(kVolumePath, sizeof(kVolumePath)));
  EXPECT_TRUE(Loads[0].Source.empty());

  auto Starts = Firmware.StartImageCalls();
  ASSERT_EQ(Starts.size(), 1u);
  EXPECT_EQ(Starts[0].Image, Application);
  EXPECT_EQ(Starts[0].LoadOptionsSize, 1u);
  EXPECT_EQ(Starts[0].LoadOptions, Bytes{0x31});
  EXPECT_EQ(OptionBlockSize, 1u);
  EXPECT_FALSE(ExitDataWanted);

  // Both blocks live while the application ran, freed once it returned.
  EXPECT_TRUE(PathLiveWhileRunning);
  EXPECT_TRUE(OptionLiveWhileRunning);
  EXPECT_TRUE(Firmware.BlockAt(LoadedPath)->Freed);
  EXPECT_TRUE(Firmware.BlockAt(OptionBlock)->Freed);
}

TEST_F(LaunchTest, NullOptionStartsWithoutLoadOptions) {
  EXPECT_EQ(LaunchFirmwareApplication(nullptr), EFI_SUCCESS);
  auto Starts = Firmware.StartImageCalls();
  ASSERT_EQ(Starts.size(), 1u);
  EXPECT_TRUE(Starts[0].LoadOptionsNull);
  EXPECT_EQ(Starts[0].LoadOptionsSize, 0u);
  EXPECT_TRUE(PathLiveWhileRunning);
  EXPECT_TRUE(Firmware.BlockAt(LoadedPath)->Freed);
}

TEST_F(LaunchTest, VolumeWithoutADevicePathGivesTheFileNodeAlone) {
  Firmware.UninstallProtocol(VolumeHandle, EFI_DEVICE_PATH_PROTOCOL_GUID);
  EXPECT_EQ(LaunchFirmwareApplication(nullptr), EFI_SUCCESS);
  const uint8_t EndOnly[] = {0x7F, 0xFF, 0x04, 0x00};
  EXPECT_EQ(Firmware.LoadImageCalls().at(0).DevicePath, ExpectedFullPath(EndOnly, sizeof(EndOnly)));
}

struct FailureCase {
  const char *Name;
  std::function<void(LaunchTest &)> Arrange;
  EFI_STATUS Expected;
  size_t Loads;
};
void PrintTo(const FailureCase &C, std::ostream *Out) { *Out << C.Name; }

class LaunchFailures : public LaunchTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LaunchFailures, FailureIsReturnedWithNothingStartedOrLeaked) {
  GetParam().Arrange(*this);
  const CHAR8 Option = '1';
  EXPECT_EQ(LaunchFirmwareApplication(&Option), GetParam().Expected);
  EXPECT_EQ(Firmware.LoadImageCalls().size(), GetParam().Loads);
  EXPECT_TRUE(Firmware.StartImageCalls().empty());
  // TearDown checks that no block is left.
}

INSTANTIATE_TEST_SUITE_P(
    Steps, LaunchFailures,
    ::testing::Values(
        FailureCase{"NoApplicationFile", [](LaunchTest &T) { T.LoadAnswer = EFI_NOT_FOUND; }, EFI_NOT_FOUND, 1},
        FailureCase{"LoadRefused", [](LaunchTest &T) { T.LoadAnswer = EFI_SECURITY_VIOLATION; }, EFI_SECURITY_VIOLATION, 1},
        FailureCase{"OwnImageHasNoLoadedImage",
                    [](LaunchTest &T) { T.Boot(T.Firmware.InstallProtocol(EFI_DEVICE_PATH_PROTOCOL_GUID, nullptr)); },
                    EFI_UNSUPPORTED, 0},
        FailureCase{"NewImageHasNoLoadedImage",
                    [](LaunchTest &T) {
                      T.MakeImage = [&T](EFI_HANDLE) { return T.Firmware.InstallProtocol(EFI_DEVICE_PATH_PROTOCOL_GUID, nullptr); };
                    },
                    EFI_UNSUPPORTED, 1},
        FailureCase{"OptionCopyFails",
                    [](LaunchTest &T) { T.Firmware.FailAllocationsWhere([](size_t Size, uint64_t) { return Size == 1; }); },
                    EFI_OUT_OF_RESOURCES, 1},
        FailureCase{"PathCannotBeBuilt", [](LaunchTest &T) { T.Firmware.FailNthAllocation(1); }, EFI_OUT_OF_RESOURCES, 0}),
    [](const auto &Info) { return std::string(Info.param.Name); });

}  // namespace

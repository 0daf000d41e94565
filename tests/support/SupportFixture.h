// A booted support library in a fresh host firmware, with the pool checked
// for leaks and misuse after every test.
#pragma once

#include <gtest/gtest.h>

#include "platform/host/HostFirmware.h"
#include "support/Globals.h"

inline constexpr EFI_GUID kTestPackageListGuid = {0x14702E6F, 0x73FB, 0x46D5, {0xBF, 0x5B, 0xF0, 0xAD, 0x78, 0x1A, 0x17, 0xB7}};

class SupportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ImageHandle = Firmware.InstallProtocol(EFI_LOADED_IMAGE_PROTOCOL_GUID, nullptr);
    InitializeSupportLibrary(ImageHandle, Firmware.SystemTable(), &kTestPackageListGuid);
    Mark = Firmware.PoolMark();
  }
  void TearDown() override {
    EXPECT_TRUE(Firmware.Errors().empty()) << Firmware.Errors().front();
  }
  // Blocks allocated during the test that are still live.
  std::vector<host::PoolBlock> Leaks() const { return Firmware.LiveBlocksSince(Mark); }

  host::HostFirmware Firmware;
  EFI_HANDLE ImageHandle = nullptr;
  uint64_t Mark = 0;
};

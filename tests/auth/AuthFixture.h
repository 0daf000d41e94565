// PasswordPromptDxe booted in a fresh host firmware the way the dispatcher
// starts it, so its string package is registered; every test is checked for
// firmware misuse afterwards. Doubles a test installs are declared after the
// firmware so they go first.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/service/ServiceOperations.h"
#include "platform/host/HostFirmware.h"

class AuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BeforeStart();
    ASSERT_EQ(Firmware.StartImage(PasswordPromptDxeEntry, &ImageHandle), EFI_SUCCESS);
    Mark = Firmware.PoolMark();
  }
  void TearDown() override { EXPECT_THAT(Firmware.Errors(), ::testing::IsEmpty()); }

  // Runs before the driver is started (to break its start-up, say).
  virtual void BeforeStart() {}
  // Blocks allocated since the driver was started that are still live.
  std::vector<host::PoolBlock> Leaks() const { return Firmware.LiveBlocksSince(Mark); }
  // Restarts the leak window (after the test's own set-up allocations).
  void MarkPool() { Mark = Firmware.PoolMark(); }

  static std::u16string Text(const CHAR16 *Value) { return Value == nullptr ? std::u16string() : std::u16string(Value); }

  host::HostFirmware Firmware;
  EFI_HANDLE ImageHandle = nullptr;
  uint64_t Mark = 0;
};

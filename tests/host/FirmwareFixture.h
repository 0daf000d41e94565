// Fixture of the simulation's own tests: one firmware per test, and a test
// fails if the firmware saw misuse it did not expect.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/host/HostFirmware.h"

namespace host {

class FirmwareTest : public testing::Test {
 protected:
  void TearDown() override { EXPECT_THAT(F.Errors(), testing::IsEmpty()); }

  HostFirmware F;
  EFI_BOOT_SERVICES *BS = F.BootServices();
  EFI_RUNTIME_SERVICES *RT = F.RuntimeServices();
};

}  // namespace host

// The product image's settings reader (NoScenarioSettings.cpp): no line of
// its flash region can leave out or break a component.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/qemu/reference/Config.h"

namespace {

std::unique_ptr<ReferenceConfig> Parse(const std::string &Text) {
  auto Config = std::make_unique<ReferenceConfig>();
  ConfigDefaults(Config.get());
  ConfigParse(Config.get(), Text.data(), Text.size(), nullptr);
  return Config;
}

// Every setting of the test scenarios, as the test image would take it.
constexpr const char *kFaultLines[] = {
    "platform omit PasswordStore DialogService Pcd",
    "platform omit LockOutService,KeyboardService",
    "platform dialog fail",
    "platform messagebox fail",
    "platform accounts fail",
    "platform language fail",
    "platform keyboard fail=get,set,user,system",
    "platform layouts fail=all",
    "platform fingerprint fail-after-choices=0",
};

TEST(ProductConfig, FaultLinesChangeNothing) {
  auto Defaults = Parse("");
  for (const char *Line : kFaultLines) {
    SCOPED_TRACE(Line);
    auto C = Parse(std::string(Line) + "\n");
    const ScenarioFaults None{};
    EXPECT_EQ(std::memcmp(&C->Faults, &None, sizeof(None)), 0);
    // Nothing else moves either: only the line counters differ.
    C->Lines = Defaults->Lines;
    C->BadLines = Defaults->BadLines;
    EXPECT_EQ(std::memcmp(C.get(), Defaults.get(), sizeof(ReferenceConfig)), 0);
  }
}

TEST(ProductConfig, PlatformSettingsAroundFaultLinesStillApply) {
  auto C = Parse(
      "platform omit PasswordStore\n"
      "platform keyboard system=de\n"
      "platform dialog fail\n"
      "platform accounts users=TRUE\n"
      "platform layouts fail=user\n"
      "platform layouts user=us\n");
  EXPECT_EQ(C->Faults.Omit, 0u);
  EXPECT_FALSE(C->Faults.DialogFails);
  EXPECT_FALSE(C->Faults.FailUserLayouts);
  EXPECT_EQ(C->SystemLayout, 1u);
  EXPECT_TRUE(C->UsersEnabled);
  EXPECT_EQ(C->UserLayoutCount, 1u);
}

}  // namespace

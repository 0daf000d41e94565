// The support library and the prompt's platform routines started in a fresh
// host firmware as PasswordPromptDxe's image: a real Loaded Image whose
// DeviceHandle is a firmware-volume handle with a device path, and an SMBIOS
// table present at start-up. The doubles of the outside components exist for
// every test and are installed by the tests that want them. TearDown fails a
// test that misused the firmware or left a pool block behind (the
// audio-alert setting the prompt caches keep for the driver's life aside).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/base/PromptCaches.h"
#include "contracts/PasswordPromptProtocol.h"
#include "platform/host/HostFirmware.h"
#include "platform/host/doubles/PcdDouble.h"
#include "platform/host/doubles/PromptServiceDoubles.h"
#include "platform/host/doubles/SmbiosDouble.h"
#include "support/Globals.h"

// Records the names of the variables the drivers ask for, then forwards to the
// firmware's GetVariable.
class VariableReadSpy {
 public:
  explicit VariableReadSpy(EFI_RUNTIME_SERVICES *Runtime) : Runtime_(Runtime), Original_(Runtime->GetVariable) {
    Live() = this;
    Runtime->GetVariable = Spy;
  }
  ~VariableReadSpy() {
    Runtime_->GetVariable = Original_;
    Live() = nullptr;
  }
  // GetVariable calls for Name so far (a read is a size query and a fetch).
  size_t CallsFor(const std::u16string &Name) const {
    size_t Count = 0;
    for (const auto &N : Names_) Count += N == Name;
    return Count;
  }

 private:
  static VariableReadSpy *&Live() {
    static VariableReadSpy *Instance = nullptr;
    return Instance;
  }
  static EFI_STATUS EFIAPI Spy(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *Size, VOID *Data) {
    Live()->Names_.emplace_back(Name != nullptr ? Name : u"");
    return Live()->Original_(Name, Guid, Attributes, Size, Data);
  }
  EFI_RUNTIME_SERVICES *Runtime_;
  decltype(EFI_RUNTIME_SERVICES::GetVariable) Original_;
  std::vector<std::u16string> Names_;
};

class GuardsTest : public ::testing::Test {
 protected:
  // Hardware node, firmware-volume node, end: where the driver was loaded from.
  static constexpr uint8_t kVolumePath[] = {
      0x01, 0x01, 0x06, 0x00, 0x00, 0x1F,                                                        // PCI 1F.0
      0x04, 0x07, 0x14, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,                    // FV node
      0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01,
      0x7F, 0xFF, 0x04, 0x00};

  void SetUp() override {
    VolumeHandle = Firmware.InstallProtocol(EFI_DEVICE_PATH_PROTOCOL_GUID, const_cast<uint8_t *>(kVolumePath));
    ImageHandle = Firmware.CreateImageHandle(nullptr, VolumeHandle, nullptr);
    Smbios.Install(Firmware);
    Boot();
  }
  void TearDown() override {
    EXPECT_TRUE(Firmware.Errors().empty()) << Firmware.Errors().front();
    for (const host::PoolBlock &Block : Firmware.LiveBlocksSince(Mark)) {
      if (Block.Address == gPromptCaches.AudioAlertSetting) continue;
      ADD_FAILURE() << "pool block " << Block.Serial << " of " << Block.Size << " bytes left live";
    }
  }
  // Runs the library's start-up as the image entry does (again, for tests
  // that change what is present at start-up); caches start empty.
  void Boot(EFI_HANDLE Image = nullptr) {
    InitializeSupportLibrary(Image != nullptr ? Image : ImageHandle, Firmware.SystemTable(), &CALLER_ID_GUID);
    InitializePromptCaches();
    Mark = Firmware.PoolMark();
  }
  size_t LiveBlocks() const { return Firmware.LiveBlocksSince(Mark).size(); }

  host::HostFirmware Firmware;
  host::SmbiosDouble Smbios;
  host::PcdDouble Pcd;
  host::PromptPolicyDouble Policy;
  host::PromptNotifyDouble Notify;
  host::AudioAlertDouble Alerts;
  EFI_HANDLE VolumeHandle = nullptr;
  EFI_HANDLE ImageHandle = nullptr;
  uint64_t Mark = 0;
};

#include "GuardsFixture.h"
#include "auth/base/LanWake.h"

namespace {

using LanWakeTest = GuardsTest;

// A System Information record whose formatted area is Length bytes, with the
// Wake-up Type at offset 24 when it reaches that far.
std::vector<uint8_t> SystemRecord(uint8_t Length, uint8_t WakeUpType) {
  std::vector<uint8_t> Body(Length - 4, 0);
  for (size_t I = 0; I < 4 && I < Body.size(); ++I) Body[I] = static_cast<uint8_t>(I + 1);  // string numbers
  if (Length > 24) Body[24 - 4] = WakeUpType;
  return host::SmbiosDouble::Build(1, Body, {"Maker", "Model", "1.0", "SN"});
}

struct WakeCase {
  const char *Name;
  uint8_t Length;
  uint8_t WakeUpType;
  BOOLEAN Expected;
};
void PrintTo(const WakeCase &C, std::ostream *Out) { *Out << C.Name; }

class LanWakeTypeTest : public LanWakeTest, public ::testing::WithParamInterface<WakeCase> {};

TEST_P(LanWakeTypeTest, OnlyLanRemoteCounts) {
  Smbios.Put(SystemRecord(GetParam().Length, GetParam().WakeUpType));
  EXPECT_EQ(IsLanRemoteWake(), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(WakeUpTypes, LanWakeTypeTest,
                         ::testing::Values(WakeCase{"LanRemote", 27, 0x05, TRUE}, WakeCase{"PowerSwitch", 27, 0x06, FALSE},
                                           WakeCase{"ModemRing", 27, 0x04, FALSE}, WakeCase{"Unknown", 27, 0x02, FALSE},
                                           WakeCase{"ShortestWithWakeUpType", 25, 0x05, TRUE}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(LanWakeTest, RecordTooShortForTheWakeUpTypeIsNoLanWake) {
  // Each holds 05h at offset 24, inside its string set: an old 8-byte record,
  // and one whose formatted area ends right before the Wake-up Type.
  const std::vector<uint8_t> Records[] = {
      host::SmbiosDouble::Build(1, {1, 0, 0, 0}, {std::string("ABCDEFGHIJKLMNOP\x05Q")}),
      host::SmbiosDouble::Build(1, std::vector<uint8_t>(20, 0), {std::string(8, '\x05')}),
  };
  for (const auto &Bytes : Records) {
    ASSERT_EQ(Bytes[24], 0x05);
    EFI_SMBIOS_HANDLE Handle = Smbios.Put(Bytes);
    Boot();
    EXPECT_EQ(IsLanRemoteWake(), FALSE) << "record of Length " << int(Bytes[1]);
    ASSERT_EQ(Smbios.Protocol()->Remove(Smbios.Protocol(), Handle), EFI_SUCCESS);
  }
}

TEST_F(LanWakeTest, TheTypeOneRecordIsFoundAmongOthersAndItsByteReadEachCall) {
  Smbios.Put(host::SmbiosDouble::Build(0, std::vector<uint8_t>(20, 0x05)));
  EFI_SMBIOS_HANDLE System = Smbios.Put(SystemRecord(27, 0x06));
  Smbios.Put(host::SmbiosDouble::Build(2, std::vector<uint8_t>(24, 0x05)));
  EXPECT_EQ(IsLanRemoteWake(), FALSE);
  uint64_t Lookups = Smbios.GetNextCount();
  EXPECT_EQ(Lookups, 1u);
  EXPECT_EQ(gPromptCaches.SystemRecord, reinterpret_cast<const EFI_SMBIOS_TABLE_HEADER *>(Smbios.Find(System)->Bytes.data()));

  // The record in the table changes; the address is kept, the byte re-read.
  const_cast<uint8_t *>(Smbios.Find(System)->Bytes.data())[24] = 0x05;
  EXPECT_EQ(IsLanRemoteWake(), TRUE);
  EXPECT_EQ(Smbios.GetNextCount(), Lookups);
}

TEST_F(LanWakeTest, MissingRecordIsLookedForAgain) {
  EXPECT_EQ(IsLanRemoteWake(), FALSE);
  EXPECT_EQ(IsLanRemoteWake(), FALSE);
  EXPECT_EQ(Smbios.GetNextCount(), 2u);
  EXPECT_EQ(gPromptCaches.SystemRecord, nullptr);
  Smbios.Put(SystemRecord(27, 0x05));
  EXPECT_EQ(IsLanRemoteWake(), TRUE);
}

TEST_F(LanWakeTest, FailingTableOrNoProtocolIsNoLanWake) {
  Smbios.Put(SystemRecord(27, 0x05));
  Smbios.FailGetNext(EFI_DEVICE_ERROR);
  EXPECT_EQ(IsLanRemoteWake(), FALSE);
  EXPECT_EQ(gPromptCaches.SystemRecord, nullptr);
  Smbios.FailGetNext(EFI_SUCCESS);
  EXPECT_EQ(IsLanRemoteWake(), TRUE);

  // The protocol is the one located at start-up; absent then, it is not
  // looked for later.
  Firmware.UninstallProtocol(Firmware.HandlesWith(EFI_SMBIOS_PROTOCOL_GUID).front(), EFI_SMBIOS_PROTOCOL_GUID);
  Boot();
  ASSERT_EQ(gSmbios, nullptr);
  EXPECT_EQ(IsLanRemoteWake(), FALSE);
}

}  // namespace

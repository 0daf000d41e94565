// The simulated machine SmbiosMiscDxe boots in: the host firmware with the
// SMBIOS protocol, the platform PCDs and the three maker components, the
// maker variables and an identity block, as a World describes them. Free of
// the test framework, so the fuzz target and the entry-cost program boot the
// same machine as the tests.
#pragma once

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contracts/BuildIdVariable.h"
#include "contracts/FactoryConfigVariable.h"
#include "contracts/MudVariable.h"
#include "contracts/PcdTokens.h"
#include "contracts/TagsVariable.h"
#include "platform/host/HostFirmware.h"
#include "platform/host/doubles/LanguageIndexServiceDouble.h"
#include "platform/host/doubles/PcdDouble.h"
#include "platform/host/doubles/PlatformUtilityServiceDouble.h"
#include "platform/host/doubles/SmbiosDouble.h"
#include "platform/host/doubles/TextItemServiceDouble.h"
#include "smbios/BiosRecord.h"
#include "smbios/DriverState.h"
#include "smbios/IdentityBlock.h"
#include "smbios/StringProviders.h"
#include "tools/smbios/SmbiosConformance.h"
#include "tools/smbios/SmbiosDump.h"

extern "C" EFI_STATUS EFIAPI SmbiosMiscDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

namespace smbios_test {

using Bytes = std::vector<uint8_t>;

// UTF-16 text as little-endian bytes, without terminator.
inline Bytes Utf16Bytes(const std::u16string &Text) {
  Bytes Out;
  for (char16_t C : Text) {
    Out.push_back(uint8_t(C & 0xFF));
    Out.push_back(uint8_t(C >> 8));
  }
  return Out;
}

// Brell_MUD contents, field by field.
struct Mud {
  Bytes Data = Bytes(sizeof(MudRecord), 0);

  // Writes Text into the field at Offset (characters, no terminator added;
  // the zeroed buffer ends a shorter text).
  Mud &Put(size_t Offset, const std::u16string &Text) {
    Bytes Raw = Utf16Bytes(Text);
    std::memcpy(&Data[Offset], Raw.data(), Raw.size());
    return *this;
  }
  Mud &Serial(const std::u16string &T) { return Put(OFFSET_OF(MudRecord, SystemSerialNumber), T); }
  Mud &Sku(const std::u16string &T) { return Put(OFFSET_OF(MudRecord, SkuNumber), T); }
  Mud &Family(const std::u16string &T) { return Put(OFFSET_OF(MudRecord, Family), T); }
  Mud &BoardSerial(const std::u16string &T) { return Put(OFFSET_OF(MudRecord, BaseboardSerialNumber), T); }
  Mud &Product(const std::u16string &T) { return Put(OFFSET_OF(MudRecord, ProductName), T); }
  Mud &Uuid(const std::array<uint8_t, 16> &U) {
    std::memcpy(&Data[OFFSET_OF(MudRecord, SystemUuid)], U.data(), 16);
    return *this;
  }
  std::array<uint8_t, 16> StoredUuid() const {
    std::array<uint8_t, 16> U;
    std::memcpy(U.data(), &Data[OFFSET_OF(MudRecord, SystemUuid)], 16);
    return U;
  }
};

inline constexpr std::array<uint8_t, 16> kUnsetUuid = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr std::array<uint8_t, 16> kStoredUuid = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                         0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

// The fields of the identity block that the driver reads.
struct Identity {
  std::string Prefix = "ABC";
  uint32_t Year = 987;
  uint16_t Month = 1, Day = 9;
  uint16_t Version0 = 2, Version1 = 3, Version2 = 7, Version3 = 1;

  void WriteTo(std::array<uint8_t, kIdentityBlockBytesRead> &Block) const {
    Block.fill(0xA5);  // whatever the image holds around the fields
    uint8_t *F = Block.data() + kIdentityFieldsOffset;
    std::memset(F, 0, 16);
    std::memcpy(F, Prefix.data(), Prefix.size());
    std::memcpy(F + 0x10, &Year, 4);
    std::memcpy(F + 0x14, &Month, 2);
    std::memcpy(F + 0x16, &Day, 2);
    std::memcpy(F + 0x18, &Version0, 2);
    std::memcpy(F + 0x1A, &Version1, 2);
    std::memcpy(F + 0x1C, &Version2, 2);
    std::memcpy(F + 0x1E, &Version3, 2);
  }
};

// What the machine offers the driver at a boot.
struct World {
  std::optional<Bytes> Mud;            // Brell_MUD; nullopt: no variable
  std::optional<Bytes> Tags;           // Brell_TAGS
  std::optional<Bytes> FactoryConfig;  // raw variable bytes
  std::optional<Bytes> BuildId;
  uint16_t BoardId = 0x0BEE;           // PCD 58
  bool Smbios = true, Pcd = true, TextItems = true, Languages = true, Utility = true;
  uint8_t LanguageIndex = 4;
  EFI_STATUS LanguageStatus = EFI_SUCCESS;
};

inline Bytes TagsWithAssetTag(const std::u16string &Tag) {
  Bytes Data(sizeof(TagsRecord), 0);
  Bytes Raw = Utf16Bytes(Tag);
  std::memcpy(Data.data(), Raw.data(), Raw.size());
  return Data;
}

// The machine a default test boots: every source present and filled.
inline World FullWorld() {
  World W;
  W.Mud = smbios_test::Mud()
              .Serial(u"SN0001")
              .Sku(u"SKU-7")
              .Family(u"Book")
              .BoardSerial(u"MB0001")
              .Product(u"Brell Book 14")
              .Uuid(kStoredUuid)
              .Data;
  W.Tags = TagsWithAssetTag(u"ASSET-42");
  W.FactoryConfig = Utf16Bytes(u"ABC");
  W.BuildId = Utf16Bytes(u"123");
  return W;
}

// One boot's machine: the firmware and the doubles in it.
struct Machine {
  explicit Machine(const World &W) {
    if (W.Smbios) Smbios.Install(Firmware);
    Pcd.Define16(nullptr, kPcdBoardId, W.BoardId);
    Pcd.DefinePtr(nullptr, kPcdVersionText, {}, 10);
    Pcd.DefinePtr(nullptr, kPcdVendorName, {}, 64);
    Pcd.Define16(nullptr, kPcdVersion3, 0);
    Pcd.Define16(nullptr, kPcdVersion0, 0);
    Pcd.Define32(nullptr, kPcdVersionNumber, 0);
    if (W.Pcd) Pcd.InstallPlatform(Firmware);
    if (W.TextItems) TextItems.Install(Firmware);
    Languages.Answer(W.LanguageIndex, W.LanguageStatus);
    if (W.Languages) Languages.Install(Firmware);
    if (W.Utility) Utility.Install(Firmware);
    if (W.Mud) Firmware.PutVariable(kMudVariable.Name, *kMudVariable.Vendor, *W.Mud, kMudWriteAttributes);
    if (W.Tags) Firmware.PutVariable(kTagsVariable.Name, *kTagsVariable.Vendor, *W.Tags);
    if (W.FactoryConfig) Firmware.PutVariable(kFactoryConfigVariable.Name, *kFactoryConfigVariable.Vendor, *W.FactoryConfig);
    if (W.BuildId) Firmware.PutVariable(kBuildIdVariable.Name, *kBuildIdVariable.Vendor, *W.BuildId);
  }

  host::HostFirmware Firmware;
  host::SmbiosDouble Smbios;
  host::PcdDouble Pcd;
  host::TextItemServiceDouble TextItems;
  host::LanguageIndexServiceDouble Languages;
  host::PlatformUtilityServiceDouble Utility;
};

}  // namespace smbios_test

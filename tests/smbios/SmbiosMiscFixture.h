// SmbiosMiscDxe booted in a fresh simulated machine: the host firmware with
// the SMBIOS protocol, the platform PCDs and the three maker components, the
// maker variables and an identity block as a test sets them up. Every boot
// checks the SMBIOS table it leaves with the conformance checker and the pool
// for blocks the driver left behind; every test fails on firmware misuse.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
#include "support/VendorGuids.h"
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
    if (W.Mud) Firmware.PutVariable(kMudVariableName, FactoryVariableGuid, *W.Mud, kMudAttributes);
    if (W.Tags) Firmware.PutVariable(kTagsVariableName, SettingsVariableGuid, *W.Tags);
    if (W.FactoryConfig) Firmware.PutVariable(u"FactoryConfig", FactoryVariableGuid, *W.FactoryConfig);
    if (W.BuildId) Firmware.PutVariable(u"BuildId", FactoryVariableGuid, *W.BuildId);
  }

  static constexpr uint32_t kMudAttributes =
      EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

  host::HostFirmware Firmware;
  host::SmbiosDouble Smbios;
  host::PcdDouble Pcd;
  host::TextItemServiceDouble TextItems;
  host::LanguageIndexServiceDouble Languages;
  host::PlatformUtilityServiceDouble Utility;
};

class SmbiosMiscTest : public testing::Test {
 protected:
  void SetUp() override {
    Ident.WriteTo(IdentityBlock);
    SetHostIdentityBlock(IdentityBlock.data());
  }
  void TearDown() override {
    if (M) {
      EXPECT_THAT(M->Firmware.Errors(), testing::IsEmpty());
    }
    M.reset();
    SetHostIdentityBlock(nullptr);
  }

  // A new machine for W (the previous one is switched off first).
  Machine &PowerOn(const World &W) {
    if (M) {
      EXPECT_THAT(M->Firmware.Errors(), testing::IsEmpty());
    }
    M.reset();
    Ident.WriteTo(IdentityBlock);
    M = std::make_unique<Machine>(W);
    return *M;
  }

  // Runs the driver's entry in the machine as the dispatcher would, then
  // checks what every boot must leave: no pool blocks of the driver and a
  // conformant table.
  EFI_STATUS Boot() {
    const uint64_t Mark = M->Firmware.PoolMark();
    EFI_STATUS Status = M->Firmware.StartImage(SmbiosMiscDxeEntry, &ImageHandle);
    EXPECT_THAT(M->Firmware.LiveBlocksSince(Mark), testing::IsEmpty()) << "pool blocks left by the driver";
    ExpectConformant();
    return Status;
  }
  EFI_STATUS Boot(const World &W) {
    PowerOn(W);
    return Boot();
  }

  // The same machine switched off and on: variables survive, nothing else.
  EFI_STATUS Reboot(World W) {
    W.Mud = M->Firmware.Variable(kMudVariableName, FactoryVariableGuid);
    return Boot(W);
  }

  // The table the SMBIOS protocol holds, closed by an End-of-Table structure.
  Bytes Table() const {
    std::vector<Bytes> Structures;
    for (const auto &R : M->Smbios.Records()) Structures.push_back(R.Bytes);
    return smbios::BuildTable(Structures);
  }

  void ExpectConformant() const {
    const smbios::CheckResult Result = smbios::CheckTable(Table());
    EXPECT_TRUE(Result.Ok()) << Result.Report();
  }

  // The one record of Type in the table.
  host::SmbiosDouble::Record Record(uint8_t Type) const {
    auto Found = M->Smbios.RecordsOfType(Type);
    EXPECT_EQ(Found.size(), 1u) << "records of type " << int(Type);
    return Found.empty() ? host::SmbiosDouble::Record{} : Found.front();
  }
  std::vector<std::string> Strings(uint8_t Type) const { return Record(Type).Strings(); }
  // The string a record's field names.
  std::string FieldString(uint8_t Type, size_t Offset) const {
    auto R = Record(Type);
    return Offset < R.Bytes.size() ? R.String(R.Bytes[Offset]) : "";
  }
  uint8_t FieldByte(uint8_t Type, size_t Offset) const {
    auto R = Record(Type);
    return Offset < R.Bytes.size() ? R.Bytes[Offset] : 0xEE;
  }

  // Values the driver set for a platform PCD token, in order.
  std::vector<Bytes> PcdSets(UINTN Token) const {
    std::vector<Bytes> Out;
    for (const auto &Call : M->Pcd.SetsOf(nullptr, Token)) Out.push_back(Call.Value);
    return Out;
  }

  Identity Ident;
  std::array<uint8_t, kIdentityBlockBytesRead> IdentityBlock{};
  std::unique_ptr<Machine> M;
  EFI_HANDLE ImageHandle = nullptr;
};

}  // namespace smbios_test

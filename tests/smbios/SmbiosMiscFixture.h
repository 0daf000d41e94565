// SmbiosMiscDxe booted in a fresh simulated machine: the host firmware with
// the SMBIOS protocol, the platform PCDs and the three maker components, the
// maker variables and an identity block as a test sets them up. Every boot
// checks the SMBIOS table it leaves with the conformance checker and the pool
// for blocks the driver left behind; every test fails on firmware misuse.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "tests/smbios/SmbiosMachine.h"

namespace smbios_test {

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
    W.Mud = M->Firmware.Variable(kMudVariable.Name, FactoryVariableGuid);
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

// The machine's own SMBIOS records published beside SmbiosMiscDxe's: which
// structures of the machine's description go into the table, with which
// handles, and what a malformed description or a refusing protocol gives.
#include <gtest/gtest.h>

#include <vector>

#include "platform/host/HostFirmware.h"
#include "platform/host/doubles/SmbiosDouble.h"
#include "platform/qemu/reference/MachineRecords.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A structure with its own handle, as the machine describes it.
Bytes Structure(uint8_t Type, uint16_t Handle, const Bytes &Body = {}, const std::vector<std::string> &Strings = {}) {
  Bytes Out = host::SmbiosDouble::Build(Type, Body, Strings);
  Out[2] = static_cast<uint8_t>(Handle);
  Out[3] = static_cast<uint8_t>(Handle >> 8);
  return Out;
}

Bytes Join(const std::vector<Bytes> &Parts) {
  Bytes Out;
  for (const Bytes &Part : Parts) Out.insert(Out.end(), Part.begin(), Part.end());
  return Out;
}

// What QEMU describes for a q35 machine: our types among the machine's, a
// memory device that names its array by handle, two of them, the end.
const Bytes kBios = Structure(0, 0x0000, {1, 2, 0, 0xE8}, {"QEMU vendor", "1.0"});
const Bytes kSystem = Structure(1, 0x0100, Bytes(23, 0), {"QEMU"});
const Bytes kChassis = Structure(3, 0x0300, Bytes(17, 0), {"QEMU"});
const Bytes kCpu = Structure(4, 0x0400, Bytes(38, 0x11), {"CPU 0", "QEMU"});
const Bytes kArray = Structure(16, 0x1000, Bytes(19, 0x22));
const Bytes kDimm0 = Structure(17, 0x1100, {0x00, 0x10, 0xFE, 0xFF}, {"DIMM 0"});
const Bytes kDimm1 = Structure(17, 0x1101, {0x00, 0x10, 0xFE, 0xFF}, {"DIMM 1"});
const Bytes kMapped = Structure(19, 0x1300, Bytes(27, 0x33));
const Bytes kBoot = Structure(32, 0x2000, Bytes(7, 0));
const Bytes kEnd = Structure(127, 0x7F00);

class MachineRecordsTest : public testing::Test {
 protected:
  void SetUp() override { Smbios.Install(F); }
  void TearDown() override { EXPECT_TRUE(F.Errors().empty()); }

  MachineRecordsOutcome Publish(const Bytes &Tables) {
    MachineRecordsOutcome Out{};
    EXPECT_EQ(PublishMachineRecords(Smbios.Protocol(), kProducer, Tables.data(), Tables.size(), &Out), EFI_SUCCESS);
    return Out;
  }
  std::vector<Bytes> Stored() const {
    std::vector<Bytes> Out;
    for (const auto &Record : Smbios.Records()) Out.push_back(Record.Bytes);
    return Out;
  }

  host::HostFirmware F;
  host::SmbiosDouble Smbios;
  EFI_HANDLE const kProducer = reinterpret_cast<EFI_HANDLE>(0x5151);
};

TEST_F(MachineRecordsTest, PublishesTheMachineRecordsWithTheirHandlesAndLeavesOursOut) {
  const Bytes Trailing = {0xDE, 0xAD};  // behind the end structure: not read
  auto Out = Publish(Join({kBios, kSystem, kCpu, kArray, kDimm0, kDimm1, kChassis, kMapped, kBoot, kEnd, Trailing}));
  EXPECT_EQ(Stored(), (std::vector<Bytes>{kCpu, kArray, kDimm0, kDimm1, kMapped, kBoot}));
  for (const auto &Call : Smbios.AddCalls()) {
    EXPECT_EQ(Call.Producer, kProducer);
    EXPECT_EQ(Call.Assigned, Call.Requested);
  }
  EXPECT_EQ(Out.Published, 6u);
  EXPECT_EQ(Out.Owned, 3u);
  EXPECT_EQ(Out.Present + Out.Failed, 0u);
  EXPECT_FALSE(Out.Malformed);
}

// The firmware's own SMBIOS driver (or anyone else) described a type
// already: every structure of that type is left out, both memory devices
// included, so no type gets a second producer.
TEST_F(MachineRecordsTest, LeavesOutTypesAnotherProducerAlreadyDescribed) {
  Smbios.Put(Structure(4, 0x0400, Bytes(38, 0x44), {"their CPU"}));
  Smbios.Put(Structure(17, 0x1100, {0, 0x10, 0xFE, 0xFF}, {"their DIMM"}));
  auto Out = Publish(Join({kCpu, kArray, kDimm0, kDimm1, kMapped, kEnd}));
  EXPECT_EQ(Smbios.RecordsOfType(4).size(), 1u);
  EXPECT_EQ(Smbios.RecordsOfType(17).size(), 1u);
  EXPECT_EQ(Smbios.RecordsOfType(16).size(), 1u);
  EXPECT_EQ(Smbios.RecordsOfType(19).size(), 1u);
  EXPECT_EQ(Out.Published, 2u);
  EXPECT_EQ(Out.Present, 3u);
}

TEST_F(MachineRecordsTest, AMalformedStructureEndsTheDescriptionAfterWhatCameBefore) {
  struct Case {
    const char *What;
    Bytes Bad;
  } Cases[] = {
      {"length below a header", {4, 3, 0, 0, 0, 0}},
      {"formatted area past the end", {4, 40, 0, 0x05}},
      {"string set without its end", {4, 4, 0x00, 0x05, 'a', 'b', 0}},
      {"only a header's worth", {4, 4, 0x00, 0x05}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    host::SmbiosDouble Table;  // the protocol is handed over, not located
    MachineRecordsOutcome Out{};
    Bytes Tables = Join({kArray, C.Bad});  // at the end of the data: nothing behind it to run into
    ASSERT_EQ(PublishMachineRecords(Table.Protocol(), kProducer, Tables.data(), Tables.size(), &Out), EFI_SUCCESS);
    EXPECT_TRUE(Out.Malformed);
    EXPECT_EQ(Out.Published, 1u);
    ASSERT_EQ(Table.Records().size(), 1u);
    EXPECT_EQ(Table.Records()[0].Bytes, kArray);
  }
}

TEST_F(MachineRecordsTest, ARefusedRecordIsCountedAndTheOthersStillGoIn) {
  Smbios.FailAddWhere([](const EFI_SMBIOS_TABLE_HEADER &Record) {
    return Record.Type == 16 ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
  });
  auto Out = Publish(Join({kCpu, kArray, kDimm0, kEnd}));
  EXPECT_EQ(Stored(), (std::vector<Bytes>{kCpu, kDimm0}));
  EXPECT_EQ(Out.Failed, 1u);
  EXPECT_EQ(Out.Published, 2u);
}

TEST_F(MachineRecordsTest, RefusesMissingArguments) {
  MachineRecordsOutcome Out{};
  const uint8_t Some[] = {0};
  EXPECT_EQ(PublishMachineRecords(nullptr, kProducer, Some, 1, &Out), EFI_INVALID_PARAMETER);
  EXPECT_EQ(PublishMachineRecords(Smbios.Protocol(), kProducer, nullptr, 1, &Out), EFI_INVALID_PARAMETER);
  EXPECT_EQ(PublishMachineRecords(Smbios.Protocol(), kProducer, Some, 1, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(PublishMachineRecords(Smbios.Protocol(), kProducer, nullptr, 0, &Out), EFI_SUCCESS);
  EXPECT_TRUE(Smbios.Records().empty());
}

TEST(SmbiosStructureSize, CountsTheStringSetThroughItsDoubleZero) {
  EXPECT_EQ(SmbiosStructureSize(kBoot.data(), kBoot.size()), kBoot.size());       // no strings: two zeros
  EXPECT_EQ(SmbiosStructureSize(kCpu.data(), kCpu.size()), kCpu.size());  // two strings
  Bytes Two = Join({kCpu, kArray});
  EXPECT_EQ(SmbiosStructureSize(Two.data(), Two.size()), kCpu.size());
  EXPECT_EQ(SmbiosStructureSize(kCpu.data(), kCpu.size() - 1), 0u);
  EXPECT_EQ(SmbiosStructureSize(nullptr, 8), 0u);
}

}  // namespace

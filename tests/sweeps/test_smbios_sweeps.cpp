// SmbiosMiscDxe's entry under failing allocations and failing outside
// components. The full machine boots once cleanly to count the allocations
// the entry makes; then once for every allocation with it failing once, and
// with it and every later one failing; then once for every outside call the
// host doubles can fail. Every boot must still install the marker, leave no
// pool block behind, and leave a table whose records are all well formed
// (Boot() checks both); every record offered but the one made to fail is
// accepted.
#include <cstdio>

#include "tests/smbios/SmbiosMiscFixture.h"

namespace smbios_test {
namespace {

using testing::IsEmpty;

class SmbiosSweepTest : public SmbiosMiscTest {
 protected:
  // The Add calls the SMBIOS protocol refused, by record type.
  std::vector<int> RefusedTypes() const {
    std::vector<int> Out;
    for (const auto &Add : M->Smbios.AddCalls())
      if (Add.Status != EFI_SUCCESS) Out.push_back(Add.Bytes.empty() ? -1 : Add.Bytes[0]);
    return Out;
  }
};

TEST_F(SmbiosSweepTest, EveryAllocationFailingOnceAndFromThereOn) {
  World W = FullWorld();
  W.Mud = smbios_test::Mud().Serial(u"SN0001").Product(u"Brell Book 14").Uuid(kUnsetUuid).Data;
  PowerOn(W);
  const uint64_t Before = M->Firmware.AllocationCount();
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  const uint64_t Allocations = M->Firmware.AllocationCount() - Before;
  ASSERT_GT(Allocations, 10u);
  std::printf("sweep SmbiosMiscDxe entry: %llu allocations x 2 modes\n", static_cast<unsigned long long>(Allocations));
  for (const bool Forever : {false, true}) {
    for (uint64_t Nth = 1; Nth <= Allocations; ++Nth) {
      SCOPED_TRACE(std::string(Forever ? "every allocation from " : "allocation ") + std::to_string(Nth) + " failing");
      PowerOn(W);
      if (Forever) {
        const uint64_t First = M->Firmware.AllocationCount() + Nth;
        M->Firmware.FailAllocationsWhere([First](size_t, uint64_t Index) { return Index >= First; });
      } else {
        M->Firmware.FailNthAllocation(Nth);
      }
      EXPECT_EQ(Boot(), EFI_SUCCESS);
      M->Firmware.FailAllocationsWhere({});
      EXPECT_THAT(RefusedTypes(), IsEmpty());
      if (HasFailure()) return;
    }
  }
}

TEST_F(SmbiosSweepTest, EachOutsideCallFailingOnce) {
  struct Fault {
    std::string Name;
    std::function<void(World &)> BeforeBoot;  // changes the world
    std::function<void(Machine &)> Break;     // breaks a component of the machine
    std::vector<int> Refused;                 // the Add calls refused by design
  };
  std::vector<Fault> Faults;
  for (const uint8_t Type : {0, 1, 2, 3, 11, 13}) {
    Faults.push_back({"SMBIOS Add of type " + std::to_string(Type), nullptr,
                      [Type](Machine &On) {
                        On.Smbios.FailAddWhere([Type](const EFI_SMBIOS_TABLE_HEADER &R) {
                          return R.Type == Type ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
                        });
                      },
                      {Type}});
  }
  const std::pair<const char16_t *, EFI_GUID> Variables[] = {
      {kMudVariable.Name, FactoryVariableGuid}, {kTagsVariable.Name, SettingsVariableGuid},
      {u"FactoryConfig", FactoryVariableGuid}, {u"BuildId", FactoryVariableGuid}, {u"PlatformLang", EFI_GLOBAL_VARIABLE_GUID}};
  for (const auto &[Name, Guid] : Variables) {
    for (const EFI_STATUS Status : {EFI_DEVICE_ERROR, EFI_WARN_STALE_DATA}) {
      const std::u16string Variable = Name;
      Faults.push_back({"variable " + host::Narrow(Variable) + (Status == EFI_DEVICE_ERROR ? " read fails" : " sizing warns"), nullptr,
                        [Variable, Status](Machine &On) {
                          if (Status == EFI_DEVICE_ERROR) On.Firmware.FailVariableRead(Variable, Status);
                          else On.Firmware.AnswerVariableSizeQuery(Variable, Status);
                        },
                        {}});
    }
  }
  Faults.push_back({"UUID write-back", [](World &W) { W.Mud = smbios_test::Mud().Serial(u"SN9").Uuid(kUnsetUuid).Data; },
                    [](Machine &On) { On.Firmware.FailVariableWrite(kMudVariable.Name, EFI_DEVICE_ERROR); }, {}});
  for (const UINTN Token : {kPcdBoardId, kPcdVersionText, kPcdVendorName, kPcdVersion3, kPcdVersion0, kPcdVersionNumber})
    Faults.push_back({"PCD " + std::to_string(Token) + " set", nullptr,
                      [Token](Machine &On) { On.Pcd.FailSet(nullptr, Token, EFI_DEVICE_ERROR); }, {}});
  Faults.push_back({"language index", [](World &W) { W.LanguageStatus = EFI_DEVICE_ERROR; }, nullptr, {}});
  Faults.push_back({"no PCD protocol", [](World &W) { W.Pcd = false; }, nullptr, {}});
  Faults.push_back({"no UUID maker", [](World &W) { W.Utility = false; }, nullptr, {}});
  Faults.push_back({"no text items", [](World &W) { W.TextItems = false; }, nullptr, {}});

  std::printf("sweep SmbiosMiscDxe entry: %zu outside calls failing once\n", Faults.size());
  for (const Fault &F : Faults) {
    SCOPED_TRACE(F.Name);
    World W = FullWorld();
    if (F.BeforeBoot) F.BeforeBoot(W);
    PowerOn(W);
    if (F.Break) F.Break(*M);
    EXPECT_EQ(Boot(), EFI_SUCCESS);
    EXPECT_EQ(RefusedTypes(), F.Refused);
    // Whatever failed, the records that were accepted are all there.
    EXPECT_EQ(M->Smbios.Records().size(), 6u - F.Refused.size());
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace smbios_test

// SmbiosMiscDxe's entry under failing allocations and failing outside
// operations. The full machine boots once cleanly to count the allocations
// the entry makes and the outside calls it makes (the ledger of
// OutsideCalls.h); then once for every allocation with it failing once, and
// with it and every later one failing; then once for every call of every
// outside operation, with the Nth call failing once, failing from there on,
// answering a warning without doing its work, and doing it and answering a
// warning; then once with each maker component absent. Every boot must leave
// no pool block behind and a table whose records are all well formed, and
// stay within a budget of outside calls; a boot whose own calls did not fail
// installs the marker.
#include <cstdio>

#include "platform/host/OutsideCalls.h"
#include "platform/host/RunTrap.h"
#include "support/Globals.h"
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

// What one boot under a fault left, by kind.
struct BootFindings {
  std::vector<std::string> Malformed;  // the conformance checker's report
  std::vector<std::string> Leaks;
  bool Runaway = false;
  bool NoMarker = false;
  std::vector<std::string> Misuse;
};

TEST_F(SmbiosSweepTest, EveryOutsideCallFailingOnceFromThereOnAndWarning) {
  World W = FullWorld();
  W.Mud = smbios_test::Mud().Serial(u"SN0001").Product(u"Brell Book 14").Uuid(kUnsetUuid).Data;
  PowerOn(W);
  host::OutsideCalls &Ledger = host::OutsideCalls::Ledger();
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  const std::map<std::string, host::OutsideCalls::Operation> Operations = Ledger.Operations();
  const uint64_t CleanCalls = Ledger.Total();
  const uint64_t Budget = 10 * CleanCalls + 1000;
  ASSERT_GT(Operations.size(), 10u);

  size_t Runs = 0, Malformed = 0, Leaking = 0, Runaways = 0, WithoutMarker = 0, Misused = 0;
  for (const auto &[Name, Operation] : Operations) {
    for (const host::FaultMode Mode : {host::FaultMode::FailOnce, host::FaultMode::FailFromThereOn, host::FaultMode::WarnOnce,
                                       host::FaultMode::DoneWithWarning}) {
      const bool Warning = Mode == host::FaultMode::WarnOnce || Mode == host::FaultMode::DoneWithWarning;
      if (Warning && Operation.Kind != host::Answering::Status) continue;
      for (uint64_t Nth = 1; Nth <= Operation.Calls; ++Nth) {
        SCOPED_TRACE(Name + " call " + std::to_string(Nth) + " " + host::FaultModeName(Mode));
        PowerOn(W);
        Ledger.Plan({Name, Nth, Mode});
        Ledger.SetBudget(Budget, [] { host::AbandonRun(); });
        const uint64_t Mark = M->Firmware.PoolMark();
        EFI_STATUS Status = EFI_SUCCESS;
        const host::RunEnd End = host::RunToEnd([&] { Status = M->Firmware.StartImage(SmbiosMiscDxeEntry, &ImageHandle); });
        Ledger.SetBudget(0, nullptr);

        BootFindings F;
        F.Runaway = End != host::RunEnd::Returned;
        if (!F.Runaway) {
          for (const host::PoolBlock &B : M->Firmware.LiveBlocksSince(Mark))
            F.Leaks.push_back("block #" + std::to_string(B.Serial) + " of " + std::to_string(B.Size) + " bytes");
        }
        const smbios::CheckResult Result = smbios::CheckTable(Table());
        if (!Result.Ok()) F.Malformed.push_back(Result.Report());
        // Without the SMBIOS protocol (its lookup failed) the entry ends with
        // an error and no marker; otherwise only a failure of the marker's
        // own installation may leave it out.
        const bool InstallFaulted = Ledger.FaultApplied() && Name == "BootServices.InstallMultipleProtocolInterfaces";
        const bool Marker = !M->Firmware.HandlesWith(kSmbiosMiscReadyGuid).empty();
        if (gSmbios == nullptr) {
          EXPECT_TRUE(EFI_ERROR(Status) && !Marker) << "a marker or success without the SMBIOS protocol";
        } else if (!InstallFaulted) {
          F.NoMarker = !Marker;
          EXPECT_FALSE(EFI_ERROR(Status)) << "the entry failed";
        }
        F.Misuse = M->Firmware.Errors();
        M->Firmware.ClearErrors();

        ++Runs;
        Malformed += !F.Malformed.empty();
        Leaking += !F.Leaks.empty();
        Runaways += F.Runaway;
        WithoutMarker += F.NoMarker;
        Misused += !F.Misuse.empty();
        EXPECT_THAT(F.Malformed, IsEmpty()) << "a malformed record was added";
        EXPECT_THAT(F.Leaks, IsEmpty()) << "pool blocks left by the driver";
        EXPECT_FALSE(F.Runaway) << "the entry went past its budget of outside calls: a runaway loop";
        EXPECT_FALSE(F.NoMarker) << "the marker protocol is missing";
        EXPECT_THAT(F.Misuse, IsEmpty());
      }
    }
  }
  std::printf("sweep SmbiosMiscDxe entry: %zu operations, %llu calls in the clean boot: %zu runs, %zu with a malformed record, "
              "%zu leaking, %zu runaway, %zu without the marker, %zu with misuse\n",
              Operations.size(), static_cast<unsigned long long>(CleanCalls), Runs, Malformed, Leaking, Runaways,
              WithoutMarker, Misused);
  std::string Names;
  for (const auto &[Name, Operation] : Operations) Names += " " + Name + "(" + std::to_string(Operation.Calls) + ")";
  std::printf("  operations:%s\n", Names.c_str());
  Ledger.Reset();
}

// The maker components and the PCD protocol absent: the entry absorbs each.
TEST_F(SmbiosSweepTest, EachMakerComponentAbsent) {
  struct Absent {
    const char *Name;
    void (*Remove)(World &);
  };
  const Absent kAbsent[] = {
      {"no PCD protocol", [](World &W) { W.Pcd = false; }},
      {"no UUID maker", [](World &W) { W.Utility = false; }},
      {"no text items", [](World &W) { W.TextItems = false; }},
      {"no language index", [](World &W) { W.Languages = false; }},
  };
  for (const Absent &A : kAbsent) {
    SCOPED_TRACE(A.Name);
    World W = FullWorld();
    W.Mud = smbios_test::Mud().Serial(u"SN9").Uuid(kUnsetUuid).Data;
    A.Remove(W);
    EXPECT_EQ(Boot(W), EFI_SUCCESS);
    EXPECT_THAT(RefusedTypes(), IsEmpty());
    EXPECT_EQ(M->Smbios.Records().size(), 6u);
  }
}

}  // namespace
}  // namespace smbios_test

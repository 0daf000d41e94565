/*
 * Checks how two PCD interface getters look up and remember their protocol. A getter asks the
 * firmware again while the protocol is absent, then keeps the found pointer until the library's
 * start-up runs again. The tests install and uninstall tables through the double and read the
 * firmware's lookup counter to tell a remembered answer from a fresh one.
 */
#include "SupportFixture.h"
#include "platform/host/doubles/PcdDouble.h"
#include "support/PcdAccess.h"

namespace {

class PcdAccessTest : public SupportTest {
 protected:
  // The library's start-up again, as a second image entry runs it.
  void Boot() { InitializeSupportLibrary(ImageHandle, Firmware.SystemTable(), &kTestPackageListGuid); }

  host::PcdDouble Pcd;
};

// One row per getter, so a single test body covers both. The lambdas capture nothing, which lets
// them convert to these plain function pointers.
struct Accessor {
  const char *Name;
  const EFI_GUID *Guid;
  void *(*Get)();
  void *(*Table)(host::PcdDouble &);
  void (*Install)(host::PcdDouble &, host::HostFirmware &);
};

const Accessor kAccessors[] = {
    {"GetPiPcdInterface", &EFI_PCD_PROTOCOL_GUID, [] { return static_cast<void *>(GetPiPcdInterface()); },
     [](host::PcdDouble &P) { return static_cast<void *>(P.Pi()); },
     [](host::PcdDouble &P, host::HostFirmware &F) { P.InstallPi(F); }},
    {"GetPlatformPcdInterface", &PCD_PROTOCOL_GUID, [] { return static_cast<void *>(GetPlatformPcdInterface()); },
     [](host::PcdDouble &P) { return static_cast<void *>(P.Platform()); },
     [](host::PcdDouble &P, host::HostFirmware &F) { P.InstallPlatform(F); }},
};

TEST_F(PcdAccessTest, LookupIsRetriedWhileAbsentAndKeptOnceFound) {
  for (const Accessor &A : kAccessors) {
    SCOPED_TRACE(A.Name);
    // Only the difference counts, since the fixture may have looked the protocol up before. Two
    // misses must add exactly 2.
    uint64_t Before = Firmware.LocateCount(*A.Guid);
    EXPECT_EQ(A.Get(), nullptr);
    EXPECT_EQ(A.Get(), nullptr);
    EXPECT_EQ(Firmware.LocateCount(*A.Guid), Before + 2);

    A.Install(Pcd, Firmware);
    EXPECT_EQ(A.Get(), A.Table(Pcd));
    uint64_t Found = Firmware.LocateCount(*A.Guid);
    // Kept for the driver's life: no further lookup, even once uninstalled.
    Firmware.UninstallProtocol(Firmware.HandlesWith(*A.Guid).front(), *A.Guid);
    EXPECT_EQ(A.Get(), A.Table(Pcd));
    EXPECT_EQ(Firmware.LocateCount(*A.Guid), Found);
  }
}

TEST_F(PcdAccessTest, TheTwoInterfacesAreCachedApart) {
  Pcd.InstallPlatform(Firmware);
  EXPECT_EQ(GetPlatformPcdInterface(), Pcd.Platform());
  // A cache shared by both getters would return the platform table here instead of null.
  EXPECT_EQ(GetPiPcdInterface(), nullptr);
  Pcd.InstallPi(Firmware);
  EXPECT_EQ(GetPiPcdInterface(), Pcd.Pi());
  EXPECT_EQ(GetPlatformPcdInterface(), Pcd.Platform());
}

TEST_F(PcdAccessTest, StartUpEmptiesTheCache) {
  Pcd.InstallPi(Firmware);
  ASSERT_EQ(GetPiPcdInterface(), Pcd.Pi());
  Firmware.UninstallProtocol(Firmware.HandlesWith(EFI_PCD_PROTOCOL_GUID).front(), EFI_PCD_PROTOCOL_GUID);
  // The protocol is already gone, so a pointer still returned after this could only come from the
  // old cache.
  Boot();
  EXPECT_EQ(GetPiPcdInterface(), nullptr);
}

}  // namespace

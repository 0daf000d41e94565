/*
 * Pins when a cached protocol pointer is looked up in the firmware and when it is answered from
 * the cache. The tests install and remove a sample protocol and compare the firmware's lookup
 * counter before and after each use.
 */
#include "SupportFixture.h"
#include "support/CachedInterface.h"
#include "support/Memory.h"

namespace {

inline constexpr EFI_GUID kSampleGuid = {0x5A3F1C20, 0x7B44, 0x4E0D, {0x9A, 0x61, 0x2C, 0x8E, 0x10, 0x47, 0xB3, 0xD5}};

struct SampleService {
  UINT64 Marker;
};

using Cache = CachedInterface<SampleService, kSampleGuid>;
using CachedInterfaceTest = SupportTest;

TEST_F(CachedInterfaceTest, AbsentOrNullIsLookedUpAgainOnEveryUse) {
  Cache Sample{};
  uint64_t Before = Firmware.LocateCount(kSampleGuid);
  EXPECT_EQ(Sample.Get(), nullptr);
  EXPECT_EQ(Sample.Locate(), EFI_NOT_FOUND);
  // Get and Locate each cost one lookup while nothing is cached, so two calls add 2 here and two
  // more make it 4 below.
  EXPECT_EQ(Firmware.LocateCount(kSampleGuid), Before + 2);

  // A located but null interface counts as absent and is not kept.
  EFI_HANDLE Null = Firmware.InstallProtocol(kSampleGuid, nullptr);
  EXPECT_EQ(Sample.Get(), nullptr);
  EXPECT_EQ(Sample.Locate(), EFI_NOT_FOUND);
  EXPECT_EQ(Sample.Interface, nullptr);
  EXPECT_EQ(Firmware.LocateCount(kSampleGuid), Before + 4);
  Firmware.UninstallProtocol(Null, kSampleGuid);
}

TEST_F(CachedInterfaceTest, FoundOnceIsKeptWithoutAnotherLookup) {
  Cache Sample{};
  SampleService Service{0x1234};
  EFI_HANDLE Handle = Firmware.InstallProtocol(kSampleGuid, &Service);
  EXPECT_EQ(Sample.Locate(), EFI_SUCCESS);
  EXPECT_EQ(Sample.Interface, &Service);
  uint64_t Found = Firmware.LocateCount(kSampleGuid);

  // With the protocol gone from the firmware, the right pointer can only come from the cache, and
  // the unchanged counter confirms it.
  Firmware.UninstallProtocol(Handle, kSampleGuid);
  EXPECT_EQ(Sample.Get(), &Service);
  EXPECT_EQ(Sample.Locate(), EFI_SUCCESS);
  EXPECT_EQ(Firmware.LocateCount(kSampleGuid), Found);
}

TEST_F(CachedInterfaceTest, ZeroingEmptiesTheCache) {
  Cache Sample{};
  SampleService First{1}, Second{2};
  EFI_HANDLE Handle = Firmware.InstallProtocol(kSampleGuid, &First);
  ASSERT_EQ(Sample.Get(), &First);
  Firmware.UninstallProtocol(Handle, kSampleGuid);
  Firmware.InstallProtocol(kSampleGuid, &Second);
  // Without this the cache would still answer with First, although only Second is installed now.
  ZeroBuffer(&Sample, sizeof(Sample));
  EXPECT_EQ(Sample.Get(), &Second);
}

}  // namespace

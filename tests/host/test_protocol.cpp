#include "tests/host/FirmwareFixture.h"

namespace host {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

constexpr EFI_GUID kAlpha = {0x11111111, 0x1111, 0x1111, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr EFI_GUID kBeta = {0x22222222, 0x2222, 0x2222, {2, 2, 2, 2, 2, 2, 2, 2}};
constexpr EFI_GUID kGamma = {0x33333333, 0x3333, 0x3333, {3, 3, 3, 3, 3, 3, 3, 3}};

class ProtocolTest : public FirmwareTest {
 protected:
  int A = 1, B = 2, C = 3;
};

TEST_F(ProtocolTest, InstallMultipleCreatesOneHandleWithAllInterfaces) {
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(BS->InstallMultipleProtocolInterfaces(&Handle, &kAlpha, &A, &kBeta, &B, nullptr), EFI_SUCCESS);
  ASSERT_NE(Handle, nullptr);
  void *Found = nullptr;
  EXPECT_EQ(BS->HandleProtocol(Handle, &kAlpha, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, &A);
  EXPECT_EQ(BS->HandleProtocol(Handle, &kBeta, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, &B);
  EXPECT_EQ(BS->HandleProtocol(Handle, &kGamma, &Found), EFI_UNSUPPORTED);
  EXPECT_EQ(Found, nullptr);
  EXPECT_THAT(F.HandlesWith(kAlpha), ElementsAre(Handle));

  // Onto the existing handle.
  EXPECT_EQ(BS->InstallMultipleProtocolInterfaces(&Handle, &kGamma, &C, nullptr), EFI_SUCCESS);
  EXPECT_THAT(F.ProtocolsOn(Handle), SizeIs(3));
}

TEST_F(ProtocolTest, RefusedInstallMultipleLeavesNothingBehind) {
  // A GUID already on the handle: the good pair before it must not stay.
  EFI_HANDLE Handle = F.InstallProtocol(kAlpha, &A);
  EFI_HANDLE Same = Handle;
  EXPECT_EQ(BS->InstallMultipleProtocolInterfaces(&Same, &kBeta, &B, &kAlpha, &C, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Same, Handle);
  EXPECT_THAT(F.ProtocolsOn(Handle), SizeIs(1));
  EXPECT_EQ(F.FindProtocol(kBeta), nullptr);

  // The same GUID twice in one call on a new handle: no handle is created.
  EFI_HANDLE Fresh = nullptr;
  EXPECT_EQ(BS->InstallMultipleProtocolInterfaces(&Fresh, &kGamma, &C, &kGamma, &B, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Fresh, nullptr);
  EXPECT_THAT(F.HandlesWith(kGamma), IsEmpty());
  EXPECT_EQ(BS->InstallMultipleProtocolInterfaces(nullptr, &kGamma, &C, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(ProtocolTest, LocateProtocolTakesTheFirstInstalled) {
  void *Found = &C;
  EXPECT_EQ(BS->LocateProtocol(&kAlpha, nullptr, &Found), EFI_NOT_FOUND);
  EXPECT_EQ(Found, nullptr);

  // Installation order of the protocol counts, not the age of the handle.
  EFI_HANDLE Old = F.InstallProtocol(kBeta, &B);
  EFI_HANDLE First = F.InstallProtocol(kAlpha, &A);
  F.InstallProtocol(kAlpha, &C, Old);
  EXPECT_EQ(BS->LocateProtocol(&kAlpha, nullptr, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, &A);
  EXPECT_THAT(F.HandlesWith(kAlpha), ElementsAre(First, Old));

  F.UninstallProtocol(First, kAlpha);
  EXPECT_EQ(BS->LocateProtocol(&kAlpha, nullptr, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, &C);
  EXPECT_EQ(F.LocateCount(kAlpha), 3u);
  EXPECT_EQ(F.LocateCount(kGamma), 0u);
  EXPECT_EQ(BS->LocateProtocol(&kAlpha, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(ProtocolTest, ReinstallNeedsTheOldInterface) {
  EFI_HANDLE Handle = F.InstallProtocol(kAlpha, &A);
  EXPECT_EQ(BS->ReinstallProtocolInterface(Handle, &kAlpha, &B, &C), EFI_NOT_FOUND);
  EXPECT_EQ(BS->ReinstallProtocolInterface(Handle, &kBeta, &A, &C), EFI_NOT_FOUND);
  EXPECT_EQ(F.FindProtocol(kAlpha), &A);
  EXPECT_EQ(BS->ReinstallProtocolInterface(Handle, &kAlpha, &A, &C), EFI_SUCCESS);
  EXPECT_EQ(F.FindProtocol(kAlpha), &C);
}

TEST_F(ProtocolTest, HandleWithoutProtocolsIsGone) {
  EFI_HANDLE Handle = F.InstallProtocol(kAlpha, &A);
  EXPECT_EQ(BS->UninstallProtocolInterface(Handle, &kAlpha, &B), EFI_NOT_FOUND) << "wrong interface";
  EXPECT_EQ(BS->UninstallProtocolInterface(Handle, &kAlpha, &A), EFI_SUCCESS);
  void *Found = nullptr;
  EXPECT_EQ(BS->HandleProtocol(Handle, &kAlpha, &Found), EFI_INVALID_PARAMETER);
  EFI_HANDLE Stale = Handle;
  EXPECT_EQ(BS->InstallProtocolInterface(&Stale, &kBeta, EFI_NATIVE_INTERFACE, &B), EFI_INVALID_PARAMETER);
  // A fresh install gets a new handle, never the old address.
  EFI_HANDLE Fresh = nullptr;
  EXPECT_EQ(BS->InstallProtocolInterface(&Fresh, &kBeta, EFI_NATIVE_INTERFACE, &B), EFI_SUCCESS);
  EXPECT_NE(Fresh, Handle);
}

TEST_F(ProtocolTest, InvalidArgumentsOfHandleProtocolAndOpenProtocol) {
  EFI_HANDLE Handle = F.InstallProtocol(kAlpha, &A);
  void *Found = nullptr;
  EXPECT_EQ(BS->HandleProtocol(nullptr, &kAlpha, &Found), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BS->HandleProtocol(Handle, nullptr, &Found), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BS->HandleProtocol(Handle, &kAlpha, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BS->HandleProtocol(&A, &kAlpha, &Found), EFI_INVALID_PARAMETER) << "not a handle";

  for (UINT32 Attributes : {EFI_OPEN_PROTOCOL_GET_PROTOCOL, EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL}) {
    Found = nullptr;
    EXPECT_EQ(BS->OpenProtocol(Handle, &kAlpha, &Found, nullptr, nullptr, Attributes), EFI_SUCCESS);
    EXPECT_EQ(Found, &A);
    EXPECT_EQ(BS->OpenProtocol(Handle, &kBeta, &Found, nullptr, nullptr, Attributes), EFI_UNSUPPORTED);
    EXPECT_EQ(Found, nullptr);
  }
}

TEST_F(ProtocolTest, LocateHandleBufferHandsOutAPoolBlock) {
  EFI_HANDLE First = F.InstallProtocol(kAlpha, &A);
  F.InstallProtocol(kBeta, &B);
  EFI_HANDLE Second = F.InstallProtocol(kAlpha, &C);
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_EQ(BS->LocateHandleBuffer(ByProtocol, &kAlpha, nullptr, &Count, &Handles), EFI_SUCCESS);
  ASSERT_EQ(Count, 2u);
  EXPECT_EQ(Handles[0], First);
  EXPECT_EQ(Handles[1], Second);
  auto Block = F.BlockAt(Handles);
  ASSERT_TRUE(Block.has_value());
  EXPECT_EQ(Block->Size, 2 * sizeof(EFI_HANDLE));
  EXPECT_EQ(BS->FreePool(Handles), EFI_SUCCESS);

  EXPECT_EQ(BS->LocateHandleBuffer(ByProtocol, &kGamma, nullptr, &Count, &Handles), EFI_NOT_FOUND);
  EXPECT_EQ(Count, 0u);
  EXPECT_EQ(Handles, nullptr);
}

TEST_F(ProtocolTest, LoadAndStartImageAreScripted) {
  EFI_HANDLE Parent = F.CreateImageHandle(nullptr, nullptr, nullptr);
  const uint8_t Path[] = {0x04, 0x06, 20, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0x7F, 0xFF, 4, 0};
  auto *DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(const_cast<uint8_t *>(Path));
  EFI_HANDLE Image = nullptr;
  EXPECT_EQ(BS->LoadImage(TRUE, Parent, DevicePath, nullptr, 0, &Image), EFI_NOT_FOUND) << "no handler: no file";
  EXPECT_EQ(BS->StartImage(Parent, nullptr, nullptr), EFI_INVALID_PARAMETER);

  F.OnLoadImage([&](BOOLEAN, EFI_HANDLE From, EFI_DEVICE_PATH_PROTOCOL *Where, VOID *, UINTN, EFI_HANDLE *Out) {
    *Out = F.CreateImageHandle(From, nullptr, Where);
    return EFI_SUCCESS;
  });
  F.OnStartImage([](EFI_HANDLE, UINTN *, CHAR16 **) { return EFI_ABORTED; });
  ASSERT_EQ(BS->LoadImage(TRUE, Parent, DevicePath, nullptr, 0, &Image), EFI_SUCCESS);
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  ASSERT_EQ(BS->HandleProtocol(Image, &EFI_LOADED_IMAGE_PROTOCOL_GUID, reinterpret_cast<void **>(&Loaded)), EFI_SUCCESS);
  EXPECT_EQ(Loaded->ParentHandle, Parent);
  static uint8_t Option = '1';
  Loaded->LoadOptions = &Option;
  Loaded->LoadOptionsSize = 1;
  EXPECT_EQ(BS->StartImage(Image, nullptr, nullptr), EFI_ABORTED);

  auto Loads = F.LoadImageCalls();
  ASSERT_THAT(Loads, SizeIs(2));
  EXPECT_EQ(Loads[1].DevicePath, std::vector<uint8_t>(Path, Path + sizeof(Path)));
  EXPECT_EQ(Loads[1].BootPolicy, TRUE);
  EXPECT_EQ(Loads[0].Status, EFI_NOT_FOUND);
  auto Starts = F.StartImageCalls();
  ASSERT_THAT(Starts, SizeIs(2));
  EXPECT_EQ(Starts[1].LoadOptions, std::vector<uint8_t>{'1'});
  EXPECT_EQ(Starts[1].Status, EFI_ABORTED);
}

TEST_F(ProtocolTest, ConsoleRecordsTextAndCarriesItsHandle) {
  EFI_SYSTEM_TABLE *ST = F.SystemTable();
  ASSERT_EQ(ST->ConsoleOutHandle, F.ConsoleOutHandle());
  EXPECT_EQ(ST->ConOut->OutputString(ST->ConOut, u"Hello "), EFI_SUCCESS);
  EXPECT_EQ(ST->ConOut->OutputString(ST->ConOut, u"world"), EFI_SUCCESS);
  EXPECT_EQ(F.ConsoleText(), u"Hello world");
  int Gop = 0;
  EXPECT_EQ(F.InstallProtocol(EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, &Gop, ST->ConsoleOutHandle), ST->ConsoleOutHandle);
  EXPECT_EQ(F.FindProtocol(EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID), &Gop);
  EXPECT_EQ(BS->Stall(250), EFI_SUCCESS);
  EXPECT_EQ(BS->Stall(750), EFI_SUCCESS);
  EXPECT_EQ(F.StalledMicroseconds(), 1000u);
  EXPECT_EQ(BS->CreateEvent(0, 0, nullptr, nullptr, nullptr), EFI_UNSUPPORTED);
  EXPECT_THAT(F.UnsupportedCalls(), ElementsAre("CreateEvent"));
}

TEST(HostFirmwareDeathTest, SecondLiveInstanceIsRefused) {
  EXPECT_DEATH(
      {
        HostFirmware First;
        HostFirmware Second;
      },
      "second HostFirmware");
}

}  // namespace
}  // namespace host

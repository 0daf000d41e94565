// The PCD interposer in the simulated firmware: our tokens are served from
// our table, everything else reaches the firmware's original tables, which
// never see a write to one of our tokens.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "contracts/PcdTokens.h"
#include "platform/host/HostFirmware.h"
#include "platform/qemu/reference/PcdInterposer.h"
#include "platform/qemu/report/RefReport.h"
#include "support/Globals.h"

namespace {

constexpr EFI_GUID kOtherSpace = {0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 6, 6, 7, 7}};

// The firmware's own database, as far as the tests use it.
struct OriginalDatabase {
  std::map<UINTN, UINT64> Values;                          // plain token numbers
  std::map<std::pair<UINT32, UINTN>, UINT64> ExValues;     // (space Data1, token)
  std::vector<std::string> Calls;
};
OriginalDatabase *gDb;

UINT64 Plain(const char *Op, UINTN Token) {
  gDb->Calls.push_back(std::string(Op) + " " + std::to_string(Token));
  return gDb->Values[Token];
}
UINT64 Ex(const char *Op, const EFI_GUID *Guid, UINTN Token) {
  gDb->Calls.push_back(std::string(Op) + " " + std::to_string(Token));
  return gDb->ExValues[{Guid->Data1, Token}];
}

PCD_PROTOCOL MakeOriginal() {
  PCD_PROTOCOL P{};
  P.Get8 = [](UINTN T) -> UINT8 { return static_cast<UINT8>(Plain("Get8", T)); };
  P.Get16 = [](UINTN T) -> UINT16 { return static_cast<UINT16>(Plain("Get16", T)); };
  P.Get32 = [](UINTN T) -> UINT32 { return static_cast<UINT32>(Plain("Get32", T)); };
  P.GetBool = [](UINTN T) -> BOOLEAN { return static_cast<BOOLEAN>(Plain("GetBool", T)); };
  P.GetSize = [](UINTN T) -> UINTN { return Plain("GetSize", T) == 0 ? 0 : 1; };
  P.GetBoolEx = [](const EFI_GUID *G, UINTN T) -> BOOLEAN { return static_cast<BOOLEAN>(Ex("GetBoolEx", G, T)); };
  P.Set16 = [](UINTN T, UINT16 V) -> EFI_STATUS {
    Plain("Set16", T);
    gDb->Values[T] = V;
    return EFI_SUCCESS;
  };
  P.SetBool = [](UINTN T, BOOLEAN V) -> EFI_STATUS {
    Plain("SetBool", T);
    gDb->Values[T] = V;
    return EFI_SUCCESS;
  };
  P.GetNextToken = [](const EFI_GUID *, UINTN *T) -> EFI_STATUS {
    auto It = gDb->Values.upper_bound(*T);
    if (It == gDb->Values.end()) return EFI_NOT_FOUND;
    *T = It->first;
    return EFI_SUCCESS;
  };
  return P;
}

EFI_PCD_PROTOCOL MakeOriginalPi() {
  EFI_PCD_PROTOCOL P{};
  P.GetBool = [](const EFI_GUID *G, UINTN T) -> BOOLEAN { return static_cast<BOOLEAN>(Ex("PiGetBool", G, T)); };
  P.Get32 = [](const EFI_GUID *G, UINTN T) -> UINT32 { return static_cast<UINT32>(Ex("PiGet32", G, T)); };
  P.SetBool = [](const EFI_GUID *G, UINTN T, BOOLEAN V) -> EFI_STATUS {
    Ex("PiSetBool", G, T);
    gDb->ExValues[{G->Data1, T}] = V;
    return EFI_SUCCESS;
  };
  return P;
}

std::string gReport;
VOID CaptureReport(const CHAR8 *Text, UINTN Length) { gReport.append(Text, Length); }

class PcdInterposerTest : public testing::Test {
 protected:
  void SetUp() override {
    gDb = &Db;
    gReport.clear();
    gReportSink = CaptureReport;
    Db.Values = {{1, 0x11}, {57, 0x57}, {58, 0x1}, {100, 0xAB}};
    Db.ExValues[{kOtherSpace.Data1, 5}] = 0x5555;
    Db.ExValues[{AuthenticationActiveTokenSpaceGuid.Data1, 0x20000021}] = 1;
    Handle = F.InstallProtocol(PCD_PROTOCOL_GUID, &Original);
    F.InstallProtocol(EFI_PCD_PROTOCOL_GUID, &OriginalPi, Handle);
    InitializeSupportLibrary(F.CreateImageHandle(nullptr, nullptr, nullptr), F.SystemTable(), &kOtherSpace);
    PcdShadowReset();
    ASSERT_EQ(InstallPcdInterposer(&SeenPcd, &SeenPi), EFI_SUCCESS);
    Pcd = static_cast<PCD_PROTOCOL *>(F.FindProtocol(PCD_PROTOCOL_GUID));
    Pi = static_cast<EFI_PCD_PROTOCOL *>(F.FindProtocol(EFI_PCD_PROTOCOL_GUID));
  }
  void TearDown() override {
    gReportSink = nullptr;
    EXPECT_TRUE(F.Errors().empty());
  }

  host::HostFirmware F;
  OriginalDatabase Db;
  PCD_PROTOCOL Original = MakeOriginal();
  EFI_PCD_PROTOCOL OriginalPi = MakeOriginalPi();
  EFI_HANDLE Handle = nullptr;
  PCD_PROTOCOL *SeenPcd = nullptr;
  EFI_PCD_PROTOCOL *SeenPi = nullptr;
  PCD_PROTOCOL *Pcd = nullptr;
  EFI_PCD_PROTOCOL *Pi = nullptr;
};

TEST_F(PcdInterposerTest, BothProtocolsAreReinstalledOnTheirHandle) {
  EXPECT_EQ(SeenPcd, &Original);
  EXPECT_EQ(SeenPi, &OriginalPi);
  EXPECT_EQ(Pcd, &gShadowPcd);
  EXPECT_EQ(Pi, &gShadowPiPcd);
  EXPECT_EQ(F.HandlesWith(PCD_PROTOCOL_GUID), std::vector<EFI_HANDLE>{Handle});
  EXPECT_EQ(F.HandlesWith(EFI_PCD_PROTOCOL_GUID), std::vector<EFI_HANDLE>{Handle});
}

TEST_F(PcdInterposerTest, OurTokensAreServedAndNeverWrittenThrough) {
  ASSERT_EQ(PcdShadowPreset(58, 0xBEE, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Pcd->Get16(58), 0xBEE) << "ours, not the firmware's 1-byte token 58";
  EXPECT_EQ(Pcd->Set16(302, 0x102), EFI_SUCCESS);
  EXPECT_EQ(Pcd->Get16(302), 0x102);
  EXPECT_EQ(Pcd->Set32(309, 0x010203), EFI_SUCCESS);
  EXPECT_EQ(Pcd->Get32(309), 0x010203u);
  EXPECT_EQ(Pcd->GetSize(309), 4u);
  EXPECT_EQ(Pcd->SetBool(306, TRUE), EFI_SUCCESS);
  EXPECT_EQ(Pcd->GetBool(306), TRUE);
  EXPECT_EQ(Pi->SetBool(&AuthenticationActiveTokenSpaceGuid, kPcdAuthenticationActive, TRUE), EFI_SUCCESS);
  EXPECT_EQ(Pi->GetBool(&AuthenticationActiveTokenSpaceGuid, kPcdAuthenticationActive), TRUE);
  EXPECT_EQ(Pcd->GetBoolEx(&AuthenticationActiveTokenSpaceGuid, kPcdAuthenticationActive), TRUE)
      << "the same token through the platform protocol's Ex operations";
  EXPECT_TRUE(Db.Calls.empty()) << Db.Calls.front();
  EXPECT_EQ(Db.Values[58], 0x1u);
  EXPECT_NE(gReport.find("RESULT ref.Pcd.Get16 token=0x3A value=0xBEE served=reference"), std::string::npos) << gReport;
}

TEST_F(PcdInterposerTest, OtherTokensReachTheFirmware) {
  EXPECT_EQ(Pcd->Get8(100), 0xAB);
  EXPECT_EQ(Pcd->Get16(57), 0x57);
  EXPECT_EQ(Pcd->Set16(100, 7), EFI_SUCCESS);
  EXPECT_EQ(Db.Values[100], 7u);
  // Same token number as ours, other token space: the firmware's.
  EXPECT_EQ(Pi->Get32(&kOtherSpace, 5), 0x5555u);
  EXPECT_EQ(Pi->GetBool(&AuthenticationActiveTokenSpaceGuid, 0x20000021), TRUE);
  EXPECT_EQ(Pcd->GetBoolEx(&kOtherSpace, kPcdAuthenticationActive), FALSE);
  EXPECT_EQ(Pi->SetBool(&kOtherSpace, kPcdAuthenticationActive, TRUE), EFI_SUCCESS);
  const std::vector<std::string> Expected = {"Get8 100", "Get16 57", "Set16 100", "PiGet32 5", "PiGetBool 536870945",
                                             "GetBoolEx 536870946", "PiSetBool 536870946"};
  EXPECT_EQ(Db.Calls, Expected);
  UINTN Token = 57;
  EXPECT_EQ(Pcd->GetNextToken(nullptr, &Token), EFI_SUCCESS);
  EXPECT_EQ(Token, 58u) << "enumeration is the firmware's";
}

TEST_F(PcdInterposerTest, WidthAndSizeRules) {
  EXPECT_EQ(Pcd->Set8(58, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Pcd->Set32(58, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Pcd->SetBool(309, TRUE), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Pcd->Set16(58, 0x1234), EFI_SUCCESS);
  EXPECT_EQ(Pcd->Get8(58), 0x34) << "a narrower read is cut";

  CHAR16 Name[] = u"Brell";
  UINTN Size = sizeof(Name);
  ASSERT_EQ(Pcd->SetPtr(277, &Size, Name), EFI_SUCCESS);
  EXPECT_EQ(Pcd->GetSize(277), 12u);
  EXPECT_EQ(std::u16string(static_cast<CHAR16 *>(Pcd->GetPtr(277))), u"Brell");
  UINT8 Big[kPcdShadowPtrCapacity + 1] = {};
  Size = sizeof(Big);
  EXPECT_EQ(Pcd->SetPtr(276, &Size, Big), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Size, kPcdShadowPtrCapacity) << "the largest size that would fit";
  EXPECT_EQ(Pcd->GetSize(276), 0u);
  EXPECT_EQ(Pcd->SetPtr(58, &Size, Big), EFI_INVALID_PARAMETER);
  EXPECT_EQ(PcdShadowPreset(276, 0, u"0007"), EFI_SUCCESS);
  EXPECT_EQ(Pcd->GetSize(276), 10u);
  EXPECT_EQ(PcdShadowPreset(276, 5, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(PcdShadowPreset(100, 5, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Pcd->CallbackOnSet(nullptr, 58, nullptr), EFI_UNSUPPORTED);
  EXPECT_TRUE(Db.Calls.empty());
}

TEST_F(PcdInterposerTest, SelfCheckComparesAFirmwareToken) {
  ASSERT_EQ(PcdShadowPreset(58, 0xBEE, nullptr), EFI_SUCCESS);
  PcdInterposerSelfCheck();
  EXPECT_NE(gReport.find("RESULT ref.Pcd.Check interposed=TRUE token=0x3A value=0xBEE"), std::string::npos) << gReport;
  EXPECT_NE(gReport.find("RESULT ref.Pcd.Check token=0x1 size=1 firmware=0x11 forwarded=0x11 match=TRUE"),
            std::string::npos)
      << gReport;
}

TEST(PcdInterposerAbsent, NoPcdProtocolIsNotFound) {
  host::HostFirmware F;
  InitializeSupportLibrary(F.CreateImageHandle(nullptr, nullptr, nullptr), F.SystemTable(), &kOtherSpace);
  PCD_PROTOCOL *Pcd = nullptr;
  EFI_PCD_PROTOCOL *Pi = nullptr;
  EXPECT_TRUE(EFI_ERROR(InstallPcdInterposer(&Pcd, &Pi)));
  EXPECT_EQ(Pcd, nullptr);
}

}  // namespace

#include "tests/host/FirmwareFixture.h"

namespace host {
namespace {

constexpr EFI_GUID kVendor = {0x20AB3EB1, 0x3C8F, 0x4A4C, {0xB8, 0x7E, 0x37, 0x24, 0x26, 0x06, 0x6D, 0x97}};

class VariableTest : public FirmwareTest {
 protected:
  void SetUp() override { F.PutVariable(u"Data", kVendor, {1, 2, 3, 4, 5}); }
};

TEST_F(VariableTest, GetVariableSizeRules) {
  uint8_t Buffer[8] = {};
  uint8_t *Null = nullptr;
  struct Case {
    const char *What;
    const CHAR16 *Name;
    const EFI_GUID *Guid;
    bool NullSize;
    UINTN Size;
    uint8_t *Data;
    EFI_STATUS Status;
    UINTN SizeAfter;
  } Cases[] = {
      {"size query with null data", u"Data", &kVendor, false, 0, Null, EFI_BUFFER_TOO_SMALL, 5},
      {"too small", u"Data", &kVendor, false, 4, Buffer, EFI_BUFFER_TOO_SMALL, 5},
      {"exact", u"Data", &kVendor, false, 5, Buffer, EFI_SUCCESS, 5},
      {"larger", u"Data", &kVendor, false, 8, Buffer, EFI_SUCCESS, 5},
      {"absent", u"Other", &kVendor, false, 8, Buffer, EFI_NOT_FOUND, 8},
      {"other vendor", u"Data", &EFI_GLOBAL_VARIABLE_GUID, false, 8, Buffer, EFI_NOT_FOUND, 8},
      {"null name", nullptr, &kVendor, false, 8, Buffer, EFI_INVALID_PARAMETER, 8},
      {"null guid", u"Data", nullptr, false, 8, Buffer, EFI_INVALID_PARAMETER, 8},
      {"null size", u"Data", &kVendor, true, 0, Buffer, EFI_INVALID_PARAMETER, 0},
      {"null data with a size", u"Data", &kVendor, false, 8, Null, EFI_INVALID_PARAMETER, 8},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    UINTN Size = C.Size;
    UINT32 Attributes = 0;
    std::fill(std::begin(Buffer), std::end(Buffer), 0);
    EXPECT_EQ(RT->GetVariable(C.Name, C.Guid, &Attributes, C.NullSize ? nullptr : &Size, C.Data), C.Status);
    if (!C.NullSize) {
      EXPECT_EQ(Size, C.SizeAfter);
    }
    if (C.Status == EFI_SUCCESS) {
      EXPECT_EQ(Buffer[4], 5);
      EXPECT_EQ(Buffer[5], 0);
      EXPECT_EQ(Attributes, UINT32(EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_NON_VOLATILE));
    }
  }
}

TEST_F(VariableTest, SetVariableWritesReplacesAndDeletes) {
  const UINT32 Attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_NON_VOLATILE;
  const uint8_t Value[] = {9, 8};
  EXPECT_EQ(RT->SetVariable(u"New", &kVendor, Attributes, 2, Value), EFI_SUCCESS);
  EXPECT_EQ(F.Variable(u"New", kVendor), (std::vector<uint8_t>{9, 8}));
  EXPECT_EQ(RT->SetVariable(u"New", &kVendor, EFI_VARIABLE_BOOTSERVICE_ACCESS, 1, Value), EFI_INVALID_PARAMETER)
      << "attributes of an existing variable cannot change";
  EXPECT_EQ(RT->SetVariable(u"New", &kVendor, Attributes, 1, Value), EFI_SUCCESS);
  EXPECT_EQ(F.Variable(u"New", kVendor), (std::vector<uint8_t>{9}));
  EXPECT_EQ(RT->SetVariable(u"New", &kVendor, Attributes, 0, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(F.Variable(u"New", kVendor).has_value());
  EXPECT_EQ(RT->SetVariable(u"New", &kVendor, Attributes, 0, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(RT->SetVariable(u"New", &kVendor, Attributes, 2, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(RT->SetVariable(nullptr, &kVendor, Attributes, 2, Value), EFI_INVALID_PARAMETER);
  EXPECT_EQ(F.SetVariableCount(), 7u);
  EXPECT_EQ(F.SetVariableCalls()[0].Data, (std::vector<uint8_t>{9, 8}));
}

TEST_F(VariableTest, InjectedFailuresHitTheIntendedCall) {
  uint8_t Buffer[8];
  UINTN Size = 0;
  F.FailVariableRead(u"Data", EFI_DEVICE_ERROR);
  EXPECT_EQ(RT->GetVariable(u"Data", &kVendor, nullptr, &Size, nullptr), EFI_BUFFER_TOO_SMALL) << "the size query still works";
  EXPECT_EQ(RT->GetVariable(u"Data", &kVendor, nullptr, &Size, Buffer), EFI_DEVICE_ERROR);
  F.FailVariableRead(u"Data", EFI_SUCCESS);
  EXPECT_EQ(RT->GetVariable(u"Data", &kVendor, nullptr, &Size, Buffer), EFI_SUCCESS);

  F.FailVariableSizeQuery(u"Data", EFI_NOT_FOUND);
  Size = 0;
  EXPECT_EQ(RT->GetVariable(u"Data", &kVendor, nullptr, &Size, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Size, 0u);
  F.FailVariableSizeQuery(u"Data", EFI_SUCCESS);

  F.FailVariableWrite(u"Data", EFI_WRITE_PROTECTED);
  EXPECT_EQ(RT->SetVariable(u"Data", &kVendor, EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_NON_VOLATILE, 1, Buffer),
            EFI_WRITE_PROTECTED);
  EXPECT_EQ(F.Variable(u"Data", kVendor)->size(), 5u);
}

TEST_F(VariableTest, PlatformLangCarriesItsTerminator) {
  F.SetPlatformLang("de-DE");
  EXPECT_EQ(F.Variable(u"PlatformLang", EFI_GLOBAL_VARIABLE_GUID), (std::vector<uint8_t>{'d', 'e', '-', 'D', 'E', 0}));
  F.PutVariableText(u"Text", kVendor, "ab");
  EXPECT_EQ(F.Variable(u"Text", kVendor), (std::vector<uint8_t>{'a', 'b'}));
}

}  // namespace
}  // namespace host

// The SMBIOS and PCD doubles are shared by the SMBIOS driver's tests: their
// firmware behaviour is pinned down here.
#include <cstring>

#include "GuardsFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using DoublesTest = GuardsTest;

TEST_F(DoublesTest, SmbiosAddCopiesTheRecordAndAssignsHandles) {
  EFI_SMBIOS_PROTOCOL *P = Smbios.Protocol();
  EFI_HANDLE Producer = ImageHandle;
  Bytes Record = host::SmbiosDouble::Build(1, Bytes(23, 0x11), {"Maker", "Model"});
  EFI_SMBIOS_HANDLE First = SMBIOS_HANDLE_PI_RESERVED, Second = SMBIOS_HANDLE_PI_RESERVED;
  ASSERT_EQ(P->Add(P, Producer, &First, reinterpret_cast<EFI_SMBIOS_TABLE_HEADER *>(Record.data())), EFI_SUCCESS);
  std::memset(Record.data() + 4, 0, Record.size() - 4);  // the caller's buffer is only lent
  Bytes NoStrings = host::SmbiosDouble::Build(0, Bytes(20, 0x22));
  ASSERT_EQ(P->Add(P, nullptr, &Second, reinterpret_cast<EFI_SMBIOS_TABLE_HEADER *>(NoStrings.data())), EFI_SUCCESS);
  EXPECT_NE(First, Second);
  EXPECT_NE(First, 0);
  EXPECT_LT(First, 0xFF00);

  auto Table = Smbios.Records();
  ASSERT_EQ(Table.size(), 2u);
  EXPECT_EQ(Table[0].Handle, First);
  EXPECT_EQ(Table[0].Producer, Producer);
  EXPECT_EQ(Table[0].Strings(), (std::vector<std::string>{"Maker", "Model"}));
  Bytes Formatted(27, 0x11);
  Formatted[0] = 1;
  Formatted[1] = 27;
  std::memcpy(&Formatted[2], &First, 2);
  EXPECT_EQ(Table[0].Formatted(), Formatted);
  EXPECT_EQ(Table[1].Bytes.size(), 24u + 2u);  // formatted area and the empty string set
  EXPECT_TRUE(Table[1].Strings().empty());
  EXPECT_EQ(Smbios.AddCalls().size(), 2u);
}

TEST_F(DoublesTest, SmbiosRequestedHandles) {
  EFI_SMBIOS_PROTOCOL *P = Smbios.Protocol();
  Bytes Record = host::SmbiosDouble::Build(2, Bytes(4, 0));
  auto *Header = reinterpret_cast<EFI_SMBIOS_TABLE_HEADER *>(Record.data());
  EFI_SMBIOS_HANDLE Handle = 0x0040;
  EXPECT_EQ(P->Add(P, nullptr, &Handle, Header), EFI_SUCCESS);
  EXPECT_EQ(Handle, 0x0040);
  EXPECT_EQ(P->Add(P, nullptr, &Handle, Header), EFI_ALREADY_STARTED);
  for (EFI_SMBIOS_HANDLE Invalid : {EFI_SMBIOS_HANDLE(0), EFI_SMBIOS_HANDLE(0xFFFF)}) {
    Handle = Invalid;
    EXPECT_EQ(P->Add(P, nullptr, &Handle, Header), EFI_INVALID_PARAMETER);
  }
  EXPECT_EQ(Smbios.Records().size(), 1u);
  Smbios.FailAddWhere([](const EFI_SMBIOS_TABLE_HEADER &R) { return R.Type == 2 ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS; });
  Handle = SMBIOS_HANDLE_PI_RESERVED;
  EXPECT_EQ(P->Add(P, nullptr, &Handle, Header), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Smbios.Records().size(), 1u);
}

TEST_F(DoublesTest, SmbiosGetNextWalksByTypeAndEndsWithTheReservedHandle) {
  EFI_SMBIOS_PROTOCOL *P = Smbios.Protocol();
  EFI_HANDLE Producer = VolumeHandle;
  EFI_SMBIOS_HANDLE A = Smbios.Put(host::SmbiosDouble::Build(11, {1}, {"one"}), Producer);
  Smbios.Put(host::SmbiosDouble::Build(1, Bytes(23, 0)));
  EFI_SMBIOS_HANDLE C = Smbios.Put(host::SmbiosDouble::Build(11, {1}, {"two"}));

  EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
  EFI_SMBIOS_TYPE Type = 11;
  EFI_SMBIOS_TABLE_HEADER *Record = nullptr;
  EFI_HANDLE From = nullptr;
  ASSERT_EQ(P->GetNext(P, &Handle, &Type, &Record, &From), EFI_SUCCESS);
  EXPECT_EQ(Handle, A);
  EXPECT_EQ(From, Producer);
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(Record), Smbios.Find(A)->Bytes.data());
  ASSERT_EQ(P->GetNext(P, &Handle, &Type, &Record, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Handle, C);
  EXPECT_EQ(P->GetNext(P, &Handle, &Type, &Record, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Handle, SMBIOS_HANDLE_PI_RESERVED);

  // No type: every record; after Remove the walk skips it.
  ASSERT_EQ(P->Remove(P, A), EFI_SUCCESS);
  EXPECT_EQ(P->Remove(P, A), EFI_INVALID_PARAMETER);
  size_t Count = 0;
  for (Handle = SMBIOS_HANDLE_PI_RESERVED; P->GetNext(P, &Handle, nullptr, &Record, nullptr) == EFI_SUCCESS;) ++Count;
  EXPECT_EQ(Count, 2u);
}

TEST_F(DoublesTest, SmbiosUpdateStringRewritesTheStoredCopy) {
  EFI_SMBIOS_PROTOCOL *P = Smbios.Protocol();
  EFI_SMBIOS_HANDLE Handle = Smbios.Put(host::SmbiosDouble::Build(1, Bytes(23, 0), {"Old", "Keep"}));
  UINTN Number = 1;
  CHAR8 Text[] = "A much longer maker name";
  EXPECT_EQ(P->UpdateString(P, &Handle, &Number, Text), EFI_SUCCESS);
  EXPECT_EQ(Smbios.Find(Handle)->Strings(), (std::vector<std::string>{"A much longer maker name", "Keep"}));
  Number = 3;
  EXPECT_EQ(P->UpdateString(P, &Handle, &Number, Text), EFI_NOT_FOUND);
  CHAR8 TooLong[80];
  std::memset(TooLong, 'x', sizeof(TooLong) - 1);
  TooLong[79] = 0;
  Number = 2;
  EXPECT_EQ(P->UpdateString(P, &Handle, &Number, TooLong), EFI_UNSUPPORTED);
  EFI_SMBIOS_HANDLE Unknown = 0x0777;
  EXPECT_EQ(P->UpdateString(P, &Unknown, &Number, Text), EFI_INVALID_PARAMETER);
}

TEST_F(DoublesTest, PcdStoreIsSharedAndTyped) {
  constexpr EFI_GUID Space = {0x9CB907C6, 0x2A7A, 0x47C0, {0xB2, 0x06, 0x1B, 0xEB, 0x1A, 0x0C, 0x6A, 0x98}};
  Pcd.DefineBool(&Space, 0x20000022, false);
  Pcd.Define16(nullptr, 5, 0x1234);
  Pcd.DefinePtr(nullptr, 6, {'a', 0}, 4);

  // The PI and the platform interface see one token store.
  EXPECT_EQ(Pcd.Pi()->SetBool(&Space, 0x20000022, TRUE), EFI_SUCCESS);
  EXPECT_EQ(Pcd.Platform()->GetBoolEx(&Space, 0x20000022), TRUE);
  EXPECT_EQ(Pcd.Platform()->Get16(5), 0x1234);
  EXPECT_EQ(Pcd.Platform()->Set32(5, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Pcd.Platform()->Set16(7, 1), EFI_NOT_FOUND);
  EXPECT_EQ(Pcd.Platform()->Get16(7), 0);

  UINTN Size = 6;
  char Long[] = "abcde";
  EXPECT_EQ(Pcd.Platform()->SetPtr(6, &Size, Long), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Size, 4u);
  EXPECT_EQ(Pcd.Platform()->SetPtr(6, &Size, Long), EFI_SUCCESS);
  EXPECT_EQ(Pcd.Value(nullptr, 6), (Bytes{'a', 'b', 'c', 'd'}));
  EXPECT_EQ(Pcd.Platform()->GetSize(6), 4u);

  auto Sets = Pcd.SetsOf(&Space, 0x20000022);
  ASSERT_EQ(Sets.size(), 1u);
  EXPECT_EQ(Sets[0].Through, host::PcdDouble::Via::Pi);
  EXPECT_EQ(Sets[0].Value, Bytes{1});
  EXPECT_EQ(Pcd.Sets().size(), 5u);
  EXPECT_EQ(Pcd.GetCount(nullptr, 7), 1u);
}

}  // namespace

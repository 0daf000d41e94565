/*
 * Builds HII package lists byte by byte and runs them through the database and string protocols of
 * the host firmware. The builders nest: string blocks go into a string package, packages go into a
 * list, and the list's bytes reach the database through NewPackageList. The handle that comes back
 * is what the later calls take. Expected answers are worked out from the same built bytes, so a
 * change to a builder shifts what the tests compare against. Sizes are in/out arguments
 * throughout, so a test sets them again wherever an earlier answer would get in the way.
 */
#include <cstring>

#include "tests/host/FirmwareFixture.h"

namespace host {
namespace {

using testing::ElementsAre;

constexpr EFI_GUID kListGuid = {0x14702E6F, 0x73FB, 0x46D5, {0xBF, 0x5B, 0xF0, 0xAD, 0x78, 0x1A, 0x17, 0xB7}};
constexpr EFI_GUID kNeighbourGuid = {0x67FA951E, 0x4FA2, 0x9F4E, {0xA6, 0x58, 0x4D, 0xBD, 0x95, 0x4A, 0xC2, 0x2E}};

using Bytes = std::vector<uint8_t>;

// Low byte first, the order HII data uses: 0x1234 becomes 34 12.
void Put16(Bytes &B, uint16_t V) {
  B.push_back(V & 0xFF);
  B.push_back(V >> 8);
}
// Low half first, so the result is little-endian as a whole: 46 becomes 2E 00 00 00.
void Put32(Bytes &B, uint32_t V) {
  Put16(B, V & 0xFFFF);
  Put16(B, V >> 16);
}
// A package header packs a 24-bit length and an 8-bit type into four bytes. Length has to include
// these four bytes themselves, and anything above 0xFFFFFF would lose its top bits.
void PutHeader(Bytes &B, uint32_t Length, uint8_t Type) {
  B.push_back(Length & 0xFF);
  B.push_back((Length >> 8) & 0xFF);
  B.push_back((Length >> 16) & 0xFF);
  B.push_back(Type);
}

// String blocks, written as the build writes them.
struct Blocks {
  Bytes B;
  // Each text block takes the next string id, starting at 1; ids are never stored, only counted.
  // The terminator is written even for an empty string, because it is what marks the end of the
  // block.
  Blocks &Text(const std::u16string &T) {
    B.push_back(EFI_HII_SIBT_STRING_UCS2);
    for (char16_t C : T) Put16(B, C);
    Put16(B, 0);
    return *this;
  }
  // Moves the id counter on by N without adding any text, so those ids exist in the count but have
  // no string.
  Blocks &Skip2(uint16_t N) {
    B.push_back(EFI_HII_SIBT_SKIP2);
    Put16(B, N);
    return *this;
  }
  // The same as Skip2 with a one-byte count, so it covers at most 255 ids.
  Blocks &Skip1(uint8_t N) {
    B.push_back(0x20);
    B.push_back(N);
    return *this;
  }
  // Appends one byte with no payload, which also lets a test plant a block type the reader does
  // not know.
  Blocks &Raw(uint8_t V) {
    B.push_back(V);
    return *this;
  }
  Blocks &End() { return Raw(EFI_HII_SIBT_END); }
};

// The block bytes are taken as they are: the caller has to finish them with End(), since nothing
// here adds it.
Bytes StringPackage(const std::string &Language, const Blocks &Strings) {
  Bytes B;
  // 46 is the fixed part: 4 header, 4 header size, 4 string offset, 32 language window and 2 name
  // id. The language and its terminator follow, so "en-US" gives 46 + 5 + 1 = 52.
  const uint32_t HdrSize = 46 + Language.size() + 1;
  PutHeader(B, HdrSize + Strings.B.size(), EFI_HII_PACKAGE_STRINGS);
  Put32(B, HdrSize);
  // The offset of the string blocks equals the header size because they start right after the
  // language name.
  Put32(B, HdrSize);
  B.resize(B.size() + 32, 0);  // language window
  Put16(B, 1);                 // language name id
  B.insert(B.end(), Language.begin(), Language.end());
  B.push_back(0);
  B.insert(B.end(), Strings.B.begin(), Strings.B.end());
  return B;
}

// Lays out the GUID, the total length, the packages and a closing END package. With one 12-byte
// package the list is 16 + 4 + 12 + 4 = 36 bytes.
Bytes PackageList(const EFI_GUID &Guid, const std::vector<Bytes> &Packages) {
  Bytes B(reinterpret_cast<const uint8_t *>(&Guid), reinterpret_cast<const uint8_t *>(&Guid) + 16);
  // Holds the place of the total length, which is known only once the END package is in.
  Put32(B, 0);
  for (const Bytes &P : Packages) B.insert(B.end(), P.begin(), P.end());
  PutHeader(B, 4, EFI_HII_PACKAGE_END);
  uint32_t Length = B.size();
  // The length sits at offset 16, behind the GUID. The copy uses the host's byte order, which
  // agrees with Put32 on a little-endian host.
  std::memcpy(B.data() + 16, &Length, 4);
  return B;
}

// A package whose body is only filler, for tests that care about its type and size and not its
// content.
Bytes OtherPackage(uint8_t Type, size_t Extra) {
  Bytes B;
  PutHeader(B, 4 + Extra, Type);
  // The size given is the final one, so the four header bytes stay and only the Extra bytes behind
  // them are filled.
  B.resize(4 + Extra, 0x5A);
  return B;
}

class HiiTest : public FirmwareTest {
 protected:
  EFI_HII_DATABASE_PROTOCOL *Db = F.HiiDatabase();
  EFI_HII_STRING_PROTOCOL *Str = F.HiiString();

  // The list may be a temporary, since the database keeps its own copy. A failed registration is
  // recorded but does not stop the test, and the handle is then whatever the call left there, null
  // at the start.
  EFI_HII_HANDLE Register(const Bytes &List) {
    EFI_HII_HANDLE Handle = nullptr;
    EXPECT_EQ(Db->NewPackageList(Db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List.data()), nullptr, &Handle),
              EFI_SUCCESS);
    return Handle;
  }

  // en-US: ids 1-4; de-DE: id 1, ids 2-4 skipped, id 5; fr-FR: SKIP1 over 1-2.
  Bytes Strings() {
    // In fr-FR the skip uses up ids 1 and 2, so "Trois" is id 3. "Quatre" would be id 4, but the
    // 0x15 before it is a block of unknown length, so the walk cannot get to it.
    return PackageList(kListGuid, {StringPackage("en-US", Blocks().Text(u"English").Text(u"Two").Text(u"Three").Text(u"").End()),
                                   StringPackage("de-DE", Blocks().Text(u"Deutsch").Skip2(3).Text(u"F\u00fcnf").End()),
                                   StringPackage("fr-FR", Blocks().Skip1(2).Text(u"Trois").Raw(0x15).Text(u"Quatre").End())});
  }
};

TEST_F(HiiTest, NewPackageListValidatesAndCopies) {
  Bytes Good = PackageList(kListGuid, {OtherPackage(0x05, 8)});
  // Dropping the last four bytes removes the END package. The length is then lowered from 36 to
  // 32, so that the missing END is the only thing wrong.
  Bytes NoEnd = Good;
  NoEnd.resize(NoEnd.size() - 4);
  uint32_t Length = NoEnd.size();
  std::memcpy(NoEnd.data() + 16, &Length, 4);
  Bytes WrongLength = Good;
  // Offset 16 is the low byte of the list length, which now says 37 for 36 bytes.
  WrongLength[16] += 1;
  Bytes Overlong = Good;
  // Offset 20 is the low byte of the first package's length: it goes from 12 to 64, with only 16
  // bytes left in the list.
  Overlong[20] = 0x40;  // first package claims more bytes than the list has
  // PackageList still adds its own END, so the list ends correctly and only the early END is at
  // fault.
  Bytes EndNotLast = PackageList(kListGuid, {OtherPackage(EFI_HII_PACKAGE_END, 0), OtherPackage(0x05, 8)});
  struct Case {
    const char *What;
    const Bytes *List;
    bool Valid;
  } Cases[] = {{"well formed", &Good, true},
               {"no END package", &NoEnd, false},
               {"list length wrong", &WrongLength, false},
               {"package overruns the list", &Overlong, false},
               {"END before another package", &EndNotLast, false}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    Bytes Copy = *C.List;
    EFI_HII_HANDLE Handle = nullptr;
    EFI_STATUS Status =
        Db->NewPackageList(Db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(Copy.data()), nullptr, &Handle);
    EXPECT_EQ(Status, C.Valid ? EFI_SUCCESS : EFI_INVALID_PARAMETER);
    if (C.Valid) {
      std::fill(Copy.begin(), Copy.end(), 0);  // the database holds its own copy
      EXPECT_EQ(F.PackageListBytes(Handle), *C.List);
    }
    F.ClearErrors();
  }
  // Only the well formed case may leave a list behind; the refused ones add nothing.
  EXPECT_EQ(F.PackageLists().size(), 1u);
  EFI_HII_HANDLE Handle = nullptr;
  EXPECT_EQ(Db->NewPackageList(Db, nullptr, nullptr, &Handle), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Db->NewPackageList(Db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(Good.data()), nullptr, nullptr),
            EFI_INVALID_PARAMETER);
}

TEST_F(HiiTest, ListPackageListsByTypeWithSizing) {
  EFI_HII_HANDLE Mine = Register(Strings());
  EFI_HII_HANDLE Neighbour = Register(PackageList(kNeighbourGuid, {OtherPackage(0x05, 8)}));
  EFI_HII_HANDLE Buffer[4] = {};
  UINTN Length = 0;
  // Length counts bytes, not handles, and a too small buffer gets the needed size back in it.
  EXPECT_EQ(Db->ListPackageLists(Db, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Length, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Length, 2 * sizeof(EFI_HII_HANDLE));
  Length = sizeof(EFI_HII_HANDLE);
  EXPECT_EQ(Db->ListPackageLists(Db, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Length, Buffer), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Length, 2 * sizeof(EFI_HII_HANDLE));
  Length = sizeof(Buffer);
  ASSERT_EQ(Db->ListPackageLists(Db, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Length, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Length, 2 * sizeof(EFI_HII_HANDLE));
  // Handles come back in the order of registration.
  EXPECT_THAT(std::vector<EFI_HII_HANDLE>(Buffer, Buffer + 2), ElementsAre(Mine, Neighbour));

  // The last call lowered Length to what it used, so the full size is set again before each new
  // query.
  Length = sizeof(Buffer);
  ASSERT_EQ(Db->ListPackageLists(Db, EFI_HII_PACKAGE_STRINGS, nullptr, &Length, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Length, sizeof(EFI_HII_HANDLE));
  EXPECT_EQ(Buffer[0], Mine);
  Length = sizeof(Buffer);
  // Neither list holds a package of this type, which is an error and not an empty success.
  EXPECT_EQ(Db->ListPackageLists(Db, 0x06, nullptr, &Length, Buffer), EFI_NOT_FOUND);
  EXPECT_EQ(Db->ListPackageLists(Db, EFI_HII_PACKAGE_TYPE_ALL, nullptr, nullptr, Buffer), EFI_INVALID_PARAMETER);

  EXPECT_EQ(Db->RemovePackageList(Db, Mine), EFI_SUCCESS);
  EXPECT_EQ(Db->RemovePackageList(Db, Mine), EFI_NOT_FOUND);
  Length = sizeof(Buffer);
  // The neighbour is still registered but has no string package, so the type filter now matches
  // nothing.
  EXPECT_EQ(Db->ListPackageLists(Db, EFI_HII_PACKAGE_STRINGS, nullptr, &Length, Buffer), EFI_NOT_FOUND);
}

TEST_F(HiiTest, ListPackageListsFiltersGuidPackages) {
  Bytes Guided = OtherPackage(0xE0, 16);
  // The package's own GUID follows its four-byte header, and the 16 extra bytes are just enough
  // for it.
  std::memcpy(Guided.data() + 4, &kNeighbourGuid, 16);
  Register(Strings());
  EFI_HII_HANDLE WithGuid = Register(PackageList(kListGuid, {Guided}));
  EFI_HII_HANDLE Buffer[2] = {};
  UINTN Length = sizeof(Buffer);
  ASSERT_EQ(Db->ListPackageLists(Db, 0xE0, &kNeighbourGuid, &Length, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Length, sizeof(EFI_HII_HANDLE));
  EXPECT_EQ(Buffer[0], WithGuid);
  // kListGuid names the list that holds the package, not the package, so the filter must not match
  // on it.
  EXPECT_EQ(Db->ListPackageLists(Db, 0xE0, &kListGuid, &Length, Buffer), EFI_NOT_FOUND);
  EXPECT_EQ(Db->ListPackageLists(Db, EFI_HII_PACKAGE_TYPE_ALL, &kListGuid, &Length, Buffer), EFI_INVALID_PARAMETER);
}

TEST_F(HiiTest, ExportOneOrAll) {
  Bytes First = Strings();
  Bytes Second = PackageList(kNeighbourGuid, {OtherPackage(0x05, 3)});
  EFI_HII_HANDLE Handle = Register(First);
  Register(Second);
  // Room for both lists and 8 bytes more, filled with 0xEE so that an untouched buffer can be told
  // from a written one.
  Bytes Out(First.size() + Second.size() + 8, 0xEE);
  auto *Buffer = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Out.data());

  UINTN Size = 0;
  EXPECT_EQ(Db->ExportPackageLists(Db, Handle, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, First.size());
  Size = First.size() - 1;
  EXPECT_EQ(Db->ExportPackageLists(Db, Handle, &Size, Buffer), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Out[0], 0xEE) << "nothing written on a too small buffer";
  Size = Out.size();
  ASSERT_EQ(Db->ExportPackageLists(Db, Handle, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Size, First.size());
  EXPECT_EQ(Bytes(Out.begin(), Out.begin() + Size), First);

  Size = Out.size();
  // A null handle asks for every list, written back to back in the order of registration.
  ASSERT_EQ(Db->ExportPackageLists(Db, nullptr, &Size, Buffer), EFI_SUCCESS);
  Bytes Both = First;
  Both.insert(Both.end(), Second.begin(), Second.end());
  EXPECT_EQ(Bytes(Out.begin(), Out.begin() + Size), Both);

  // The address of a local is a non-null handle the database never gave out.
  int NotAHandle = 0;
  Size = Out.size();
  EXPECT_EQ(Db->ExportPackageLists(Db, &NotAHandle, &Size, Buffer), EFI_NOT_FOUND);
  EXPECT_EQ(Db->ExportPackageLists(Db, Handle, nullptr, Buffer), EFI_INVALID_PARAMETER);
}

TEST_F(HiiTest, GetLanguagesInPackageOrder) {
  EFI_HII_HANDLE Handle = Register(Strings());
  const std::string Expected = "en-US;de-DE;fr-FR";
  char Buffer[64];
  std::memset(Buffer, 'x', sizeof(Buffer));
  UINTN Size = 0;
  EXPECT_EQ(Str->GetLanguages(Str, Handle, nullptr, &Size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, Expected.size() + 1);
  // 17 bytes hold the three names and two semicolons but not the terminator, so the call must ask
  // for 18.
  Size = Expected.size();
  EXPECT_EQ(Str->GetLanguages(Str, Handle, Buffer, &Size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, Expected.size() + 1);
  // Size is not set here: the failed call before it left the needed 18.
  ASSERT_EQ(Str->GetLanguages(Str, Handle, Buffer, &Size), EFI_SUCCESS);
  EXPECT_STREQ(Buffer, Expected.c_str());

  int NotAHandle = 0;
  Size = sizeof(Buffer);
  EXPECT_EQ(Str->GetLanguages(Str, &NotAHandle, Buffer, &Size), EFI_NOT_FOUND);
  EXPECT_EQ(Str->GetLanguages(Str, nullptr, Buffer, &Size), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Str->GetLanguages(Str, Handle, Buffer, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Str->GetLanguages(Str, Handle, nullptr, &Size), EFI_INVALID_PARAMETER);
}

TEST_F(HiiTest, GetStringWalksTheBlocks) {
  // Registered first, with the same language and an id 1 of its own, so a lookup that ignored the
  // handle would answer "Neighbour".
  Register(PackageList(kNeighbourGuid, {StringPackage("en-US", Blocks().Text(u"Neighbour").End())}));
  EFI_HII_HANDLE Handle = Register(Strings());
  struct Case {
    const char *Language;
    EFI_STRING_ID Id;
    EFI_STATUS Status;
    std::u16string Text;
  } Cases[] = {
      {"en-US", 1, EFI_SUCCESS, u"English"},
      {"en-US", 3, EFI_SUCCESS, u"Three"},
      {"en-US", 4, EFI_SUCCESS, u""},
      {"en-US", 5, EFI_NOT_FOUND, u""},         // past the END block
      {"en-US", 0, EFI_NOT_FOUND, u""},
      {"de-DE", 1, EFI_SUCCESS, u"Deutsch"},
      {"de-DE", 2, EFI_NOT_FOUND, u""},         // skipped by SKIP2
      {"de-DE", 4, EFI_NOT_FOUND, u""},
      {"de-DE", 5, EFI_SUCCESS, u"F\u00fcnf"},  // counted past the skip
      {"fr-FR", 3, EFI_SUCCESS, u"Trois"},      // after SKIP1
      {"fr-FR", 4, EFI_NOT_FOUND, u""},         // behind an unknown block type
      {"de", 1, EFI_INVALID_LANGUAGE, u""},     // languages match exactly
      {"en-us", 1, EFI_INVALID_LANGUAGE, u""},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(std::string(C.Language) + " id " + std::to_string(C.Id));
    CHAR16 Buffer[32] = {};
    UINTN Size = sizeof(Buffer);
    EXPECT_EQ(Str->GetString(Str, C.Language, Handle, C.Id, Buffer, &Size, nullptr), C.Status);
    if (C.Status == EFI_SUCCESS) {
      EXPECT_EQ(std::u16string(Buffer), C.Text);
      // The size is in bytes with the terminator: 16 for "English", 2 for the empty string.
      EXPECT_EQ(Size, (C.Text.size() + 1) * 2);
    }
  }
}

TEST_F(HiiTest, GetStringSizing) {
  EFI_HII_HANDLE Handle = Register(Strings());
  CHAR16 Scratch[1] = {u'?'};
  UINTN Size = 0;
  EXPECT_EQ(Str->GetString(Str, "en-US", Handle, 1, Scratch, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 16u) << "seven characters and the terminator";
  // One byte short of the 16 needed, which catches a check that counts whole characters.
  Size = 15;
  CHAR16 Buffer[8] = {};
  EXPECT_EQ(Str->GetString(Str, "en-US", Handle, 1, Buffer, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 16u);
  EXPECT_EQ(Buffer[0], 0) << "nothing written on a too small buffer";
  EXPECT_EQ(Str->GetString(Str, "en-US", Handle, 1, Buffer, &Size, nullptr), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Buffer), u"English");

  // "English" does not fit in 8 bytes, so the answers below also show that bad arguments and
  // unknown handles are reported ahead of a small buffer.
  Size = 8;
  EXPECT_EQ(Str->GetString(Str, nullptr, Handle, 1, Buffer, &Size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Str->GetString(Str, "en-US", Handle, 1, Buffer, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Str->GetString(Str, "en-US", Handle, 1, nullptr, &Size, nullptr), EFI_INVALID_PARAMETER);
  int NotAHandle = 0;
  EXPECT_EQ(Str->GetString(Str, "en-US", &NotAHandle, 1, Buffer, &Size, nullptr), EFI_NOT_FOUND);
}

TEST_F(HiiTest, WrongThisIsReported) {
  // The copied table has working function pointers, but its address is not the one that was handed
  // out, and that alone must be refused.
  EFI_HII_DATABASE_PROTOCOL Copy = *Db;
  UINTN Length = 0;
  EXPECT_EQ(Copy.ListPackageLists(&Copy, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Length, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_THAT(F.Errors(), ElementsAre(testing::HasSubstr("This")));
  F.ClearErrors();
}

TEST_F(HiiTest, RemoveHiiTakesBothProtocolsAway) {
  F.RemoveHii();
  // Looks the protocols up by GUID because Db and Str were fetched before the removal and would
  // still be non-null.
  EXPECT_EQ(F.FindProtocol(EFI_HII_DATABASE_PROTOCOL_GUID), nullptr);
  EXPECT_EQ(F.FindProtocol(EFI_HII_STRING_PROTOCOL_GUID), nullptr);
}

}  // namespace
}  // namespace host

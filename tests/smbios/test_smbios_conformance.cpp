// The conformance checker and the dump format themselves: each rule catches
// the fault it is for, and a good table passes. smbios-check applies the same
// checks to dump files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/host/doubles/SmbiosDouble.h"
#include "strings/Languages.h"
#include "tools/smbios/SmbiosConformance.h"
#include "tools/smbios/SmbiosDump.h"

namespace {

using Bytes = std::vector<uint8_t>;
using host::SmbiosDouble;
using testing::HasSubstr;

// The header is type, length, then the handle low byte first, so handle 0x0102 is stored as 02 01.
// Record needs at least those four header bytes; it is taken by value, so the caller's structure
// stays as it was.
Bytes WithHandle(Bytes Record, uint16_t Handle) {
  Record[2] = uint8_t(Handle);
  Record[3] = uint8_t(Handle >> 8);
  return Record;
}

// Good structures of the checked types (formatted area after the header).
Bytes Bios() {
  // The body starts at offset 4, so the release date's string number 3 sits at 0x08. ROM size 0xFF
  // sends the reader to the extended size at 0x18, here 0x0020, or 32 MB.
  return SmbiosDouble::Build(0, {1, 2, 0x00, 0xF0, 3, 0xFF, 0x80, 0x99, 0x09, 0x3C, 0, 0, 0, 0, 3, 0x0F, 2, 3, 0xFF, 0xFF, 0x20, 0},
                             {"Brell", "V", "01/09/0987"});
}
// The string numbers are not in offset order: 5 and 6 belong to the SKU at 0x19 and the family at
// 0x1A, behind the 16 UUID bytes and the wake-up type at 0x18. All six strings are in use, so 7 is
// the first number out of range.
Bytes System() {
  Bytes Body = {1, 2, 3, 4};
  Body.insert(Body.end(), 16, 0xAB);
  Body.insert(Body.end(), {0x06, 5, 6});
  return SmbiosDouble::Build(1, Body, {"a", "b", "c", "d", "e", "f"});
}
// String 6 is the location at 0x0A, and the board type 0x0A is at 0x0D. With no contained handles,
// the last two zeros lie behind the count at 0x0E.
Bytes Board() { return SmbiosDouble::Build(2, {1, 2, 3, 4, 5, 1, 6, 0, 0, 0x0A, 0, 0, 0}, {"a", "b", "c", "d", "e", "f"}); }
// The contained element count and record length at 0x13 and 0x14 are both zero, which puts the SKU
// number at 0x15. It is 0 here, meaning no string, and that must pass.
Bytes Chassis() {
  return SmbiosDouble::Build(3, {1, 0x01, 2, 3, 4, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {"a", "b", "c", "d"});
}
Bytes Oem() { return SmbiosDouble::Build(11, {4}, {"1", "2", "3", "4"}); }
// Fifteen reserved zeros fill 0x06 to 0x14, so the current language, string 5, lands at 0x15.
Bytes Language() {
  Bytes Body = {kLanguageCount, 1};
  Body.insert(Body.end(), 15, 0);
  Body.push_back(5);
  // The code array ends in a null pointer; the -1 leaves it out, because a std::string cannot be
  // built from null.
  std::vector<std::string> Codes(std::begin(kBiosLanguageCodes), std::end(kBiosLanguageCodes) - 1);
  return SmbiosDouble::Build(13, Body, Codes);
}

std::vector<Bytes> GoodStructures() {
  std::vector<Bytes> All = {Bios(), System(), Board(), Chassis(), Oem(), Language()};
  for (size_t I = 0; I < All.size(); ++I) All[I] = WithHandle(All[I], uint16_t(I + 1));
  return All;
}

TEST(Conformance, AGoodTablePasses) {
  auto Result = smbios::CheckTable(smbios::BuildTable(GoodStructures()));
  EXPECT_TRUE(Result.Ok()) << Result.Report();
  // Six structures plus the End-of-Table, type 127, that BuildTable appends.
  EXPECT_EQ(Result.Structures.size(), 7u);
  EXPECT_EQ(Result.Structures.back().Type, 127);
  EXPECT_EQ(Result.Structures[4].Strings, (std::vector<std::string>{"1", "2", "3", "4"}));
}

// One single-byte change to an otherwise good table. Offset counts from the start of the
// structure, header included, so 0x04 is the first byte of the body.
struct Fault {
  const char *Name;
  size_t Row;                          // index into GoodStructures
  size_t Offset;                       // byte to change
  uint8_t Value;
  const char *Field;                   // reported field
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Fault.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Fault &Case, std::ostream *Out) { *Out << Case.Name; }

class ConformanceFault : public testing::TestWithParam<Fault> {};

// The good table has no violations, so the changed byte must account for exactly one. A new row
// must therefore break one rule only and leave the length and the strings intact, or the count
// fails.
TEST_P(ConformanceFault, IsReportedByRecordAndField) {
  const Fault &F = GetParam();
  auto Structures = GoodStructures();
  Structures[F.Row][F.Offset] = F.Value;
  auto Result = smbios::CheckTable(smbios::BuildTable(Structures));
  // A fatal check, since the next line reads the first element.
  ASSERT_EQ(Result.Violations.size(), 1u) << Result.Report();
  const smbios::Violation &V = Result.Violations[0];
  EXPECT_EQ(V.Type, Structures[F.Row][0]);
  EXPECT_EQ(V.Handle, F.Row + 1);
  EXPECT_EQ(V.Field, F.Field);
  EXPECT_THAT(V.Text(), HasSubstr(F.Field));
}

// Row follows the order in GoodStructures: 0 BIOS, 1 system, 2 board, 3 chassis, 4 OEM strings, 5
// language. ChassisType0 writes 0x80, the lock bit with type 0 below it. The last row lowers the
// installable count to 4 while the current language stays 5, instead of raising the current
// language.
INSTANTIATE_TEST_SUITE_P(
    Rules, ConformanceFault,
    testing::Values(Fault{"BiosStringBeyondTheSet", 0, 0x08, 4, "BIOS Release Date"},
                    Fault{"SystemStringBeyondTheSet", 1, 0x1A, 7, "Family"},
                    Fault{"WakeUpType9", 1, 0x18, 9, "Wake-up Type"},
                    Fault{"BoardType0", 2, 0x0D, 0, "Board Type"},
                    Fault{"BoardTypeE", 2, 0x0D, 0x0E, "Board Type"},
                    Fault{"BoardStringBeyondTheSet", 2, 0x0A, 7, "Location in Chassis"},
                    Fault{"ChassisType0", 3, 0x05, 0x80, "Type"},
                    Fault{"ChassisType25", 3, 0x05, 0x25, "Type"},
                    Fault{"BootUpState0", 3, 0x09, 0, "Boot-up State"},
                    Fault{"PowerSupplyState7", 3, 0x0A, 7, "Power Supply State"},
                    Fault{"ThermalState7", 3, 0x0B, 7, "Thermal State"},
                    Fault{"SecurityStatus6", 3, 0x0C, 6, "Security Status"},
                    Fault{"ChassisSkuBeyondTheSet", 3, 0x15, 5, "SKU Number"},
                    Fault{"OemCountAboveTheStrings", 4, 0x04, 5, "Count"},
                    Fault{"LanguageReservedByteSet", 5, 0x0A, 1, "Reserved"},
                    Fault{"CurrentLanguage0", 5, 0x15, 0, "Current Language"},
                    Fault{"CurrentLanguageBeyondTheInstallable", 5, 0x04, 4, "Current Language"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(Conformance, ChassisLockBitIsNotPartOfTheType) {
  auto Structures = GoodStructures();
  // 0x81 is lock bit 0x80 plus type 1, so masking the top bit leaves a valid type.
  Structures[3][0x05] = 0x81;
  EXPECT_TRUE(smbios::CheckTable(smbios::BuildTable(Structures)).Ok());
}

TEST(Conformance, StructuralFaultsStopTheWalkAndAreReported) {
  auto Structures = GoodStructures();
  Structures[1][1] = 3;  // header length below 4
  auto Short = smbios::CheckTable(smbios::BuildTable(Structures));
  ASSERT_FALSE(Short.Ok());
  EXPECT_EQ(Short.Violations.back().Field, "Length");
  // Only the BIOS structure ahead of the bad one is kept: a length below the header size gives no
  // place from which to find the next structure.
  EXPECT_EQ(Short.Structures.size(), 1u);

  Bytes Table = smbios::BuildTable(GoodStructures());
  Table.resize(Table.size() - 1);  // the End-of-Table loses its last NUL
  auto Open = smbios::CheckTable(Table);
  ASSERT_FALSE(Open.Ok());
  EXPECT_EQ(Open.Violations.back().Field, "String set");
  EXPECT_EQ(Open.Violations.back().Type, 127);

  // No strings but only one zero byte behind the formatted area.
  Bytes Single = {126, 4, 1, 0, 0, 126, 4, 2, 0, 0, 0};
  auto One = smbios::CheckTable(Single);
  ASSERT_FALSE(One.Ok());
  // After the first four-byte header comes one zero and then 126, the type of the next structure,
  // where a second zero should close the empty set. Only the first violation is pinned down; what
  // follows from it is left open.
  EXPECT_EQ(One.Violations.front().Field, "String set");

  auto Twice = GoodStructures();
  // The board takes handle 1, which the BIOS structure already has. The walk itself is unaffected,
  // hence exactly one violation.
  Twice[2] = WithHandle(Twice[2], 1);
  auto Duplicate = smbios::CheckTable(smbios::BuildTable(Twice));
  ASSERT_EQ(Duplicate.Violations.size(), 1u);
  EXPECT_EQ(Duplicate.Violations[0].Field, "Handle");
}

TEST(Conformance, CheckStructureWantsExactlyOneStructure) {
  EXPECT_TRUE(smbios::CheckStructure(Oem()).Ok());
  Bytes Extra = Oem();
  // One zero behind the closing double NUL is already more than one structure.
  Extra.push_back(0);
  EXPECT_FALSE(smbios::CheckStructure(Extra).Ok());
}

TEST(Dump, EntryPointPointsAtTheTableAndSumsToZero) {
  Bytes Table = smbios::BuildTable(GoodStructures());
  Bytes Dump = smbios::MakeDump(Table, 3, 2);
  // The entry point is 0x18 bytes long, but the table begins at offset 32, so eight bytes of
  // padding lie between them.
  ASSERT_EQ(Dump.size(), 32 + Table.size());
  EXPECT_EQ(std::string(Dump.begin(), Dump.begin() + 5), "_SM3_");
  EXPECT_EQ(Dump[6], 0x18);
  uint8_t Sum = 0;
  // The checksum byte makes the entry point's bytes add up to 0 modulo 256; the cast keeps the sum
  // in eight bits.
  for (size_t I = 0; I < 0x18; ++I) Sum = uint8_t(Sum + Dump[I]);
  EXPECT_EQ(Sum, 0);
  auto Image = smbios::ReadImage(Dump);
  EXPECT_EQ(Image.EntryPoint, "_SM3_");
  EXPECT_EQ(Image.Major, 3);
  EXPECT_EQ(Image.Minor, 2);
  EXPECT_TRUE(Image.Problems.empty());
  EXPECT_EQ(Image.Table, Table);

  Dump[0x08] ^= 1;  // the checksum no longer holds
  EXPECT_FALSE(smbios::ReadImage(Dump).Problems.empty());
  // A file without an anchor is a bare table.
  EXPECT_EQ(smbios::ReadImage(Table).EntryPoint, "");
}

// smbios-check on files, as the firmware runs use it.
class CheckTool : public testing::Test {
 protected:
  void TearDown() override {
    for (const auto &P : Files) std::filesystem::remove(P);
  }
  // The process id keeps parallel runs apart. The stream is a temporary, closed at the end of its
  // statement, so the bytes are on disk before the tool starts. A path that cannot be opened is
  // not reported here, and the last check in the test below uses that.
  std::string File(const std::string &Name, const Bytes &Data) {
    std::string Path = (std::filesystem::temp_directory_path() / ("smbios-check-" + std::to_string(getpid()) + "-" + Name)).string();
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char *>(Data.data()), std::streamsize(Data.size()));
    Files.push_back(Path);
    return Path;
  }
  // Returns the tool's exit code, or -1 if it did not exit normally. Arguments pass through the
  // shell, so blanks separate them. The pipe is read to its end before pclose, so the tool can
  // finish writing.
  int Run(const std::string &Arguments, std::string *Output = nullptr) {
    FILE *Pipe = popen((std::string(SMBIOS_CHECK_PROGRAM) + " " + Arguments + " 2>&1").c_str(), "r");
    std::string Text;
    char Chunk[1024];
    size_t Read;
    while ((Read = fread(Chunk, 1, sizeof(Chunk), Pipe)) > 0) Text.append(Chunk, Read);
    int Status = pclose(Pipe);
    if (Output) *Output = Text;
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  }
  std::vector<std::string> Files;
};

TEST_F(CheckTool, PassesAGoodDumpAndReportsABadOne) {
  Bytes Table = smbios::BuildTable(GoodStructures());
  std::string Out;
  EXPECT_EQ(Run(File("good.bin", smbios::MakeDump(Table)), &Out), 0) << Out;
  EXPECT_THAT(Out, HasSubstr("7 structures (_SM3_ entry point), 0 violations"));

  auto Structures = GoodStructures();
  Structures[1][0x18] = 9;
  // Exit code 1 means the file was read but has violations. Row 1 carries handle 2, which is the
  // 0x0002 looked for below.
  EXPECT_EQ(Run(File("bad.bin", smbios::MakeDump(smbios::BuildTable(Structures))), &Out), 1);
  EXPECT_THAT(Out, HasSubstr("type 1 handle 0x0002"));
  EXPECT_THAT(Out, HasSubstr("Wake-up Type"));

  // A bare table wrapped by the tool is a dump it reads back the same.
  std::string Wrapped = File("wrapped.bin", {});
  // The empty wrapped.bin was made through File so that TearDown removes what the tool writes
  // there.
  EXPECT_EQ(Run("--make-dump " + File("table.bin", Table) + " " + Wrapped + " 3.1"), 0);
  auto Read = smbios::ReadFile(Wrapped);
  ASSERT_TRUE(Read.has_value());
  EXPECT_EQ(*Read, smbios::MakeDump(Table, 3, 1));
  // The directory does not exist, so nothing was written, and the added x names a file that was
  // never made. Unreadable input gives 2, distinct from the 1 for violations.
  EXPECT_EQ(Run(File("missing-dir/none.bin", {}) + "x"), 2);
}

}  // namespace

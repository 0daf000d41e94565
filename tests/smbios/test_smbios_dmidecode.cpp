// The host table saved as a dmidecode dump and decoded by the real dmidecode:
// what a person reading `dmidecode` output on the machine would see.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "SmbiosMiscFixture.h"
#include "strings/Languages.h"

namespace smbios_test {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr const char *kDmidecode = "/usr/sbin/dmidecode";

struct Decoded {
  // Stays -1 when the program could not be started, and is -1 too when it ended by a signal, so
  // neither can pass for an exit code.
  int Exit = -1;
  std::string Output;                 // stdout and stderr together
};

// Reads until end of file and only then calls pclose, which waits for the program and yields its
// status. Arguments are split by the shell.
Decoded RunDmidecode(const std::string &Arguments) {
  Decoded Result;
  const std::string Command = std::string(kDmidecode) + " " + Arguments + " 2>&1";
  FILE *Pipe = popen(Command.c_str(), "r");
  if (Pipe == nullptr) return Result;
  char Chunk[4096];
  size_t Read;
  while ((Read = fread(Chunk, 1, sizeof(Chunk), Pipe)) > 0) Result.Output.append(Chunk, Read);
  int Status = pclose(Pipe);
  Result.Exit = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  return Result;
}

// The "Name: value" lines of the first section titled Title.
std::map<std::string, std::string> Section(const std::string &Output, const std::string &Title) {
  std::map<std::string, std::string> Fields;
  std::istringstream In(Output);
  std::string Line;
  bool Inside = false;
  while (std::getline(In, Line)) {
    if (!Inside) {
      // The title must match the whole line. The continue keeps the title itself out of the
      // fields.
      Inside = Line == Title;
      continue;
    }
    // dmidecode ends a section with an empty line; stopping here keeps a later section of the same
    // title from overwriting these fields.
    if (Line.empty()) break;
    // Fields are indented by one tab. Two tabs mark the entries of a list, such as the BIOS
    // characteristics, so tests look for those in the raw output instead.
    if (Line.size() < 2 || Line[0] != '\t' || Line[1] == '\t') continue;
    size_t Colon = Line.find(": ");
    if (Colon == std::string::npos) continue;
    // For "\tVendor: Brell" the colon is at 7: the name is the 6 characters from 1, the value
    // starts at 9. The first ": " splits the line, so a value may contain another, and a value of
    // one blank is kept.
    Fields[Line.substr(1, Colon - 1)] = Line.substr(Colon + 2);
  }
  return Fields;
}

class DmidecodeTest : public SmbiosMiscTest {
 protected:
  void SetUp() override {
    // A skip in SetUp leaves out the test body, but TearDown still runs, with Path empty and no
    // machine made.
    if (access(kDmidecode, X_OK) != 0) GTEST_SKIP() << "dmidecode is not installed";
    SmbiosMiscTest::SetUp();
    Path = (std::filesystem::temp_directory_path() /
            ("smbios-misc-" + std::to_string(getpid()) + "-" +
             testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin"))
               .string();
  }
  void TearDown() override {
    if (!Path.empty()) std::filesystem::remove(Path);
    SmbiosMiscTest::TearDown();
  }
  // Needs a booted machine. The dump carries the version the protocol reports, because dmidecode
  // reads some fields by version, the UUID byte order among them. The checks do not abort, as
  // fatal assertions need a void function.
  Decoded SaveAndDecode() {
    std::string Error;
    EXPECT_TRUE(smbios::WriteDump(Path, Table(), M->Smbios.Protocol()->MajorVersion, M->Smbios.Protocol()->MinorVersion, &Error))
        << Error;
    Decoded D = RunDmidecode("--from-dump " + Path);
    EXPECT_EQ(D.Exit, 0) << D.Output;
    EXPECT_THAT(D.Output, Not(HasSubstr("BAD INDEX")));
    EXPECT_THAT(D.Output, Not(HasSubstr("OUT OF SPEC")));
    EXPECT_THAT(D.Output, Not(HasSubstr("Invalid entry length")));
    EXPECT_THAT(D.Output, Not(HasSubstr("Wrong DMI structures")));
    EXPECT_THAT(D.Output, Not(HasSubstr("truncated")));
    EXPECT_THAT(D.Output, Not(HasSubstr("Checksum")));
    // dmidecode also prints this word for fields whose valid value means unknown, so a record that
    // uses such a value fails here too.
    EXPECT_THAT(D.Output, Not(HasSubstr("Unknown")));
    return D;
  }
  std::string Path;
};

TEST_F(DmidecodeTest, DecodesEveryRecordAsTheDriverMeantIt) {
  ASSERT_EQ(Boot(FullWorld()), EFI_SUCCESS);
  const Decoded D = SaveAndDecode();

  // Indexing the map with a name dmidecode did not print gives an empty string, so a missing line
  // fails against the expected text.
  auto Bios = Section(D.Output, "BIOS Information");
  EXPECT_EQ(Bios["Vendor"], "Brell");
  EXPECT_EQ(Bios["Version"], "ABC Ver. 01.02.03");
  // Month 1, day 9 and year 987 of the identity block, padded to two, two and four digits.
  EXPECT_EQ(Bios["Release Date"], "01/09/0987");
  // The starting segment 0xF000 times 16.
  EXPECT_EQ(Bios["Address"], "0xF0000");
  EXPECT_EQ(Bios["ROM Size"], "32 MB");
  EXPECT_EQ(Bios["BIOS Revision"], "2.3");
  EXPECT_THAT(D.Output, HasSubstr("\t\tUEFI is supported\n"));
  EXPECT_THAT(D.Output, HasSubstr("\t\tPrinter services are supported (int 17h)\n"));
  EXPECT_THAT(D.Output, Not(HasSubstr("Firmware Revision")));  // no embedded controller version

  auto System = Section(D.Output, "System Information");
  EXPECT_EQ(System["Manufacturer"], "Brell");
  EXPECT_EQ(System["Product Name"], "Brell Book 14");
  // A single blank is a real string in the table. Compare the chassis SKU below, where string
  // number 0 makes dmidecode print "Not Specified".
  EXPECT_EQ(System["Version"], " ");
  EXPECT_EQ(System["Serial Number"], "SN0001");
  // SMBIOS 2.6 and later: the first three fields little-endian.
  EXPECT_EQ(System["UUID"], "33221100-5544-7766-8899-aabbccddeeff");
  EXPECT_EQ(System["Wake-up Type"], "Power Switch");
  EXPECT_EQ(System["SKU Number"], "SKU-7");
  EXPECT_EQ(System["Family"], "Book");

  auto Board = Section(D.Output, "Base Board Information");
  EXPECT_EQ(Board["Manufacturer"], "Brell");
  // The board id 0x0BEE from the PCD as four hex digits, leading zero included.
  EXPECT_EQ(Board["Product Name"], "0BEE");
  EXPECT_EQ(Board["Serial Number"], "MB0001");
  EXPECT_EQ(Board["Type"], "Motherboard");
  EXPECT_EQ(Board["Contained Object Handles"], "0");
  EXPECT_THAT(D.Output, HasSubstr("\t\tBoard is a hosting board\n"));

  auto Chassis = Section(D.Output, "Chassis Information");
  EXPECT_EQ(Chassis["Manufacturer"], "Brell");
  EXPECT_EQ(Chassis["Type"], "Other");
  EXPECT_EQ(Chassis["Lock"], "Not Present");
  // The chassis shows the system serial, not the board's MB0001.
  EXPECT_EQ(Chassis["Serial Number"], "SN0001");
  EXPECT_EQ(Chassis["Asset Tag"], "ASSET-42");
  EXPECT_EQ(Chassis["Boot-up State"], "Safe");
  EXPECT_EQ(Chassis["Power Supply State"], "Safe");
  EXPECT_EQ(Chassis["Thermal State"], "Safe");
  EXPECT_EQ(Chassis["Security Status"], "None");
  EXPECT_EQ(Chassis["OEM Information"], "0x00000000");
  EXPECT_EQ(Chassis["Contained Elements"], "0");
  EXPECT_EQ(Chassis["SKU Number"], "Not Specified");

  auto Oem = Section(D.Output, "OEM Strings");
  EXPECT_EQ(Oem["String 1"], "FBYTE#ABC;");
  EXPECT_EQ(Oem["String 2"], "BUILDID#123;");
  EXPECT_EQ(Oem["String 3"], "EDK2_1");
  EXPECT_EQ(Oem["String 4"], "Buff=2");

  auto Language = Section(D.Output, "BIOS Language Information");
  EXPECT_EQ(Language["Language Description Format"], "Abbreviated");
  EXPECT_EQ(Language["Installable Languages"], std::to_string(kLanguageCount));
  EXPECT_EQ(Language["Currently Installed Language"], "frFR");  // index 4
  std::string Listed;
  // The list ends at a null pointer. Joining all codes into one text demands that dmidecode lists
  // them together and in the order of the array.
  for (const CHAR8 *const *Code = kBiosLanguageCodes; *Code != nullptr; ++Code) Listed += std::string("\t\t") + *Code + "\n";
  EXPECT_THAT(D.Output, HasSubstr(Listed));
}

// No tags, factory configuration or build id variable exists here, while the protocols and PCDs
// are still present. The stored UUID is all 0xFF, which counts as unset, so the driver has to get
// a new one.
TEST_F(DmidecodeTest, DefaultsAndTheNewUuidDecodeCleanlyToo) {
  World W;
  W.Mud = Mud().Uuid(kUnsetUuid).Data;
  W.LanguageIndex = 0;
  ASSERT_EQ(Boot(W), EFI_SUCCESS);
  const Decoded D = SaveAndDecode();
  // The first UUID the service double generates; the record must show this one, not the 0xFF
  // bytes.
  const auto Uuid = host::PlatformUtilityServiceDouble::Generated(1);
  char Expected[40];
  // The first three fields are printed with their bytes reversed, indices 3 2 1 0, 5 4 and 7 6,
  // and the rest in stored order. That makes 36 characters and a terminator, which fit in 40.
  std::snprintf(Expected, sizeof(Expected), "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", Uuid[3],
                Uuid[2], Uuid[1], Uuid[0], Uuid[5], Uuid[4], Uuid[7], Uuid[6], Uuid[8], Uuid[9], Uuid[10], Uuid[11], Uuid[12],
                Uuid[13], Uuid[14], Uuid[15]);
  EXPECT_EQ(Section(D.Output, "System Information")["UUID"], Expected);
  // The serial field is all zeros, yet a blank is expected: an SMBIOS string set cannot hold an
  // empty string.
  EXPECT_EQ(Section(D.Output, "System Information")["Serial Number"], " ");
  // The identity block still has the prefix ABC, so the empty part shows that this text comes from
  // the absent factory configuration variable.
  EXPECT_EQ(Section(D.Output, "OEM Strings")["String 1"], "FBYTE#;");
  EXPECT_EQ(Section(D.Output, "BIOS Language Information")["Currently Installed Language"], "enUS");
  // dmidecode's own string lookup agrees with the table.
  EXPECT_EQ(RunDmidecode("--from-dump " + Path + " -s system-manufacturer").Output, "Brell\n");
  // The dump written by SaveAndDecode is still there, since only TearDown removes it. With -s
  // dmidecode prints just the value and a newline.
  EXPECT_EQ(RunDmidecode("--from-dump " + Path + " -s baseboard-product-name").Output, "0BEE\n");
}

}  // namespace
}  // namespace smbios_test

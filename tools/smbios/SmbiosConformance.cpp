/*
 * Walks a table structure by structure and collects rule violations rather than stopping at the
 * first one. CheckTable delimits a structure, compares its handle with those already seen, checks
 * its fields, then moves on by the size that delimiting found. Delimiting has to come first, since
 * the field checks rely on the formatted bytes and the string list it fills. A structure that
 * cannot be delimited ends the walk, because the start of the next one is then unknown.
 * CheckStructure reuses the same walk and adds a check for leftover bytes.
 */
#include "tools/smbios/SmbiosConformance.h"

#include <cstdio>
#include <set>

namespace smbios {

namespace {

constexpr uint8_t kEndOfTable = 127;
constexpr size_t kHeaderSize = 4;

// Digits is a minimum width, so larger values are not cut: Hex(0x1A, 4) gives "0x001A".
std::string Hex(unsigned Value, int Digits) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "0x%0*X", Digits, Value);
  return Text;
}

struct StringField {
  uint8_t Offset;
  const char *Name;
};

// String-number fields of the types checked, by offset in the formatted area
// (a field lies beyond a shorter structure of an older version and is then
// not checked).
std::vector<StringField> StringFieldsOf(const Structure &S) {
  switch (S.Type) {
    case 0:
      return {{0x04, "Vendor"}, {0x05, "BIOS Version"}, {0x08, "BIOS Release Date"}};
    case 1:
      return {{0x04, "Manufacturer"}, {0x05, "Product Name"}, {0x06, "Version"},
              {0x07, "Serial Number"}, {0x19, "SKU Number"}, {0x1A, "Family"}};
    case 2:
      return {{0x04, "Manufacturer"}, {0x05, "Product"}, {0x06, "Version"},
              {0x07, "Serial Number"}, {0x08, "Asset Tag"}, {0x0A, "Location in Chassis"}};
    case 3: {
      std::vector<StringField> Fields = {{0x04, "Manufacturer"}, {0x06, "Version"}, {0x07, "Serial Number"},
                                         {0x08, "Asset Tag Number"}};
      // SKU Number follows the contained elements.
      if (S.Formatted.size() > 0x14) {
        // 0x13 holds the element count and 0x14 the size of each: 2 elements of 3 bytes put the
        // SKU number at 0x15 + 6 = 0x1B.
        size_t Sku = 0x15 + size_t(S.Formatted[0x13]) * S.Formatted[0x14];
        // The offset must fit the one-byte StringField::Offset. Nothing is lost by the limit, as a
        // one-byte Length cannot reach offset 0x100.
        if (Sku < 0x100) Fields.push_back({static_cast<uint8_t>(Sku), "SKU Number"});
      }
      return Fields;
    }
    case 13:
      return {{0x15, "Current Language"}};
    default:
      return {};
  }
}

class Checker {
 public:
  explicit Checker(CheckResult &Out) : Out_(Out) {}

  void Fail(const Structure &S, const std::string &Field, const std::string &Problem) {
    Out_.Violations.push_back({S.Type, S.Handle, S.Offset, Field, Problem});
  }

  // A byte field that must lie in [Low, High] (after Mask).
  void Range(const Structure &S, size_t Offset, const char *Field, unsigned Low, unsigned High, uint8_t Mask = 0xFF) {
    // A structure that ends before the field is skipped, not reported.
    if (S.Formatted.size() <= Offset) return;
    // The message shows the masked value, not the raw byte.
    unsigned Value = S.Formatted[Offset] & Mask;
    if (Value < Low || Value > High)
      Fail(S, Field, "value " + Hex(Value, 2) + " outside " + Hex(Low, 2) + "-" + Hex(High, 2));
  }

  void Fields(const Structure &S) {
    const size_t Strings = S.Strings.size();
    for (const StringField &F : StringFieldsOf(S)) {
      if (S.Formatted.size() <= F.Offset) continue;
      // Number 0 stands for "no string" and passes; strings count from 1, so a number equal to the
      // string count is still valid.
      unsigned Number = S.Formatted[F.Offset];
      if (Number > Strings)
        Fail(S, F.Name, "string " + std::to_string(Number) + " but the structure has " + std::to_string(Strings));
    }
    switch (S.Type) {
      case 1:
        Range(S, 0x18, "Wake-up Type", 0x00, 0x08);
        break;
      case 2:
        Range(S, 0x0D, "Board Type", 0x01, 0x0D);
        if (S.Formatted.size() > 0x0E) {
          // Each contained handle takes two bytes after the count at 0x0E: 2 handles need 0x0F + 4
          // = 0x13 bytes.
          size_t Needed = 0x0F + 2 * size_t(S.Formatted[0x0E]);
          if (Needed > S.Formatted.size())
            Fail(S, "Number of Contained Object Handles", "handles reach beyond the formatted area");
        }
        break;
      case 3:
        // Bit 7 of this byte is the chassis lock flag, so it is masked off: 0x83 is checked as
        // type 0x03.
        Range(S, 0x05, "Type", 0x01, 0x24, 0x7F);
        Range(S, 0x09, "Boot-up State", 0x01, 0x06);
        Range(S, 0x0A, "Power Supply State", 0x01, 0x06);
        Range(S, 0x0B, "Thermal State", 0x01, 0x06);
        Range(S, 0x0C, "Security Status", 0x01, 0x05);
        if (S.Formatted.size() > 0x14) {
          // The same sum that places the SKU number; here it is the least length that holds all
          // the elements.
          size_t Needed = 0x15 + size_t(S.Formatted[0x13]) * S.Formatted[0x14];
          if (Needed > S.Formatted.size()) Fail(S, "Contained Elements", "elements reach beyond the formatted area");
        }
        break;
      case 11:
        if (S.Formatted.size() > 0x04 && S.Formatted[0x04] > Strings)
          Fail(S, "Count", std::to_string(S.Formatted[0x04]) + " strings counted but " + std::to_string(Strings) + " present");
        break;
      case 13:
        // The checks below index up to 0x15 without further tests, so a shorter structure has to
        // leave the switch here.
        if (S.Formatted.size() < 0x16) {
          Fail(S, "Length", "shorter than the 0x16 bytes of BIOS Language Information");
          break;
        }
        for (size_t Offset = 0x06; Offset <= 0x14; ++Offset)
          if (S.Formatted[Offset] != 0) {
            Fail(S, "Reserved", "byte at offset " + Hex(unsigned(Offset), 2) + " is " + Hex(S.Formatted[Offset], 2));
            // Leaves only the loop: the first nonzero reserved byte is reported and the language
            // checks still run.
            break;
          }
        if (S.Formatted[0x04] > Strings)
          Fail(S, "Installable Languages", std::to_string(S.Formatted[0x04]) + " but " + std::to_string(Strings) + " strings");
        // Stricter than the string check above, which lets 0 through: the current language must be
        // from 1 to the installable count, so a count of 0 makes every value fail.
        if (S.Formatted[0x15] < 1 || S.Formatted[0x15] > S.Formatted[0x04])
          Fail(S, "Current Language", "string " + std::to_string(S.Formatted[0x15]) + " is not one of the " +
                                          std::to_string(S.Formatted[0x04]) + " installable languages");
        break;
      default:
        break;
    }
  }

  // Delimits the structure at Offset. False when it cannot be (reported).
  bool Delimit(const std::vector<uint8_t> &Table, size_t Offset, Structure &S) {
    S.Offset = Offset;
    if (Table.size() - Offset < kHeaderSize) {
      // The caller keeps Offset below the table size, so the type byte exists; the handle may not,
      // and is reported as 0.
      S.Type = Table[Offset];
      Fail(S, "Header", "only " + std::to_string(Table.size() - Offset) + " bytes left for a 4-byte header");
      return false;
    }
    S.Type = Table[Offset];
    S.Length = Table[Offset + 1];
    // The handle is stored low byte first: 0x34 0x12 reads as 0x1234.
    S.Handle = uint16_t(Table[Offset + 2] | Table[Offset + 3] << 8);
    // The length includes the header itself; a smaller one would make the string set start inside
    // the header.
    if (S.Length < kHeaderSize) {
      Fail(S, "Length", "header length " + std::to_string(S.Length) + " below 4");
      return false;
    }
    if (Table.size() - Offset < S.Length) {
      S.Formatted.assign(Table.begin() + Offset, Table.end());
      Fail(S, "Length", "formatted area of " + std::to_string(S.Length) + " bytes runs past the table end");
      return false;
    }
    S.Formatted.assign(Table.begin() + Offset, Table.begin() + Offset + S.Length);
    // The string set: strings up to an empty one; without strings it is the
    // two zero bytes alone.
    size_t At = Offset + S.Length;
    // Must be tested before the string loop, which would stop at the first zero and count only one
    // of the two.
    if (At + 1 < Table.size() && Table[At] == 0 && Table[At + 1] == 0) {
      S.Size = S.Length + 2u;
      return true;
    }
    while (At < Table.size() && Table[At] != 0) {
      size_t End = At;
      while (End < Table.size() && Table[End] != 0) ++End;
      // The string has no NUL before the table end. At still points to its first character, so the
      // test after the loop reports it.
      if (End == Table.size()) break;
      S.Strings.emplace_back(reinterpret_cast<const char *>(&Table[At]), End - At);
      At = End + 1;
    }
    // A set without strings that has only one zero byte is cut short too.
    if (At >= Table.size() || Table[At] != 0 || S.Strings.empty()) {
      Fail(S, "String set", "not ended by a double NUL before the table end");
      return false;
    }
    // At is on the closing zero, which belongs to the structure: a 4-byte header followed by "A",
    // NUL, NUL gives At = Offset + 6 and Size 7.
    S.Size = At + 1 - Offset;
    return true;
  }

 private:
  CheckResult &Out_;
};

}  // namespace

std::string Violation::Text() const {
  return "type " + std::to_string(Type) + " handle " + Hex(Handle, 4) + " at " + Hex(unsigned(Offset), 4) + ": " + Field +
         ": " + Problem;
}

std::string CheckResult::Report() const {
  std::string Out;
  for (const Violation &V : Violations) Out += V.Text() + "\n";
  return Out;
}

CheckResult CheckTable(const std::vector<uint8_t> &Table) {
  CheckResult Result;
  Checker Check(Result);
  std::set<uint16_t> Handles;
  size_t Offset = 0;
  while (Offset < Table.size()) {
    Structure S;
    if (!Check.Delimit(Table, Offset, S)) break;
    // A repeated handle is only reported; the structure is still checked and kept.
    if (!Handles.insert(S.Handle).second) Check.Fail(S, "Handle", "used by an earlier structure too");
    Check.Fields(S);
    // Size is at least 6 once Delimit succeeds, so each pass moves forward and the loop ends.
    Offset += S.Size;
    // Read before the move below hands S over to the result. Bytes after an End-of-Table structure
    // are not looked at.
    const bool End = S.Type == kEndOfTable;
    Result.Structures.push_back(std::move(S));
    if (End) break;
  }
  return Result;
}

CheckResult CheckStructure(const std::vector<uint8_t> &Bytes) {
  CheckResult Result = CheckTable(Bytes);
  // Looks for leftovers only when the walk found nothing wrong. Size never exceeds the byte count,
  // so the subtraction in the message cannot wrap. Empty input yields no structure and passes.
  if (Result.Ok() && !Result.Structures.empty() && Result.Structures.front().Size != Bytes.size()) {
    Structure &S = Result.Structures.front();
    Result.Violations.push_back({S.Type, S.Handle, 0, "String set",
                                 std::to_string(Bytes.size() - S.Size) + " bytes follow the structure's double NUL"});
  }
  return Result;
}

}  // namespace smbios

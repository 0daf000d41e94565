/*
 * Converts between structure tables and dump files. On the writing side, BuildTable joins
 * structures and closes the table, MakeDump puts an entry point in front, and WriteDump stores the
 * result. On the reading side, ReadFile loads the bytes and ReadImage uses the entry point, if
 * there is one, to cut the table out. Reading is lenient: faults in the entry point are listed in
 * Problems, and the table is still returned where its position can be worked out.
 */
#include "tools/smbios/SmbiosDump.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace smbios {

namespace {

constexpr uint8_t kEndOfTable = 127;
constexpr uint8_t kEntryPoint3Revision = 0x01;

// Sums modulo 256. An area that contains its own checksum byte is valid when the result is 0.
uint8_t Checksum(const uint8_t *Bytes, size_t Size) {
  uint8_t Sum = 0;
  for (size_t Index = 0; Index < Size; ++Index) Sum = uint8_t(Sum + Bytes[Index]);
  return Sum;
}

// Copies the bytes, so Offset needs no alignment, and takes them in host byte order. The caller
// must have checked that sizeof(T) bytes exist at Offset.
template <class T> T Read(const std::vector<uint8_t> &Bytes, size_t Offset) {
  T Value{};
  std::memcpy(&Value, Bytes.data() + Offset, sizeof(T));
  return Value;
}

// Size of the structure at Offset (formatted area and string set), or 0 when
// it cannot be delimited.
size_t StructureSize(const std::vector<uint8_t> &Table, size_t Offset) {
  // Returning 0 is unambiguous, as a delimited structure takes at least 6 bytes.
  if (Table.size() - Offset < 4 || Table[Offset + 1] < 4) return 0;
  // The search starts after the formatted area, since zero pairs inside it are ordinary data.
  for (size_t At = Offset + Table[Offset + 1]; At + 1 < Table.size(); ++At)
    if (Table[At] == 0 && Table[At + 1] == 0) return At + 2 - Offset;
  return 0;
}

}  // namespace

std::vector<uint8_t> EndOfTableStructure(uint16_t Handle) {
  return {kEndOfTable, 4, uint8_t(Handle & 0xFF), uint8_t(Handle >> 8), 0, 0};
}

std::vector<uint8_t> BuildTable(const std::vector<std::vector<uint8_t>> &Structures) {
  std::vector<uint8_t> Table;
  std::set<uint16_t> Used;
  for (const std::vector<uint8_t> &S : Structures) {
    // Entries too short to hold a handle are still appended, but reserve none.
    if (S.size() >= 4) Used.insert(uint16_t(S[2] | S[3] << 8));
    Table.insert(Table.end(), S.begin(), S.end());
  }
  if (!Structures.empty() && !Structures.back().empty() && Structures.back()[0] == kEndOfTable) return Table;
  // Searches downwards from 0xFEFF, below the handles from 0xFF00 up that SMBIOS reserves: if
  // 0xFEFF is taken, 0xFEFE is tried next.
  uint16_t Handle = 0xFEFF;
  while (Used.count(Handle) != 0) --Handle;
  std::vector<uint8_t> End = EndOfTableStructure(Handle);
  Table.insert(Table.end(), End.begin(), End.end());
  return Table;
}

std::vector<uint8_t> MakeDump(const std::vector<uint8_t> &Table, uint8_t Major, uint8_t Minor, uint8_t DocRev) {
  // Zero filled up to the table offset, which supplies both the padding after the entry point and
  // the zero checksum byte needed below.
  std::vector<uint8_t> Dump(kDumpTableOffset, 0);
  std::memcpy(Dump.data(), "_SM3_", 5);
  Dump[0x06] = kEntryPoint3Size;
  Dump[0x07] = Major;
  Dump[0x08] = Minor;
  Dump[0x09] = DocRev;
  Dump[0x0A] = kEntryPoint3Revision;
  const uint32_t MaximumSize = uint32_t(Table.size());
  const uint64_t Address = kDumpTableOffset;
  std::memcpy(&Dump[0x0C], &MaximumSize, sizeof(MaximumSize));
  std::memcpy(&Dump[0x10], &Address, sizeof(Address));
  // Has to come after all other fields are set, while this byte is still 0. A sum of 0x30 gives
  // 0xD0, and the two add up to 0x100, which is 0 in a byte.
  Dump[0x05] = uint8_t(0x100 - Checksum(Dump.data(), kEntryPoint3Size));
  Dump.insert(Dump.end(), Table.begin(), Table.end());
  return Dump;
}

bool WriteDump(const std::string &Path, const std::vector<uint8_t> &Table, uint8_t Major, uint8_t Minor, std::string *Error) {
  const std::vector<uint8_t> Dump = MakeDump(Table, Major, Minor);
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char *>(Dump.data()), std::streamsize(Dump.size()));
  // Closing flushes buffered data, so the test below also catches a write that fails only at that
  // point, as well as a failed open.
  Out.close();
  if (!Out) {
    if (Error != nullptr) *Error = "cannot write " + Path;
    return false;
  }
  return true;
}

TableImage ReadImage(const std::vector<uint8_t> &Bytes) {
  TableImage Image;
  auto Anchored = [&](const char *Anchor) {
    size_t Length = std::strlen(Anchor);
    return Bytes.size() >= Length && std::memcmp(Bytes.data(), Anchor, Length) == 0;
  };

  if (Anchored("_SM3_")) {
    Image.EntryPoint = "_SM3_";
    if (Bytes.size() < kEntryPoint3Size) {
      Image.Problems.push_back("entry point cut off");
      return Image;
    }
    const size_t Length = Bytes[0x06];
    // The length is tested first so that the checksum never runs past the bytes. Either problem is
    // only noted, and reading goes on.
    if (Length < kEntryPoint3Size || Length > Bytes.size()) Image.Problems.push_back("entry point length " + std::to_string(Length));
    else if (Checksum(Bytes.data(), Length) != 0) Image.Problems.push_back("entry point checksum is not 0");
    Image.Major = Bytes[0x07];
    Image.Minor = Bytes[0x08];
    const uint64_t Maximum = Read<uint32_t>(Bytes, 0x0C);
    const uint64_t Address = Read<uint64_t>(Bytes, 0x10);
    if (Address >= Bytes.size()) {
      Image.Problems.push_back("table address " + std::to_string(Address) + " beyond the file");
      return Image;
    }
    // A table that claims too much is cut to what the file holds: address 32 and maximum 200 in a
    // 100-byte file leave 68 bytes. The 64-bit sum cannot wrap, as Address is below the file size.
    const uint64_t End = std::min<uint64_t>(Bytes.size(), Address + Maximum);
    if (Address + Maximum > Bytes.size()) Image.Problems.push_back("table maximum size reaches beyond the file");
    Image.Table.assign(Bytes.begin() + std::ptrdiff_t(Address), Bytes.begin() + std::ptrdiff_t(End));
    return Image;
  }

  if (Anchored("_SM_")) {
    Image.EntryPoint = "_SM_";
    // 0x1F bytes cover every access below, including the intermediate part, which runs 0x0F bytes
    // from 0x10.
    if (Bytes.size() < 0x1F) {
      Image.Problems.push_back("entry point cut off");
      return Image;
    }
    const size_t Length = Bytes[0x05];
    if (Length < 0x1E || Length > Bytes.size()) Image.Problems.push_back("entry point length " + std::to_string(Length));
    else if (Checksum(Bytes.data(), Length) != 0) Image.Problems.push_back("entry point checksum is not 0");
    if (std::memcmp(&Bytes[0x10], "_DMI_", 5) != 0) Image.Problems.push_back("intermediate anchor _DMI_ missing");
    else if (Checksum(&Bytes[0x10], 0x0F) != 0) Image.Problems.push_back("intermediate checksum is not 0");
    Image.Major = Bytes[0x06];
    Image.Minor = Bytes[0x07];
    // Widened to 64 bits so that adding address and length cannot wrap before the comparison with
    // the file size.
    const uint64_t TableLength = Read<uint16_t>(Bytes, 0x16);
    const uint64_t Address = Read<uint32_t>(Bytes, 0x18);
    const uint64_t Count = Read<uint16_t>(Bytes, 0x1C);
    // Unlike the "_SM3_" branch, an overlong table is not cut down; Table stays empty.
    if (Address + TableLength > Bytes.size()) {
      Image.Problems.push_back("table reaches beyond the file");
      return Image;
    }
    Image.Table.assign(Bytes.begin() + std::ptrdiff_t(Address), Bytes.begin() + std::ptrdiff_t(Address + TableLength));
    uint64_t Found = 0;
    // Found goes up only after a structure was delimited, as the break skips the increment. A
    // damaged structure therefore shows up as a count mismatch.
    for (size_t Offset = 0; Offset < Image.Table.size(); ++Found) {
      size_t Size = StructureSize(Image.Table, Offset);
      if (Size == 0) break;
      Offset += Size;
    }
    if (Found != Count)
      Image.Problems.push_back("entry point counts " + std::to_string(Count) + " structures, the table holds " + std::to_string(Found));
    return Image;
  }

  // No anchor matched: the bytes are passed on unchecked, with EntryPoint empty and the version
  // left at 0.0.
  Image.Table = Bytes;
  return Image;
}

std::optional<std::vector<uint8_t>> ReadFile(const std::string &Path, std::string *Error) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    if (Error != nullptr) *Error = "cannot open " + Path;
    return std::nullopt;
  }
  // An empty file gives an empty vector, which differs from the nullopt of a failed open.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

}  // namespace smbios

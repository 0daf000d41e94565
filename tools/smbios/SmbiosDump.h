// dmidecode binary dumps (the format of `dmidecode --dump-bin`, read back by
// `dmidecode --from-dump FILE`): a 24-byte SMBIOS 3.0 entry point ("_SM3_")
// at offset 0, zero padding to offset 32, and the structure table at offset
// 32, where the entry point's table address points. Older 32-bit ("_SM_")
// dumps are read too.
//
// Host tool code: standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace smbios {

inline constexpr size_t kDumpTableOffset = 32;
inline constexpr size_t kEntryPoint3Size = 0x18;

// The End-of-Table structure (type 127, Length 4, two zero bytes) with
// Handle.
std::vector<uint8_t> EndOfTableStructure(uint16_t Handle);

// Joins structures (each its formatted area and string set) into a table
// and closes it with an End-of-Table structure unless the last one is one;
// the end structure gets a handle no other structure uses.
std::vector<uint8_t> BuildTable(const std::vector<std::vector<uint8_t>> &Structures);

// The dump of Table as dmidecode writes it, for SMBIOS version
// Major.Minor (.DocRev).
std::vector<uint8_t> MakeDump(const std::vector<uint8_t> &Table, uint8_t Major = 3, uint8_t Minor = 0, uint8_t DocRev = 0);

// Writes MakeDump(...) to Path. False (with *Error set) on an I/O failure.
bool WriteDump(const std::string &Path, const std::vector<uint8_t> &Table, uint8_t Major = 3, uint8_t Minor = 0,
               std::string *Error = nullptr);

// What a file holds: a table found through an entry point, or the bytes
// taken as a bare structure table.
struct TableImage {
  std::vector<uint8_t> Table;
  std::string EntryPoint;              // "_SM3_", "_SM_" or "" (bare table)
  uint8_t Major = 0, Minor = 0;
  std::vector<std::string> Problems;   // entry point checksum, length, address
};

// Finds the table of a dump (entry point at offset 0). Bytes without an
// entry point anchor are a bare table.
TableImage ReadImage(const std::vector<uint8_t> &Bytes);
std::optional<std::vector<uint8_t>> ReadFile(const std::string &Path, std::string *Error = nullptr);

}  // namespace smbios

// SMBIOS structure-table checks: the standard's structural rules for every
// structure, and its field and range rules for the types SmbiosMiscDxe adds
// (0, 1, 2, 3, 11, 13). Used by the host tests on the tables they produce and
// by smbios-check on tables dumped from real firmware.
//
// Host tool code: standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace smbios {

// One structure of a table as found.
struct Structure {
  size_t Offset = 0;                   // of its header in the table
  uint8_t Type = 0;
  uint8_t Length = 0;
  uint16_t Handle = 0;
  std::vector<uint8_t> Formatted;      // Length bytes (fewer when cut off)
  std::vector<std::string> Strings;    // string 1 first
  size_t Size = 0;                     // formatted area and string set
};

// One broken rule: the structure (type and handle) and the field.
struct Violation {
  uint8_t Type = 0;
  uint16_t Handle = 0;
  size_t Offset = 0;                   // of the structure in the table
  std::string Field;
  std::string Problem;
  std::string Text() const;            // "type 1 handle 0x0001 at 0x1A: Wake-up Type: ..."
};

struct CheckResult {
  std::vector<Structure> Structures;   // every structure that could be delimited
  std::vector<Violation> Violations;
  bool Ok() const { return Violations.empty(); }
  std::string Report() const;          // one violation per line
};

// Checks a structure table: the bytes of the structures back to back. The
// walk stops at an End-of-Table structure (type 127), at the end of the bytes,
// or at a structure that cannot be delimited (reported).
CheckResult CheckTable(const std::vector<uint8_t> &Table);

// Checks one structure (formatted area and string set) on its own.
CheckResult CheckStructure(const std::vector<uint8_t> &Bytes);

}  // namespace smbios

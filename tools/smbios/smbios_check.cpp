// smbios-check: applies the SMBIOS conformance checks to a table dumped from
// firmware, and wraps bare tables into dmidecode dumps.
//
//   smbios-check FILE            FILE: a dmidecode dump (entry point at 0) or a
//                                bare structure table. Prints every violation;
//                                exit 0 when there is none, 1 when there are,
//                                2 when FILE cannot be read.
//   smbios-check --make-dump TABLE OUT [MAJOR.MINOR]
//                                writes the bare table TABLE as a dmidecode
//                                dump OUT (SMBIOS 3.0 unless given).
#include <cstdio>
#include <string>

#include "tools/smbios/SmbiosConformance.h"
#include "tools/smbios/SmbiosDump.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: smbios-check FILE\n       smbios-check --make-dump TABLE OUT [MAJOR.MINOR]\n");
  return 2;
}

int MakeDump(int Argc, char **Argv) {
  if (Argc < 4 || Argc > 5) return Usage();
  unsigned Major = 3, Minor = 0;
  if (Argc == 5 && std::sscanf(Argv[4], "%u.%u", &Major, &Minor) != 2) return Usage();
  std::string Error;
  auto Table = smbios::ReadFile(Argv[2], &Error);
  if (!Table) {
    std::fprintf(stderr, "smbios-check: %s\n", Error.c_str());
    return 2;
  }
  if (!smbios::WriteDump(Argv[3], *Table, uint8_t(Major), uint8_t(Minor), &Error)) {
    std::fprintf(stderr, "smbios-check: %s\n", Error.c_str());
    return 2;
  }
  return 0;
}

}  // namespace

int main(int Argc, char **Argv) {
  if (Argc >= 2 && std::string(Argv[1]) == "--make-dump") return MakeDump(Argc, Argv);
  if (Argc != 2) return Usage();

  std::string Error;
  auto Bytes = smbios::ReadFile(Argv[1], &Error);
  if (!Bytes) {
    std::fprintf(stderr, "smbios-check: %s\n", Error.c_str());
    return 2;
  }
  const smbios::TableImage Image = smbios::ReadImage(*Bytes);
  const smbios::CheckResult Result = smbios::CheckTable(Image.Table);
  for (const std::string &Problem : Image.Problems) std::printf("entry point: %s\n", Problem.c_str());
  std::fputs(Result.Report().c_str(), stdout);
  std::printf("%s: %zu structures%s, %zu violations\n", Argv[1], Result.Structures.size(),
              Image.EntryPoint.empty() ? " (bare table)" : (" (" + Image.EntryPoint + " entry point)").c_str(),
              Result.Violations.size() + Image.Problems.size());
  return Result.Ok() && Image.Problems.empty() ? 0 : 1;
}

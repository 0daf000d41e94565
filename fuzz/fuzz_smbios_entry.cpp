// SmbiosMiscDxe's entry in a machine the input describes: a fuzzed firmware
// identity block, the maker variables Brell_MUD, Brell_TAGS, FactoryConfig
// and BuildId of fuzzed contents and sizes, the board-identifier PCD and the
// language index, and the variable service's answers for one of them
// scripted out of contract (status, reported size, bytes). Rules: the entry
// installs its marker; every record offered is accepted and the table it
// leaves is well formed (the conformance checker); no pool block is left and
// nothing outside a block is touched.
#include "fuzz/FuzzSupport.h"
#include "platform/host/doubles/SizedAnswersDouble.h"
#include "tests/smbios/SmbiosMachine.h"

namespace {

// The maker variables, each with the World field that holds it.
struct Variable {
  const CHAR16 *Name;
  std::optional<smbios_test::Bytes> smbios_test::World::*Field;
  size_t Usual;  // the size the driver expects
};
const Variable kVariables[] = {
    {kMudVariable.Name, &smbios_test::World::Mud, sizeof(MudRecord)},
    {kTagsVariable.Name, &smbios_test::World::Tags, sizeof(TagsRecord)},
    {kFactoryConfigVariable.Name, &smbios_test::World::FactoryConfig, 64},
    {kBuildIdVariable.Name, &smbios_test::World::BuildId, 16},
};

// Mostly printable UTF-16 text, sometimes raw bytes, of about the usual size.
std::vector<uint8_t> FuzzedContents(FuzzedDataProvider &In, size_t Usual) {
  const size_t Size = In.ConsumeIntegralInRange<int>(0, 7) == 0 ? In.ConsumeIntegralInRange<size_t>(0, 3 * Usual)
                                                                 : In.ConsumeIntegralInRange<size_t>(0, Usual);
  std::vector<uint8_t> Bytes;
  const bool Raw = In.ConsumeBool();
  while (Bytes.size() < Size && In.remaining_bytes() > 0) {
    if (Raw) {
      Bytes.push_back(In.ConsumeIntegral<uint8_t>());
    } else {
      Bytes.push_back(In.ConsumeIntegralInRange<uint8_t>(0x20, 0x7E));
      Bytes.push_back(0);
    }
  }
  Bytes.resize(Size, 0);
  return Bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider In(Data, Size);
  std::array<uint8_t, kIdentityBlockBytesRead> Identity{};
  const std::vector<uint8_t> Fields = In.ConsumeBytes<uint8_t>(sizeof(IdentityFields));
  std::copy(Fields.begin(), Fields.end(), Identity.begin() + kIdentityFieldsOffset);
  SetHostIdentityBlock(Identity.data());

  smbios_test::World W;
  W.BoardId = In.ConsumeIntegral<uint16_t>();
  W.Pcd = In.ConsumeBool();
  W.TextItems = In.ConsumeBool();
  W.LanguageIndex = In.ConsumeIntegral<uint8_t>();
  W.LanguageStatus = In.ConsumeBool() ? EFI_SUCCESS : fuzz::PickStatus(In);
  W.Languages = In.ConsumeBool();
  W.Utility = In.ConsumeBool();
  for (const Variable &V : kVariables)
    if (In.ConsumeBool()) W.*V.Field = FuzzedContents(In, V.Usual);
  smbios_test::Machine M(W);
  host::HostFirmware &Firmware = M.Firmware;
  host::SmbiosDouble &Smbios = M.Smbios;

  host::SizedAnswersDouble Answers(Firmware);
  const Variable &Scripted = kVariables[In.ConsumeIntegralInRange<size_t>(0, 3)];
  Answers.ForVariable(Scripted.Name);
  const int Count = In.ConsumeIntegralInRange<int>(0, 3);
  for (int Index = 0; Index < Count; ++Index) {
    host::SizedAnswer A;
    A.Status = In.ConsumeBool() ? (Index == 0 ? EFI_BUFFER_TOO_SMALL : EFI_SUCCESS) : fuzz::PickStatus(In);
    A.ReportedSize = In.ConsumeBool() ? fuzz::PickSize(In) : Scripted.Usual;
    A.Bytes = FuzzedContents(In, Scripted.Usual);
    Answers.Push(host::SizedCall::GetVariable, std::move(A));
  }

  const uint64_t Mark = Firmware.PoolMark();
  const EFI_STATUS Status = Firmware.StartImage(SmbiosMiscDxeEntry);
  fuzz::Require(Status == EFI_SUCCESS, "the entry installs its marker");
  for (const auto &Add : Smbios.AddCalls()) fuzz::Require(Add.Status == EFI_SUCCESS, "every record offered is accepted");
  std::vector<std::vector<uint8_t>> Structures;
  for (const auto &Record : Smbios.Records()) Structures.push_back(Record.Bytes);
  const smbios::CheckResult Checked = smbios::CheckTable(smbios::BuildTable(Structures));
  if (!Checked.Ok()) fuzz::Broken("the table is not well formed: " + Checked.Report());
  fuzz::Require(Smbios.Records().size() == 6, "all six records are added");
  // The string package list the driver registered stays, as in firmware.
  fuzz::RequireCleanFirmware(Firmware, Mark);
  SetHostIdentityBlock(nullptr);
  return 0;
}

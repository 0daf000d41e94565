// HII package lists and string lookup as the database hands them back: a
// fuzzed package list registered beside the driver's own, and the database's
// and string protocol's answers (status, reported size, bytes) scripted by
// the input for the listing, the export, the languages, the string and the
// platform language. Rules: every text handed out is terminated inside its
// block; a handle array ends in a null inside its block; nothing leaks and
// nothing outside a block is touched.
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "platform/host/doubles/SizedAnswersDouble.h"
#include "strings/DriverStrings.h"
#include "support/Globals.h"
#include "support/HiiStrings.h"
#include "support/Pool.h"

namespace {

constexpr EFI_GUID kPackageListGuid = {0x14702E6F, 0x73FB, 0x46D5, {0xBF, 0x5B, 0xF0, 0xAD, 0x78, 0x1A, 0x17, 0xB7}};

// A package list of fuzzed packages under the driver's GUID or another; the
// simulated database refuses what it cannot parse, as a real one would.
std::vector<uint8_t> FuzzedPackageList(FuzzedDataProvider &In) {
  std::vector<uint8_t> List(20);
  const EFI_GUID Guid = In.ConsumeBool() ? kPackageListGuid : EFI_GUID{0x1111, 1, 1, {1}};
  std::memcpy(List.data(), &Guid, sizeof(Guid));
  const std::vector<uint8_t> Body = fuzz::PickBytes(In, 1024);
  List.insert(List.end(), Body.begin(), Body.end());
  List.insert(List.end(), {4, 0, 0, 0xDF});
  const uint32_t Length = static_cast<uint32_t>(List.size());
  std::memcpy(&List[16], &Length, sizeof(Length));
  return List;
}

void RequireTerminatedText(const host::HostFirmware &Firmware, CHAR16 *Text) {
  if (Text == nullptr) return;
  const std::optional<host::PoolBlock> Block = Firmware.BlockAt(Text);
  fuzz::Require(Block.has_value(), "a text is a pool block of its own");
  size_t Length = 0;
  const size_t Chars = Block->Size / sizeof(CHAR16);
  while (Length < Chars && Text[Length] != 0) ++Length;
  fuzz::Require(Length < Chars, "a text is terminated inside its block");
  PoolFreeAndClear(&Text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider In(Data, Size);
  host::HostFirmware Firmware;
  InitializeSupportLibrary(nullptr, Firmware.SystemTable(), &kPackageListGuid);
  if (In.ConsumeBool()) (void)RegisterPackageList(&kPackageListGuid, nullptr, DriverStrings, nullptr);
  if (In.ConsumeBool()) {
    EFI_HII_HANDLE Ignored = nullptr;
    const std::vector<uint8_t> List = FuzzedPackageList(In);
    (void)Firmware.HiiDatabase()->NewPackageList(Firmware.HiiDatabase(), reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List.data()),
                                                 nullptr, &Ignored);
    Firmware.ClearErrors();  // the database refusing a malformed list is its own business
  }
  if (In.ConsumeBool()) Firmware.PutVariable(u"PlatformLang", EFI_GLOBAL_VARIABLE_GUID, fuzz::PickBytes(In, 16));

  host::SizedAnswersDouble Answers(Firmware);
  Answers.ForVariable(u"PlatformLang");
  const int Count = In.ConsumeIntegralInRange<int>(0, 12);
  for (int Index = 0; Index < Count; ++Index) {
    const auto Call = static_cast<host::SizedCall>(In.ConsumeIntegralInRange<size_t>(0, size_t(host::SizedCall::Count) - 1));
    host::SizedAnswer A;
    A.Status = In.ConsumeBool() ? EFI_BUFFER_TOO_SMALL : fuzz::PickStatus(In);
    A.ReportedSize = fuzz::PickSize(In);
    A.Bytes = fuzz::PickBytes(In, 256);
    Answers.Push(Call, std::move(A));
  }
  const uint64_t Mark = Firmware.PoolMark();

  const UINT16 Id = In.ConsumeIntegralInRange<UINT16>(0, 50);
  RequireTerminatedText(Firmware, GetDriverString(Id));
  RequireTerminatedText(Firmware, GetDriverStringOrEnglish(Id));

  EFI_HII_HANDLE *Handles = FindDriverPackageLists();
  if (Handles != nullptr) {
    const std::optional<host::PoolBlock> Block = Firmware.BlockAt(Handles);
    fuzz::Require(Block.has_value(), "the handle array is a pool block");
    size_t Index = 0;
    const size_t Slots = Block->Size / sizeof(EFI_HII_HANDLE);
    while (Index < Slots && Handles[Index] != nullptr) ++Index;
    fuzz::Require(Index < Slots, "the handle array ends in a null inside its block");
    if (Index > 0) {
      CHAR8 *Languages = GetHandleLanguages(Handles[0]);
      if (Languages != nullptr) {
        const std::optional<host::PoolBlock> L = Firmware.BlockAt(Languages);
        fuzz::Require(L.has_value() && std::memchr(Languages, 0, L->Size) != nullptr, "a language list is terminated inside its block");
        const std::string Candidate = In.ConsumeRandomLengthString(12);
        CHAR8 *Best = MatchBestLanguage(Languages, Candidate.c_str(), Languages, nullptr);
        if (Best != nullptr) fuzz::Require(std::strstr(Languages, Best) != nullptr, "the best language is a code of the list");
        PoolFreeAndClear(&Best);
        PoolFreeAndClear(&Languages);
      }
    }
    PoolFreeAndClear(&Handles);
  }

  fuzz::RequireCleanFirmware(Firmware, Mark);
  return 0;
}

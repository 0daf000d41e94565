// Variable reading with fuzzed sizes and statuses: the variable service
// answers every call as the input says (status, reported size, bytes), in
// and out of contract. Rules: a failure leaves no block and no size; a
// success comes with a block that holds the reported bytes and two zero
// bytes behind them; the readers of fixed offsets never reach past the
// data; nothing leaks and nothing outside a block is touched (the pool is
// poisoned for the sanitizer).
#include "contracts/VendorGuids.h"
#include "fuzz/FuzzSupport.h"
#include "platform/host/doubles/PcdDouble.h"
#include "platform/host/doubles/SizedAnswersDouble.h"
#include "auth/base/FactoryConfig.h"
#include "support/Globals.h"
#include "support/Pool.h"
#include "support/Variables.h"

namespace {

constexpr EFI_GUID kPackageListGuid = {0x14702E6F, 0x73FB, 0x46D5, {0xBF, 0x5B, 0xF0, 0xAD, 0x78, 0x1A, 0x17, 0xB7}};

void ScriptAnswers(FuzzedDataProvider &In, host::SizedAnswersDouble &Answers) {
  const int Count = In.ConsumeIntegralInRange<int>(0, 4);
  for (int Index = 0; Index < Count; ++Index) {
    host::SizedAnswer A;
    A.Status = In.ConsumeBool() ? (Index == 0 ? EFI_BUFFER_TOO_SMALL : EFI_SUCCESS) : fuzz::PickStatus(In);
    A.ReportedSize = fuzz::PickSize(In);
    A.Bytes = fuzz::PickBytes(In);
    Answers.Push(host::SizedCall::GetVariable, std::move(A));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider In(Data, Size);
  host::HostFirmware Firmware;
  InitializeSupportLibrary(nullptr, Firmware.SystemTable(), &kPackageListGuid);
  host::PcdDouble Pcd;
  Pcd.DefineBool(nullptr, 298, true);
  Pcd.InstallPlatform(Firmware);
  if (In.ConsumeBool()) Firmware.PutVariable(u"V", FactoryVariableGuid, fuzz::PickBytes(In, 64));
  if (In.ConsumeBool()) Firmware.PutVariable(u"FactoryConfigFlags", FactoryVariableGuid, fuzz::PickBytes(In, 40));
  host::SizedAnswersDouble Answers(Firmware);
  const uint64_t Mark = Firmware.PoolMark();

  Answers.ForVariable(u"V");
  ScriptAnswers(In, Answers);
  UINT8 *Copy = reinterpret_cast<UINT8 *>(0x1);
  UINTN CopySize = 77;
  const EFI_STATUS Status = ReadVariableCopy(u"V", &FactoryVariableGuid, &Copy, &CopySize);
  if (EFI_ERROR(Status)) {
    fuzz::Require(Copy == nullptr && CopySize == 0, "a failed read leaves no block and no size");
  } else {
    fuzz::Require(Status == EFI_SUCCESS, "a read succeeds with EFI_SUCCESS");
    fuzz::Require(Copy != nullptr, "a success comes with a block");
    const std::optional<host::PoolBlock> Block = Firmware.BlockAt(Copy);
    fuzz::Require(Block.has_value() && Block->Size >= CopySize + 2, "the block holds the data and two zero bytes");
    fuzz::Require(Copy[Block->Size - 1] == 0 && Copy[Block->Size - 2] == 0, "the block ends in two zero bytes");
    PoolFreeAndClear(&Copy);
  }

  Answers.Clear();
  Answers.ForVariable(u"FactoryConfigFlags");
  ScriptAnswers(In, Answers);
  (void)IsFactoryConfigActive();

  fuzz::RequireCleanFirmware(Firmware, Mark);
  return 0;
}

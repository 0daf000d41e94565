// Boot Services pool. Every block is tracked and never reused: a freed block
// keeps its memory and a copy of its bytes at FreePool, so tests can search
// for secrets a driver failed to wipe, and writes into it afterwards show up
// as errors. Fresh blocks are filled with a poison byte (pool contents are
// undefined), and a guard band after each block catches overruns.
//
// Under AddressSanitizer the guard bands and every freed block are poisoned
// as well, so the sanitizer reports any read or write past a block or after
// FreePool at the instruction that does it. The pool's own checks (guard
// bands, writes after FreePool) lift the poison for the moment they look.
#include "platform/host/State.h"

#include <algorithm>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define HOST_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOST_POOL_ASAN 1
#endif
#endif

#if defined(HOST_POOL_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace host {

namespace {

constexpr uint8_t kPoison = 0xAF;
constexpr uint8_t kGuard = 0xCD;
constexpr size_t kGuardBytes = 16;
// Larger requests are refused as real firmware would refuse them; they are
// nearly always a size that underflowed.
constexpr size_t kLargestBlock = size_t(1) << 30;

void Poison(const uint8_t *Address, size_t Size) {
#if defined(HOST_POOL_ASAN)
  if (Size != 0) ASAN_POISON_MEMORY_REGION(Address, Size);
#else
  (void)Address, (void)Size;
#endif
}

void Unpoison(const uint8_t *Address, size_t Size) {
#if defined(HOST_POOL_ASAN)
  if (Size != 0) ASAN_UNPOISON_MEMORY_REGION(Address, Size);
#else
  (void)Address, (void)Size;
#endif
}

// The pool's own look at bytes the driver must not touch: the poison is
// lifted for the look and laid again after it.
class PoolLook {
 public:
  PoolLook(const uint8_t *Address, size_t Size) : Address_(Address), Size_(Size) { Unpoison(Address_, Size_); }
  ~PoolLook() { Poison(Address_, Size_); }
  PoolLook(const PoolLook &) = delete;
  PoolLook &operator=(const PoolLook &) = delete;

 private:
  const uint8_t *Address_;
  size_t Size_;
};

bool GuardIntact(const FirmwareState::Block &B) {
  const uint8_t *Guard = B.Memory.get() + B.Info.Size;
  PoolLook Look(Guard, kGuardBytes);
  for (size_t I = 0; I < kGuardBytes; ++I)
    if (Guard[I] != kGuard) return false;
  return true;
}

bool ValidPoolType(EFI_MEMORY_TYPE Type) {
  return Type < EfiMaxMemoryType && Type != EfiConventionalMemory && Type != EfiPersistentMemory;
}

}  // namespace

EFI_STATUS FirmwareState::Allocate(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  if (Buffer == nullptr || !ValidPoolType(Type)) return EFI_INVALID_PARAMETER;
  uint64_t Index = ++Attempts;
  bool Fail = (FailAtAttempt != 0 && Index == FailAtAttempt) || (FailRule && FailRule(Size, Index));
  if (Index == FailAtAttempt) FailAtAttempt = 0;
  if (Fail || Size > kLargestBlock) return EFI_OUT_OF_RESOURCES;

  auto B = std::make_unique<Block>();
  B->Memory.reset(new uint8_t[Size + kGuardBytes]);
  std::memset(B->Memory.get(), kPoison, Size);
  std::memset(B->Memory.get() + Size, kGuard, kGuardBytes);
  Poison(B->Memory.get() + Size, kGuardBytes);
  B->Info.Serial = NextSerial++;
  B->Info.Type = Type;
  B->Info.Address = B->Memory.get();
  B->Info.Size = Size;
  BlockByAddress[B->Info.Address] = B.get();
  *Buffer = B->Info.Address;
  Blocks.push_back(std::move(B));
  return EFI_SUCCESS;
}

EFI_STATUS FirmwareState::Free(VOID *Buffer) {
  if (Buffer == nullptr) {
    Error("FreePool(null)");
    return EFI_INVALID_PARAMETER;
  }
  auto It = BlockByAddress.find(static_cast<const uint8_t *>(Buffer));
  if (It == BlockByAddress.end()) {
    const uint8_t *P = static_cast<const uint8_t *>(Buffer);
    auto Inside = BlockByAddress.upper_bound(P);
    if (Inside != BlockByAddress.begin()) {
      --Inside;
      const Block &B = *Inside->second;
      if (P < B.Info.Address + B.Info.Size) {
        Error("FreePool(%p) points %zu bytes into block #%llu of %zu bytes", Buffer, size_t(P - B.Info.Address),
              (unsigned long long)B.Info.Serial, B.Info.Size);
        return EFI_INVALID_PARAMETER;
      }
    }
    Error("FreePool(%p) of a pointer that is no pool block", Buffer);
    return EFI_INVALID_PARAMETER;
  }
  Block &B = *It->second;
  if (B.Info.Freed) {
    Error("FreePool(%p): block #%llu of %zu bytes freed twice", Buffer, (unsigned long long)B.Info.Serial, B.Info.Size);
    return EFI_INVALID_PARAMETER;
  }
  if (!GuardIntact(B))
    Error("block #%llu of %zu bytes was written past its end before FreePool", (unsigned long long)B.Info.Serial, B.Info.Size);
  B.AtFree.assign(B.Info.Address, B.Info.Address + B.Info.Size);
  B.Info.AllZeroAtFree = std::all_of(B.AtFree.begin(), B.AtFree.end(), [](uint8_t V) { return V == 0; });
  B.Info.Freed = true;
  Poison(B.Info.Address, B.Info.Size);
  ++Frees;
  return EFI_SUCCESS;
}

const FirmwareState::Block *FirmwareState::FindBlock(const void *Address) const {
  auto It = BlockByAddress.find(static_cast<const uint8_t *>(Address));
  return It == BlockByAddress.end() ? nullptr : It->second;
}

// Damage that can only be seen by looking: overruns of live blocks (freed
// ones were checked at FreePool) and writes into freed blocks.
void FirmwareState::CheckBlocks(std::vector<std::string> &Out) const {
  char Text[200];
  for (const auto &B : Blocks) {
    if (!B->Info.Freed && !GuardIntact(*B)) {
      std::snprintf(Text, sizeof(Text), "live block #%llu of %zu bytes was written past its end",
                    (unsigned long long)B->Info.Serial, B->Info.Size);
      Out.emplace_back(Text);
    }
    if (!B->Info.Freed || B->Info.Size == 0) continue;
    bool Written = false;
    {
      PoolLook Look(B->Info.Address, B->Info.Size);
      Written = std::memcmp(B->AtFree.data(), B->Info.Address, B->Info.Size) != 0;
    }
    if (Written) {
      std::snprintf(Text, sizeof(Text), "freed block #%llu of %zu bytes was written after FreePool",
                    (unsigned long long)B->Info.Serial, B->Info.Size);
      Out.emplace_back(Text);
    }
  }
}

void InstallPoolServices(EFI_BOOT_SERVICES &Boot) {
  Boot.AllocatePool = [](EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer) -> EFI_STATUS {
    return Services::Live().Allocate(PoolType, Size, Buffer);
  };
  Boot.FreePool = [](VOID *Buffer) -> EFI_STATUS { return Services::Live().Free(Buffer); };
}

// ---- Test API ------------------------------------------------------------------

bool HostFirmware::PoolPoisoned() {
#if defined(HOST_POOL_ASAN)
  return true;
#else
  return false;
#endif
}

uint64_t HostFirmware::PoolMark() const { return S_->NextSerial - 1; }
uint64_t HostFirmware::AllocationCount() const { return S_->Attempts; }
uint64_t HostFirmware::FreeCount() const { return S_->Frees; }

std::vector<PoolBlock> HostFirmware::LiveBlocks() const { return LiveBlocksSince(0); }

std::vector<PoolBlock> HostFirmware::LiveBlocksSince(uint64_t Mark) const {
  std::vector<PoolBlock> Out;
  for (const auto &B : S_->Blocks)
    if (B->Info.Serial > Mark && !B->Info.Freed) Out.push_back(B->Info);
  return Out;
}

std::vector<PoolBlock> HostFirmware::AllBlocks() const {
  std::vector<PoolBlock> Out;
  for (const auto &B : S_->Blocks) Out.push_back(B->Info);
  return Out;
}

std::optional<PoolBlock> HostFirmware::BlockAt(const void *Address) const {
  const State::Block *B = S_->FindBlock(Address);
  if (B == nullptr) return std::nullopt;
  return B->Info;
}

uint64_t HostFirmware::SerialOf(const void *Address) const {
  const State::Block *B = S_->FindBlock(Address);
  return B == nullptr ? 0 : B->Info.Serial;
}

std::vector<uint8_t> HostFirmware::BlockBytes(const void *Address) const {
  const State::Block *B = S_->FindBlock(Address);
  if (B == nullptr) return {};
  if (B->Info.Freed) return B->AtFree;
  return std::vector<uint8_t>(B->Info.Address, B->Info.Address + B->Info.Size);
}

void HostFirmware::FailNthAllocation(uint64_t N) { S_->FailAtAttempt = N == 0 ? 0 : S_->Attempts + N; }
void HostFirmware::FailAllocationsWhere(AllocationRule Rule) { S_->FailRule = std::move(Rule); }

bool HostFirmware::WasZeroedBeforeFree(const void *Address, size_t Size) const {
  const State::Block *B = S_->FindBlock(Address);
  if (B == nullptr || !B->Info.Freed || Size > B->Info.Size) return false;
  return std::all_of(B->AtFree.begin(), B->AtFree.begin() + Size, [](uint8_t V) { return V == 0; });
}

std::vector<PoolBlock> HostFirmware::FindPattern(const void *Pattern, size_t Length, const void *Exclude) const {
  std::vector<PoolBlock> Out;
  if (Length == 0) return Out;
  const uint8_t *P = static_cast<const uint8_t *>(Pattern);
  for (const auto &B : S_->Blocks) {
    if (Exclude != nullptr && B->Info.Address == Exclude) continue;
    const uint8_t *Begin = B->Info.Freed ? B->AtFree.data() : B->Info.Address;
    const uint8_t *End = Begin + B->Info.Size;
    if (std::search(Begin, End, P, P + Length) != End) Out.push_back(B->Info);
  }
  return Out;
}

bool HostFirmware::SecretSurvives(const std::u16string &Text, const void *Exclude) const {
  if (Text.empty()) return false;
  std::vector<uint8_t> Wide, Low;
  for (char16_t C : Text) {
    Wide.push_back(static_cast<uint8_t>(C & 0xFF));
    Wide.push_back(static_cast<uint8_t>(C >> 8));
    Low.push_back(static_cast<uint8_t>(C & 0xFF));
  }
  return !FindPattern(Wide.data(), Wide.size(), Exclude).empty() || !FindPattern(Low.data(), Low.size(), Exclude).empty();
}

}  // namespace host

// Boot Services pool (EfiBootServicesData) with slot-based release, and the
// owning guards built on it.
#pragma once

#include "uefi/UefiBase.h"

// Returns a new block, or null when AllocatePool fails. Contents undefined.
VOID *PoolAllocate(UINTN Size);
// As PoolAllocate, zeroed over Size bytes.
VOID *PoolAllocateZeroed(UINTN Size);
// As PoolAllocate, then copies Size bytes from Source (when non-zero and the
// block differs from Source).
VOID *PoolAllocateCopy(UINTN Size, const VOID *Source);
// Frees the block in *Slot (if any) and nulls the slot. Never clears contents.
VOID PoolFreeAndClear(VOID **Slot);
// Zeroes Size bytes of the block in *Slot (when Size is non-zero), then frees
// it as PoolFreeAndClear. The zeroing survives optimisation.
VOID PoolWipeAndFree(VOID **Slot, UINTN Size);
// Fills an empty slot with a zeroed block of Size bytes.
// EFI_INVALID_PARAMETER: slot not empty or Size 0 (slot unchanged).
// EFI_OUT_OF_RESOURCES: allocation failed (slot null).
[[nodiscard]] EFI_STATUS PoolAllocateInto(VOID **Slot, UINTN Size);

template <class T> inline VOID PoolFreeAndClear(T **Slot) { PoolFreeAndClear(reinterpret_cast<VOID **>(Slot)); }
template <class T> inline VOID PoolWipeAndFree(T **Slot, UINTN Size) { PoolWipeAndFree(reinterpret_cast<VOID **>(Slot), Size); }
template <class T> [[nodiscard]] inline EFI_STATUS PoolAllocateInto(T **Slot, UINTN Size) {
  return PoolAllocateInto(reinterpret_cast<VOID **>(Slot), Size);
}

// A pool block owned by a scope: freed on every exit path unless Release()
// hands it on.
template <class T> class PoolPtr {
 public:
  PoolPtr() = default;
  explicit PoolPtr(T *Block) : Block_(Block) {}
  PoolPtr(const PoolPtr &) = delete;
  PoolPtr &operator=(const PoolPtr &) = delete;
  PoolPtr(PoolPtr &&Other) : Block_(Other.Release()) {}
  PoolPtr &operator=(PoolPtr &&Other) {
    if (this != &Other) { Reset(); Block_ = Other.Release(); }
    return *this;
  }
  ~PoolPtr() { Reset(); }

  T *Get() const { return Block_; }
  T *operator->() const { return Block_; }
  T &operator[](UINTN Index) const { return Block_[Index]; }
  explicit operator bool() const { return Block_ != nullptr; }
  // The address of the owned pointer, for routines that fill a slot.
  T **Slot() { return &Block_; }
  T *Release() { T *Block = Block_; Block_ = nullptr; return Block; }
  VOID Reset(T *Block = nullptr) { PoolFreeAndClear(&Block_); Block_ = Block; }

 private:
  T *Block_ = nullptr;
};

// A pool block that holds secret text: zeroed over its byte size and freed on
// every exit path. Moving it hands on the block together with its wipe size.
template <class T> class SecretPtr {
 public:
  SecretPtr() = default;
  SecretPtr(const SecretPtr &) = delete;
  SecretPtr &operator=(const SecretPtr &) = delete;
  SecretPtr(SecretPtr &&Other) : Block_(Other.Block_), Bytes_(Other.Bytes_) { Other.Forget(); }
  SecretPtr &operator=(SecretPtr &&Other) {
    if (this != &Other) {
      Wipe();
      Block_ = Other.Block_;
      Bytes_ = Other.Bytes_;
      Other.Forget();
    }
    return *this;
  }
  ~SecretPtr() { Wipe(); }

  T *Get() const { return Block_; }
  T **Slot() { return &Block_; }
  VOID SetSize(UINTN Bytes) { Bytes_ = Bytes; }
  UINTN Size() const { return Bytes_; }
  VOID Wipe() { PoolWipeAndFree(&Block_, Bytes_); Bytes_ = 0; }

 private:
  VOID Forget() { Block_ = nullptr; Bytes_ = 0; }

  T *Block_ = nullptr;
  UINTN Bytes_ = 0;
};

#include "platform/host/doubles/PlatformUtilityServiceDouble.h"

#include <cstring>

#include "platform/host/OutsideCalls.h"

namespace host {

PlatformUtilityServiceDouble::PlatformUtilityServiceDouble() {
  for (VOID *&Entry : Table_.OtherEntries) Entry = reinterpret_cast<VOID *>(&OtherEntry);
  Table_.FillUniqueBytes = FillUniqueBytes;
  HOST_OUTSIDE_CALL(Table_, PlatformUtilityService, FillUniqueBytes);
}

PlatformUtilityServiceDouble::Uuid PlatformUtilityServiceDouble::Generated(uint64_t CallNumber) {
  Uuid Value;
  // Byte 0 of call 1 is 0x10 + 0x07 + 0x3C = 0x53 and byte 1 is 0x63; the cast keeps the low eight
  // bits.
  for (size_t Index = 0; Index < Value.size(); ++Index)
    Value[Index] = static_cast<uint8_t>(0x10 * (Index + 1) + CallNumber * 0x07 + 0x3C);
  // Never the "unset" value, whatever the call number.
  Value[0] = static_cast<uint8_t>(Value[0] == 0xFF ? 0x01 : Value[0]);
  return Value;
}

EFI_STATUS EFIAPI PlatformUtilityServiceDouble::OtherEntry() {
  Live().Error("an entry other than the 51st was called");
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI PlatformUtilityServiceDouble::FillUniqueBytes(VOID *Buffer, UINTN Size) {
  PlatformUtilityServiceDouble *Self = &Live();
  if (Buffer == nullptr) {
    Self->Error("the 51st entry was called with a null buffer");
    return EFI_INVALID_PARAMETER;
  }
  auto *Bytes = static_cast<uint8_t *>(Buffer);
  Self->Calls_.push_back({Buffer, Size, std::vector<uint8_t>(Bytes, Bytes + Size)});
  if (Self->Observer_) Self->Observer_();
  const Uuid Value = Self->Scripted_ ? Self->Value_ : Generated(Self->Calls_.size());
  std::memcpy(Bytes, Value.data(), Size < Value.size() ? Size : Value.size());
  return EFI_SUCCESS;
}

}  // namespace host

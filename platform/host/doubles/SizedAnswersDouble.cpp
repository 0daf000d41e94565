/*
 * Replaces five firmware functions with hooks that answer from per-call queues. Each hook asks the
 * live double for a queued answer; when Answer returns false, the hook passes its unchanged
 * arguments to the firmware function saved in Originals_. The constructor saves the originals and
 * then installs the hooks, and the destructor restores them if that same firmware is still alive.
 * An answer is used once, in the order it was pushed.
 */
#include "platform/host/doubles/SizedAnswersDouble.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

EFI_STATUS EFIAPI GetVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize, VOID *Data) {
  SizedAnswersDouble *D = SizedAnswersDouble::Live();
  EFI_STATUS Status;
  // The name test has to come before Answer, because Answer takes the entry off the queue. A call
  // for another variable thus reaches the firmware and leaves the queue as it was.
  if (D != nullptr && DataSize != nullptr && D->AppliesToVariable(Name) && D->Answer(SizedCall::GetVariable, DataSize, Data, &Status)) {
    // Set for every scripted answer, failures included.
    if (Attributes != nullptr) *Attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS;
    return Status;
  }
  return D->Firmware().GetVariable(Name, Guid, Attributes, DataSize, Data);
}

EFI_STATUS EFIAPI ListPackageLists(const EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType, const EFI_GUID *PackageGuid,
                                   UINTN *Length, EFI_HII_HANDLE *Handles) {
  SizedAnswersDouble *D = SizedAnswersDouble::Live();
  EFI_STATUS Status;
  // Answer reads and writes the size, so a call with a null Length goes to the firmware and uses
  // up no queued answer.
  if (Length != nullptr && D->Answer(SizedCall::ListPackageLists, Length, Handles, &Status)) return Status;
  return D->Firmware().ListPackageLists(This, PackageType, PackageGuid, Length, Handles);
}

EFI_STATUS EFIAPI ExportPackageLists(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle, UINTN *Size,
                                     EFI_HII_PACKAGE_LIST_HEADER *Buffer) {
  SizedAnswersDouble *D = SizedAnswersDouble::Live();
  EFI_STATUS Status;
  if (Size != nullptr && D->Answer(SizedCall::ExportPackageLists, Size, Buffer, &Status)) return Status;
  return D->Firmware().ExportPackageLists(This, Handle, Size, Buffer);
}

EFI_STATUS EFIAPI GetLanguages(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList, CHAR8 *Languages, UINTN *Size) {
  SizedAnswersDouble *D = SizedAnswersDouble::Live();
  EFI_STATUS Status;
  if (Size != nullptr && D->Answer(SizedCall::GetLanguages, Size, Languages, &Status)) return Status;
  return D->Firmware().GetLanguages(This, PackageList, Languages, Size);
}

EFI_STATUS EFIAPI GetString(const EFI_HII_STRING_PROTOCOL *This, const CHAR8 *Language, EFI_HII_HANDLE PackageList,
                            EFI_STRING_ID StringId, CHAR16 *String, UINTN *Size, EFI_FONT_INFO **FontInfo) {
  SizedAnswersDouble *D = SizedAnswersDouble::Live();
  EFI_STATUS Status;
  if (Size != nullptr && D->Answer(SizedCall::GetString, Size, String, &Status)) {
    // A scripted string carries no font, and clearing the pointer keeps the caller from using an
    // old value.
    if (FontInfo != nullptr) *FontInfo = nullptr;
    return Status;
  }
  return D->Firmware().GetString(This, Language, PackageList, StringId, String, Size, FontInfo);
}

}  // namespace

SizedAnswersDouble::SizedAnswersDouble(HostFirmware &Firmware)
    : SingleLive("SizedAnswersDouble"), Firmware_(Firmware), FirmwareId_(Firmware.InstanceId()) {
  // All originals are read before any hook is written; a hook saved as an original would call
  // itself without end.
  Originals_.GetVariable = Firmware.RuntimeServices()->GetVariable;
  Originals_.ListPackageLists = Firmware.HiiDatabase()->ListPackageLists;
  Originals_.ExportPackageLists = Firmware.HiiDatabase()->ExportPackageLists;
  Originals_.GetLanguages = Firmware.HiiString()->GetLanguages;
  Originals_.GetString = Firmware.HiiString()->GetString;
  Firmware.RuntimeServices()->GetVariable = GetVariable;
  Firmware.HiiDatabase()->ListPackageLists = ListPackageLists;
  Firmware.HiiDatabase()->ExportPackageLists = ExportPackageLists;
  Firmware.HiiString()->GetLanguages = GetLanguages;
  Firmware.HiiString()->GetString = GetString;
}

SizedAnswersDouble::~SizedAnswersDouble() {
  // A firmware that has gone, or another one at the same address, must not be written to.
  if (HostFirmware::Live() != &Firmware_ || Firmware_.InstanceId() != FirmwareId_) return;
  Firmware_.RuntimeServices()->GetVariable = Originals_.GetVariable;
  Firmware_.HiiDatabase()->ListPackageLists = Originals_.ListPackageLists;
  Firmware_.HiiDatabase()->ExportPackageLists = Originals_.ExportPackageLists;
  Firmware_.HiiString()->GetLanguages = Originals_.GetLanguages;
  Firmware_.HiiString()->GetString = Originals_.GetString;
}

void SizedAnswersDouble::Clear() {
  // Only the queues are emptied; the call counts and the variable name stay.
  for (auto &Q : Queues_) Q.clear();
}

bool SizedAnswersDouble::AppliesToVariable(const CHAR16 *Name) const {
  if (VariableName_.empty()) return true;
  if (Name == nullptr) return false;
  // The scan stops one character past the wanted length, enough to see a difference. With "Boot"
  // wanted, "BootOrder" is read up to length 5 and does not match.
  size_t Length = 0;
  while (Length <= VariableName_.size() && Name[Length] != 0) ++Length;
  return std::u16string(Name, Length) == VariableName_;
}

bool SizedAnswersDouble::Answer(SizedCall Call, UINTN *Size, VOID *Buffer, EFI_STATUS *Status) {
  std::deque<SizedAnswer> &Q = Queue(Call);
  if (Q.empty()) return false;
  // Counts scripted answers only, since calls left to the firmware have returned above.
  ++Counts_[size_t(Call)];
  SizedAnswer A = std::move(Q.front());
  Q.pop_front();
  // The copy uses the caller's size, so this must run before *Size is overwritten. With *Size 4
  // and an answer of 10 bytes, 4 bytes are written and the reported size, whatever it is, is then
  // stored.
  if (Buffer != nullptr && *Size != 0 && !A.Bytes.empty())
    std::memcpy(Buffer, A.Bytes.data(), std::min<size_t>(*Size, A.Bytes.size()));
  *Size = A.ReportedSize;
  *Status = A.Status;
  return true;
}

}  // namespace host

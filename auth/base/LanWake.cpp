#include "auth/base/LanWake.h"

#include "auth/base/PromptCaches.h"
#include "support/Globals.h"

static constexpr EFI_SMBIOS_TYPE kSystemInformationType = 1;
static constexpr UINTN kWakeUpTypeOffset = 24;
static constexpr UINT8 kWakeUpLanRemote = 0x05;

BOOLEAN IsLanRemoteWake() {
  if (gPromptCaches.SystemRecord == nullptr) {
    if (gSmbios == nullptr) return FALSE;
    EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
    EFI_SMBIOS_TYPE Type = kSystemInformationType;
    EFI_SMBIOS_TABLE_HEADER *Record = nullptr;
    if (EFI_ERROR(gSmbios->GetNext(gSmbios, &Handle, &Type, &Record, nullptr)) || Record == nullptr) return FALSE;
    gPromptCaches.SystemRecord = Record;
  }
  const EFI_SMBIOS_TABLE_HEADER *Record = gPromptCaches.SystemRecord;
  // Records of the first SMBIOS versions end their formatted area before the
  // Wake-up Type; their byte 24 already belongs to the strings.
  if (Record->Length <= kWakeUpTypeOffset) return FALSE;
  return reinterpret_cast<const UINT8 *>(Record)[kWakeUpTypeOffset] == kWakeUpLanRemote ? TRUE : FALSE;
}

#include "auth/PendingPassword.h"

#include "auth/PasswordRecords.h"
#include "auth/base/LanWake.h"
#include "auth/base/PromptGuards.h"
#include "contracts/MessageBoxService.h"
#include "contracts/PasswordStore.h"
#include "strings/DriverStrings.h"
#include "support/HiiStrings.h"
#include "support/Locate.h"
#include "support/Memory.h"
#include "support/Pool.h"

namespace {

// Lines of the box: an optional heading and five fixed lines.
constexpr UINT16 kFixedLineIds[] = {STR_ACCEPT_OR_REJECT_PASSWORD, STR_EMPTY_LINE, STR_EMPTY_LINE, STR_PRESS_F1_TO_ACCEPT,
                                    STR_PRESS_F2_TO_REJECT};
constexpr UINTN kFixedLineCount = sizeof(kFixedLineIds) / sizeof(kFixedLineIds[0]);
constexpr UINTN kMaxLines = 1 + kFixedLineCount;

// The keys offered, by position: what *Selected reports.
constexpr UINTN kAcceptKey = 0;
constexpr UINTN kRejectKey = 1;
constexpr UINTN kKeyCount = 2;

// 0 when no heading applies.
UINT16 HeadingOf(const PasswordRecord &Record) {
  if (IsPendingPowerOnRecord(&Record, 0, 1)) return STR_OS_REQUESTED_POWER_ON_PASSWORD;
  if (IsAdminRecord(&Record, 0, 1)) return STR_OS_REQUESTED_ADMIN_PASSWORD;
  return 0;
}

// The texts of the box, each its own pool block (any may be null), released
// with the array.
struct ConsentLines {
  PoolPtr<CHAR16 *> Array;
  UINTN Count = 0;

  ConsentLines() = default;
  ConsentLines(const ConsentLines &) = delete;
  ConsentLines &operator=(const ConsentLines &) = delete;
  ~ConsentLines() {
    for (UINTN Index = 0; Array && Index < kMaxLines; ++Index) PoolFreeAndClear(&Array[Index]);
  }
  VOID Add(UINT16 StringId) { Array[Count++] = GetDriverString(StringId); }
};

}  // namespace

BOOLEAN AskPendingPasswordConsent(const PasswordRecord *Record) {
  if (Record == nullptr) return FALSE;
  MessageBoxService *MessageBox = nullptr;
  if (EFI_ERROR(LocateInterface(MessageBoxServiceGuid, &MessageBox))) return FALSE;
  ConsentLines Lines;
  Lines.Array.Reset(static_cast<CHAR16 **>(PoolAllocateZeroed(kMaxLines * sizeof(CHAR16 *))));
  if (!Lines.Array) return FALSE;

  PoolPtr<CHAR16> Title(GetDriverString(STR_PASSWORD_CONFIRMATION));
  if (const UINT16 Heading = HeadingOf(*Record); Heading != 0) Lines.Add(Heading);
  for (UINT16 StringId : kFixedLineIds) Lines.Add(StringId);

  EFI_INPUT_KEY Keys[kKeyCount] = {{SCAN_F1, 0}, {SCAN_F2, 0}};
  static_assert(kAcceptKey == 0 && kRejectKey == 1, "the keys stand at their positions");
  // Anything but a clear F1 keeps the password from becoming effective.
  UINTN Selected = kRejectKey;
  NotifyPromptStart();
  const EFI_STATUS Status =
      MessageBox->ShowChoice(Title.Get(), Lines.Array.Get(), Lines.Count, Keys, kKeyCount, FALSE, 0, &Selected, TRUE);
  NotifyPromptEnd();
  return Status == EFI_SUCCESS && Selected == kAcceptKey;
}

BOOLEAN ConfirmPendingPowerOnPassword() {
  // The person at the machine cannot be asked after a LAN wake: the request
  // waits for a boot with someone present.
  if (IsLanRemoteWake()) return TRUE;

  PasswordStore *Store = nullptr;
  if (EFI_ERROR(LocateInterface(PasswordStoreGuid, &Store))) return TRUE;

  PasswordRecord Record;
  UINTN Count = 0;
  const EFI_STATUS Found = FindBiosRecord(Store, u"PendingPowerOnPW", &Record, &Count);
  // Only a search that positively finds nothing means none is pending; any
  // other failure (two records among them) leaves the store as it is.
  if (Found == EFI_NOT_FOUND) return FALSE;
  if (EFI_ERROR(Found)) return TRUE;
  if (Count != 1) return FALSE;

  CHAR16 PowerOnName[] = u"PowerOnPW";
  const BOOLEAN Accepted = IsPromptBypassed() == TRUE || AskPendingPasswordConsent(&Record);
  const EFI_STATUS Settled = Accepted ? Store->SetRecordName(Record.Handle, PowerOnName) : Store->DeleteRecord(Record.Handle);
  return Settled == EFI_SUCCESS ? FALSE : TRUE;
}

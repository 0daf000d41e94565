// The components around a prompt: MessageBoxService (slot 1, drawn on the
// graphics screen and written on the console),
// the lock-out component (slot 40), PromptPolicyService, PromptNotifyService
// and AudioAlertService. Each reports every call.
#include "contracts/AudioAlertService.h"
#include "contracts/LockOutService.h"
#include "contracts/MessageBoxService.h"
#include "contracts/PromptNotifyService.h"
#include "contracts/PromptPolicyService.h"
#include "platform/qemu/reference/DialogScreen.h"
#include "platform/qemu/reference/ReferencePlatform.h"
#include "platform/qemu/reference/ScreenReport.h"
#include "platform/qemu/report/RefReport.h"
#include "support/Globals.h"

namespace {

// Console name of a key the message box offers.
VOID DrawKey(const EFI_INPUT_KEY &Key) {
  // The leading space separates the keys in the printed list. The unnamed elements are zero, so
  // the label stays terminated; the longest one, " F10", takes five of the eight places.
  CHAR8 Label[8] = {' ', 0, 0, 0, 0};
  // UEFI gives F1 to F10 the scan codes 0x0B to 0x14 and no character. Code 0x0B gives number 1
  // and "F1"; 0x14 gives number 10 and "F10".
  if (Key.UnicodeChar == 0 && Key.ScanCode >= 0x0B && Key.ScanCode <= 0x14) {
    UINT32 Number = Key.ScanCode - 0x0B + 1;
    Label[1] = 'F';
    if (Number >= 10) {
      Label[2] = '1';
      Label[3] = static_cast<CHAR8>('0' + Number - 10);
    } else {
      Label[2] = static_cast<CHAR8>('0' + Number);
    }
  } else if (Key.UnicodeChar >= 0x20 && Key.UnicodeChar < 0x7F) {
    // Only printable ASCII gets here. Control characters, other scan codes and characters beyond
    // ASCII are shown as a question mark.
    Label[1] = static_cast<CHAR8>(Key.UnicodeChar);
  } else {
    Label[1] = '?';
  }
  ConsoleAscii(Label);
}

EFI_STATUS EFIAPI ShowChoice(CHAR16 *Title, CHAR16 **Lines, UINTN LineCount, EFI_INPUT_KEY *Keys, UINTN KeyCount,
                             BOOLEAN Flag6, UINT64 Arg7, UINTN *Selected, BOOLEAN Flag9) {
  RefReport Shown("MessageBoxService.ShowChoice");
  Shown.Text("phase", "shown").Text16("title", Title).Unsigned("lines", LineCount).Unsigned("keys", KeyCount);
  for (UINTN I = 0; Keys != nullptr && I < KeyCount; ++I) Shown.Hex("key", Keys[I].ScanCode);
  Shown.Send();
  for (UINTN I = 0; Lines != nullptr && I < LineCount; ++I) {
    RefReport("MessageBoxService.ShowChoice.Line").Unsigned("n", I).Text16("text", Lines[I]).Send();
  }
  if (Selected == nullptr || Keys == nullptr || KeyCount == 0) return EFI_INVALID_PARAMETER;
  if (gReferenceConfig.Faults.MessageBoxFails) {
    RefReport("MessageBoxService.ShowChoice").Text("phase", "done").Status("status", EFI_DEVICE_ERROR).Send();
    return EFI_DEVICE_ERROR;
  }
  DialogView View;
  ClearView(&View);
  View.Title = Title;
  for (UINTN I = 0; Lines != nullptr && I < LineCount; ++I) AddViewLine(&View, Lines[I]);
  for (UINTN I = 0; I < KeyCount; ++I) {
    const CHAR16 *Label = Keys[I].UnicodeChar == 0 ? FunctionKeyLabel(Keys[I].ScanCode) : nullptr;
    AddViewKey(&View, Label != nullptr ? Label : u"?");
  }
  const ScreenDrawn Drawn = DrawDialogScreen(View);
  ConsoleAscii("\r\n== ");
  ConsoleText(Title);
  ConsoleAscii(" ==\r\n");
  for (UINTN I = 0; Lines != nullptr && I < LineCount; ++I) {
    ConsoleText(Lines[I]);
    ConsoleAscii("\r\n");
  }
  ConsoleAscii("[keys:");
  for (UINTN I = 0; I < KeyCount; ++I) DrawKey(Keys[I]);
  ConsoleAscii("]\r\n");
  ReportScreenDrawn("MessageBoxService", Drawn);

  EFI_STATUS Status;
  UINTN Found = KeyCount;
  while (Found == KeyCount) {
    EFI_INPUT_KEY Key;
    Status = WaitForKey(&Key);
    if (EFI_ERROR(Status)) break;
    for (UINTN I = 0; I < KeyCount && Found == KeyCount; ++I)
      if (Keys[I].ScanCode == Key.ScanCode && Keys[I].UnicodeChar == Key.UnicodeChar) Found = I;
  }
  if (Found < KeyCount) {
    *Selected = Found;
    Status = EFI_SUCCESS;
  }
  RefReport Done("MessageBoxService.ShowChoice");
  Done.Text("phase", "done").Status("status", Status);
  if (Status == EFI_SUCCESS) Done.Unsigned("selected", Found);
  Done.Send();
  return Status;
}

MessageBoxService gMessageBox = {ShowChoice};

EFI_STATUS EFIAPI NotifyLockOut(UINTN Argument) {
  // The runner watches for this exact line to stop the machine. It goes out
  // with the report lines only: the product image's console shows the
  // lock-out screen and nothing of this.
  CHAR8 Text[40] = "LOCKOUT slot40 arg=";
  UINTN Length = 19;
  CHAR8 Digits[20];
  UINTN Count = 0;
  UINT64 Value = Argument;
  do {
    Digits[Count++] = static_cast<CHAR8>('0' + Value % 10);
    Value /= 10;
  } while (Value != 0 && Count < sizeof(Digits));
  while (Count > 0 && Length < sizeof(Text) - 3) Text[Length++] = Digits[--Count];
  Text[Length++] = '\r';
  Text[Length++] = '\n';
  Text[Length] = 0;
  ReportWrite(Text, Length);
  RefReport("LockOutService.NotifyLockOut").Unsigned("arg", Argument).Send();
  return EFI_SUCCESS;
}

LockOutService gLockOut;

// The answer is read from the configuration at each call and is not fixed at installation.
BOOLEAN EFIAPI SkipPasswordPrompts() {
  RefReport("PromptPolicyService.SkipPasswordPrompts").Boolean("answer", gReferenceConfig.PolicySkip).Send();
  return gReferenceConfig.PolicySkip;
}

PromptPolicyService gPolicy = {SkipPasswordPrompts};

EFI_STATUS EFIAPI PromptStarted(const EFI_GUID *CallerId) {
  RefReport Line("PromptNotifyService.PromptStarted");
  // A null CallerId is accepted; the report then simply has no caller field.
  if (CallerId != nullptr) Line.Guid("caller", *CallerId);
  Line.Send();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PromptEnded(const EFI_GUID *CallerId) {
  RefReport Line("PromptNotifyService.PromptEnded");
  if (CallerId != nullptr) Line.Guid("caller", *CallerId);
  Line.Send();
  return EFI_SUCCESS;
}

PromptNotifyService gNotify = {PromptStarted, PromptEnded};

VOID EFIAPI AlertFailure() {
  RefReport("AudioAlertService.AlertFailure").Send();
  // The BEL character stands in for the alert sound on the console.
  ConsoleAscii("\a");
}

VOID EFIAPI AlertSuccess() { RefReport("AudioAlertService.AlertSuccess").Send(); }

AudioAlertService gAudio = {AlertFailure, AlertSuccess};

}  // namespace

// Installs the selected components in a fixed order and stops at the first failure; those
// installed before it stay. Components not selected answer EFI_SUCCESS and so do not break the
// chain.
EFI_STATUS InstallPromptServices(UINT32 Components) {
  // Set before the install, because installing a protocol can run a waiting notification that
  // calls it right away.
  gLockOut.NotifyLockOut = NotifyLockOut;
  EFI_STATUS Status = InstallComponent(Components, kComponentMessageBoxService, MessageBoxServiceGuid, &gMessageBox);
  if (!EFI_ERROR(Status)) Status = InstallComponent(Components, kComponentLockOutService, LockOutServiceGuid, &gLockOut);
  if (!EFI_ERROR(Status)) Status = InstallComponent(Components, kComponentPromptPolicyService, PromptPolicyServiceGuid, &gPolicy);
  if (!EFI_ERROR(Status)) Status = InstallComponent(Components, kComponentPromptNotifyService, PromptNotifyServiceGuid, &gNotify);
  if (!EFI_ERROR(Status)) Status = InstallComponent(Components, kComponentAudioAlertService, AudioAlertServiceGuid, &gAudio);
  return Status;
}

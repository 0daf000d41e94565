// The test scenarios' settings of the reference platform (ScenarioSettings.h):
// components left out, components that fail. Linked by the test image and
// the host tests only.
#include "platform/qemu/reference/ScenarioSettings.h"

#include "contracts/DialogService.h"
#include "platform/qemu/report/RefReport.h"
#include "support/Globals.h"

namespace {

struct NamedBit {
  const CHAR8 *Name;
  UINT32       Bit;
};

constexpr NamedBit kComponents[] = {
    {"PasswordStore", kComponentPasswordStore},
    {"DialogService", kComponentDialogService},
    {"KeyboardService", kComponentKeyboardService},
    {"LayoutListService", kComponentLayoutListService},
    {"MessageBoxService", kComponentMessageBoxService},
    {"LockOutService", kComponentLockOutService},
    {"PromptPolicyService", kComponentPromptPolicyService},
    {"PromptNotifyService", kComponentPromptNotifyService},
    {"AudioAlertService", kComponentAudioAlertService},
    {"LanguageIndexService", kComponentLanguageIndexService},
    {"PlatformUtilityService", kComponentPlatformUtilityService},
    {"TextItemService", kComponentTextItemService},
    {"Pcd", kComponentPcd},
    {"AccountPolicyService", kComponentAccountPolicyService},
    {"FingerprintService", kComponentFingerprintService},
    {"TextPromptService", kComponentTextPromptService},
};

constexpr NamedBit kKeyboardFailures[] = {
    {"get", kFailGetLayout},
    {"set", kFailSetLayout},
    {"user", kFailApplyUserLayout},
    {"system", kFailApplySystemLayout},
};

// Comma-separated names of Table into a bit set.
template <UINTN N> bool ParseBits(const Span &Word, const NamedBit (&Table)[N], UINT32 *Bits) {
  UINTN Start = 0;
  while (Start <= Word.Length) {
    UINTN End = Start;
    while (End < Word.Length && Word.Text[End] != ',') ++End;
    Span Part{Word.Text + Start, End - Start};
    bool Known = false;
    for (const NamedBit &Entry : Table) {
      if (Part.Equals(Entry.Name)) {
        *Bits |= Entry.Bit;
        Known = true;
      }
    }
    if (!Known) return false;
    Start = End + 1;
  }
  return true;
}

// "platform <subject> fail": the component named by the subject fails.
struct FailLine {
  const CHAR8 *Subject;
  BOOLEAN ScenarioFaults::*Flag;
};

constexpr FailLine kFailLines[] = {
    {"language", &ScenarioFaults::LanguageFails},
    {"messagebox", &ScenarioFaults::MessageBoxFails},
    {"accounts", &ScenarioFaults::AccountPolicyFails},
    {"dialog", &ScenarioFaults::DialogFails},
};

// TRUE when every word after the subject starts with "fail=".
bool OnlyFailWords(const ScenarioLine &Line) {
  if (Line.Count < 3) return false;
  for (UINTN I = 2; I < Line.Count; ++I)
    if (!Line.Words[I].StartsWith("fail=")) return false;
  return true;
}

const CHAR8 *ParseKeyboardFailures(ScenarioFaults *Faults, const ScenarioLine &Line) {
  for (UINTN I = 2; I < Line.Count; ++I) {
    Span Value{Line.Words[I].Text + 5, Line.Words[I].Length - 5};
    if (!ParseBits(Value, kKeyboardFailures, &Faults->KeyboardFailures)) return "bad-failure";
  }
  return nullptr;
}

const CHAR8 *ParseLayoutFailures(ScenarioFaults *Faults, const ScenarioLine &Line) {
  for (UINTN I = 2; I < Line.Count; ++I) {
    if (Line.Words[I].Equals("fail=all")) {
      Faults->FailAllLayouts = TRUE;
    } else if (Line.Words[I].Equals("fail=user")) {
      Faults->FailUserLayouts = TRUE;
    } else {
      return "bad-failure";
    }
  }
  return nullptr;
}

const CHAR8 *ParseOmit(ScenarioFaults *Faults, const ScenarioLine &Line) {
  if (Line.Count < 3) return "no-component";
  for (UINTN I = 2; I < Line.Count; ++I)
    if (!ParseBits(Line.Words[I], kComponents, &Faults->Omit)) return "unknown-component";
  return nullptr;
}

const CHAR8 *ParseSensorFailure(ScenarioFaults *Faults, const ScenarioLine &Line) {
  UINT64 Choices;
  if (!ParseUnsigned(Line.Argument("fail-after-choices", 2), Choices) || Choices > 0xFFFF) return "bad-choices";
  Faults->SensorFailsAfterChoices = static_cast<UINTN>(Choices);
  Faults->SensorFails = TRUE;
  return nullptr;
}

// A dialog component that fails: its reads and lists answer
// EFI_DEVICE_ERROR at once, its messages are still shown.
EFI_STATUS FailingDialog(const CHAR8 *Operation) {
  RefReport(Operation).Text("phase", "done").Text("dialog", "failing").Status("status", EFI_DEVICE_ERROR).Send();
  return EFI_DEVICE_ERROR;
}
EFI_STATUS EFIAPI FailReadPassword(CHAR16 *, DialogImage *, DialogLine **, BOOLEAN, UINT16, UINT16 *, CHAR16 **) {
  return FailingDialog("DialogService.ReadPassword");
}
EFI_STATUS EFIAPI FailReadPasswordWithLayouts(CHAR16 *, DialogImage *, DialogLine **, BOOLEAN, UINT16, LayoutSelector **,
                                              UINT16 *, CHAR16 **) {
  return FailingDialog("DialogService.ReadPasswordWithLayouts");
}
EFI_STATUS EFIAPI FailSelectItem(CHAR16 *, DialogImage *, DialogLine **, DialogItem **, UINTN, BOOLEAN, BOOLEAN, UINT16, UINTN *,
                                 BOOLEAN, BOOLEAN, BOOLEAN) {
  return FailingDialog("DialogService.SelectItem");
}
EFI_STATUS EFIAPI FailReadPasswordWithKeys(CHAR16 *, DialogImage *, DialogLine **, LIST_ENTRY *, EFI_INPUT_KEY *, BOOLEAN, UINT16,
                                           UINT16 *, CHAR16 **) {
  return FailingDialog("DialogService.ReadPasswordWithKeys");
}
EFI_STATUS EFIAPI FailReadPasswordWithKeysAndLayouts(CHAR16 *, DialogImage *, DialogLine **, LIST_ENTRY *, EFI_INPUT_KEY *,
                                                     BOOLEAN, UINT16, LayoutSelector **, UINT16 *, CHAR16 **) {
  return FailingDialog("DialogService.ReadPasswordWithKeysAndLayouts");
}

}  // namespace

ScenarioSettingAnswer TakeScenarioSetting(ScenarioFaults *Faults, const ScenarioLine &Line, const CHAR8 **Reason) {
  const Span &Subject = Line.Words[1];
  const CHAR8 *Error = nullptr;
  if (Subject.Equals("omit")) {
    Error = ParseOmit(Faults, Line);
  } else if (Subject.Equals("fingerprint")) {
    Error = ParseSensorFailure(Faults, Line);
  } else if (Subject.Equals("keyboard") && OnlyFailWords(Line)) {
    Error = ParseKeyboardFailures(Faults, Line);
  } else if (Subject.Equals("layouts") && OnlyFailWords(Line)) {
    Error = ParseLayoutFailures(Faults, Line);
  } else {
    const FailLine *Match = nullptr;
    for (const FailLine &Entry : kFailLines)
      if (Subject.Equals(Entry.Subject)) Match = &Entry;
    if (Match == nullptr || Line.Count != 3 || !Line.Words[2].Equals("fail")) return ScenarioSettingAnswer::kNotMine;
    Faults->*(Match->Flag) = TRUE;
  }
  *Reason = Error;
  return Error == nullptr ? ScenarioSettingAnswer::kTaken : ScenarioSettingAnswer::kMalformed;
}

EFI_STATUS ApplyDialogFaults(const ScenarioFaults &Faults) {
  if (!Faults.DialogFails) return EFI_SUCCESS;
  VOID *Found = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&DialogServiceGuid, nullptr, &Found);
  if (EFI_ERROR(Status) || Found == nullptr) return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  auto *Dialog = static_cast<DialogService *>(Found);
  Dialog->ReadPassword = FailReadPassword;
  Dialog->ReadPasswordWithLayouts = FailReadPasswordWithLayouts;
  Dialog->SelectItem = FailSelectItem;
  Dialog->ReadPasswordWithKeys = FailReadPasswordWithKeys;
  Dialog->ReadPasswordWithKeysAndLayouts = FailReadPasswordWithKeysAndLayouts;
  return EFI_SUCCESS;
}

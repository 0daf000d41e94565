// Start-up of the reference platform: configuration, components, store.
#include "platform/qemu/reference/Entropy.h"
#include "platform/qemu/reference/FontPackage.h"
#include "platform/qemu/reference/PasswordStoreService.h"
#include "platform/qemu/reference/PcdInterposer.h"
#include "platform/qemu/reference/ReferencePlatform.h"
#include "platform/qemu/reference/StoredPcdPresets.h"
#include "contracts/DialogService.h"
#include "platform/qemu/report/RefReport.h"
#include "support/Globals.h"

// Filled anew by StartReferencePlatform before any component is installed. The components read it
// at call time, as the message box does with MessageBoxFails, so changing a field later changes
// their answers at once.
ReferenceConfig gReferenceConfig;

// A component whose bit is clear in Components counts as EFI_SUCCESS, so callers can chain these
// calls without testing bits themselves. The null handle makes the firmware create a new one for
// each interface. The protocol database keeps the pointer, so Interface has to stay alive as long
// as the protocol is installed.
EFI_STATUS InstallComponent(UINT32 Components, UINT32 Bit, const EFI_GUID &Guid, VOID *Interface) {
  if ((Components & Bit) == 0) return EFI_SUCCESS;
  EFI_HANDLE Handle = nullptr;
  return gBS->InstallProtocolInterface(&Handle, &Guid, EFI_NATIVE_INTERFACE, Interface);
}

namespace {

// Published by address as the last protocol of the start-up, hence static. InstallPcdInterposer
// writes the original PCD tables straight into it.
ReferencePlatformProtocol gDiagnostics;

VOID ReportConfigError(const CHAR8 *Subject, UINTN Length, const CHAR8 *Reason) {
  RefReport("Platform.ConfigError").Text("subject", Subject, Length).Text("reason", Reason).Send();
}

BOOLEAN Wanted(UINT32 Component) { return (gReferenceConfig.Omit & Component) == 0 ? TRUE : FALSE; }

// Has to run after PcdShadowReset, which would wipe the presets, and before InstallPcdInterposer
// makes the tokens readable. A refused preset is reported with its status but does not count as a
// start-up failure.
VOID ApplyPcdPresets() {
  for (UINTN I = 0; I < gReferenceConfig.PcdValueCount; ++I) {
    const ConfigPcdValue &Entry = gReferenceConfig.PcdValues[I];
    // The null text tells PcdShadowPreset that the entry is numeric; a mismatch with the token's
    // kind comes back as EFI_INVALID_PARAMETER.
    EFI_STATUS Status = PcdShadowPreset(Entry.Token, Entry.Value, Entry.IsText ? Entry.Text : nullptr);
    RefReport Line("Pcd.Preset");
    Line.Hex("token", Entry.Token);
    if (Entry.IsText) {
      Line.Text16("text", Entry.Text, kConfigPcdTextChars);
    } else {
      Line.Hex("value", Entry.Value);
    }
    Line.Status("status", Status).Send();
  }
}

// Remembers the first failure and reports each step.
VOID Step(const CHAR8 *Component, EFI_STATUS Status, EFI_STATUS *First) {
  RefReport("Platform.Install").Text("component", Component).Status("status", Status).Send();
  if (EFI_ERROR(Status) && !EFI_ERROR(*First)) *First = Status;
}

// A scenario's dialog component that fails: its reads and lists answer
// EFI_DEVICE_ERROR at once, its messages are still shown.
EFI_STATUS FailingDialog(const CHAR8 *Operation) {
  RefReport(Operation).Text("phase", "done").Text("dialog", "failing").Status("status", EFI_DEVICE_ERROR).Send();
  return EFI_DEVICE_ERROR;
}
// The Fail functions leave their parameters unnamed because they write no output, so a caller has
// only the status to go by. Each signature has to match the DialogService slot it is put into
// below.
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

// Installs the normal dialog service and, for a failing scenario, overwrites its read and list
// slots in the installed table. The remaining slots keep the normal functions, which is how
// messages still get shown.
EFI_STATUS InstallScenarioDialogService() {
  EFI_STATUS Status = InstallDialogService();
  if (EFI_ERROR(Status) || !gReferenceConfig.DialogFails) return Status;
  VOID *Found = nullptr;
  Status = gBS->LocateProtocol(&DialogServiceGuid, nullptr, &Found);
  // A null interface is turned into an error even when the lookup succeeded, since returning
  // success here would claim a failing dialog that was not set up.
  if (EFI_ERROR(Status) || Found == nullptr) return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  auto *Dialog = static_cast<DialogService *>(Found);
  Dialog->ReadPassword = FailReadPassword;
  Dialog->ReadPasswordWithLayouts = FailReadPasswordWithLayouts;
  Dialog->SelectItem = FailSelectItem;
  Dialog->ReadPasswordWithKeys = FailReadPasswordWithKeys;
  Dialog->ReadPasswordWithKeysAndLayouts = FailReadPasswordWithKeysAndLayouts;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS StartReferencePlatform(const CHAR8 *ScenarioText, UINTN Length) {
  ConfigDefaults(&gReferenceConfig);
  ConfigParse(&gReferenceConfig, ScenarioText, Length, ReportConfigError);
  EntropyAllowRng(gReferenceConfig.UseRng);
  RefReport("Platform.Config")
      .Unsigned("lines", gReferenceConfig.Lines)
      .Unsigned("bad", gReferenceConfig.BadLines)
      .Unsigned("records", gReferenceConfig.SeedCount)
      .Hex("omit", gReferenceConfig.Omit)
      .Boolean("rng", gReferenceConfig.UseRng)
      .Send();

  EFI_STATUS First = EFI_SUCCESS;
  UINT32 Installed = 0;
  auto Track = [&](const CHAR8 *Name, UINT32 Bits, EFI_STATUS Status) {
    Step(Name, Status, &First);
    if (!EFI_ERROR(Status)) Installed |= Bits;
  };

  PcdShadowReset();
  // The image's values first, then the scenario's lines, which win.
  UINTN Stored = 0;
  EFI_STATUS StoredStatus = ApplyStoredPcdPresets(&Stored);
  RefReport("Pcd.StoredPresets").Unsigned("applied", Stored).Status("status", StoredStatus).Send();
  ApplyPcdPresets();
  if (Wanted(kComponentPcd)) {
    Track("Pcd", kComponentPcd, InstallPcdInterposer(&gDiagnostics.OriginalPcd, &gDiagnostics.OriginalPiPcd));
  }

  // The store is seeded even when it is not installed, so that a later
  // scenario that installs it finds the same records.
  EFI_STATUS Seeded = LoadAndSeedPasswordStore(&gReferenceConfig);
  if (EFI_ERROR(Seeded) && !EFI_ERROR(First)) First = Seeded;
  if (Wanted(kComponentPasswordStore)) Track("PasswordStore", kComponentPasswordStore, InstallPasswordStore());
  if (Wanted(kComponentDialogService)) Track("DialogService", kComponentDialogService, InstallScenarioDialogService());

  BOOLEAN Keyboard = Wanted(kComponentKeyboardService);
  BOOLEAN LayoutList = Wanted(kComponentLayoutListService);
  if (Keyboard || LayoutList) {
    UINT32 Bits = (Keyboard ? UINT32{kComponentKeyboardService} : 0u) |
                  (LayoutList ? UINT32{kComponentLayoutListService} : 0u);
    Track("KeyboardServices", Bits, InstallKeyboardServices(Keyboard, LayoutList));
  }
  constexpr UINT32 kPrompt = kComponentMessageBoxService | kComponentLockOutService | kComponentPromptPolicyService |
                             kComponentPromptNotifyService | kComponentAudioAlertService;
  constexpr UINT32 kSmbios = kComponentLanguageIndexService | kComponentPlatformUtilityService |
                             kComponentTextItemService;
  UINT32 Prompt = kPrompt & ~gReferenceConfig.Omit;
  UINT32 Smbios = kSmbios & ~gReferenceConfig.Omit;
  if (Prompt != 0) Track("PromptServices", Prompt, InstallPromptServices(Prompt));
  if (Smbios != 0) Track("SmbiosServices", Smbios, InstallSmbiosServices(Smbios));
  if (Wanted(kComponentAccountPolicyService)) {
    Track("AccountPolicyService", kComponentAccountPolicyService, InstallAccountPolicyService());
  }
  if (Wanted(kComponentFingerprintService)) {
    Track("FingerprintService", kComponentFingerprintService, InstallFingerprintService());
  }
  if (Wanted(kComponentTextPromptService)) {
    Track("TextPromptService", kComponentTextPromptService, InstallTextPromptService());
  }

  gDiagnostics.Revision = 1;
  // The glyphs are for the eyes only: without them the screens show boxes.
  if (!gReferenceConfig.FontOmitted) (VOID) InstallFontPackage();
  gDiagnostics.Components = Installed;
  EFI_STATUS Status = gBS->InstallProtocolInterface(&gImageHandle, &kReferencePlatformGuid, EFI_NATIVE_INTERFACE,
                                                    &gDiagnostics);
  Step("ReferencePlatformProtocol", Status, &First);
  if (Installed & kComponentPcd) PcdInterposerSelfCheck();
  RefReport("Platform.Ready").Hex("components", Installed).Status("status", First).Send();
  return First;
}

// The test scenarios' settings of the reference platform: the "platform"
// lines that leave a component out or make one fail, and the failing dialog
// component they ask for. Two implementations: the test image
// (ReferencePlatformTestDxe) and the host tests link
// instrumentation/ScenarioSettings.cpp; the product image links
// NoScenarioSettings.cpp, which takes no line and breaks nothing, so that no
// text in the product's flash region can drop or break a component.
//
// The lines, as the test implementation reads them:
//
//   platform omit <Component>...            leave components uninstalled:
//                                           PasswordStore DialogService
//                                           KeyboardService LayoutListService
//                                           MessageBoxService LockOutService
//                                           PromptPolicyService
//                                           PromptNotifyService
//                                           AudioAlertService
//                                           LanguageIndexService
//                                           PlatformUtilityService
//                                           TextItemService Pcd
//                                           AccountPolicyService
//                                           FingerprintService
//                                           TextPromptService
//   platform keyboard fail=get,set,user,system   (fail= words only)
//   platform layouts fail=all|fail=user          (fail= words only)
//   platform language fail                  LanguageIndexService answers
//                                           EFI_DEVICE_ERROR
//   platform messagebox fail                MessageBoxService answers
//                                           EFI_DEVICE_ERROR
//   platform accounts fail                  AccountPolicyService answers
//                                           EFI_DEVICE_ERROR
//   platform dialog fail                    DialogService's reads and lists
//                                           (slots 5, 9, 11, 12, 13) answer
//                                           EFI_DEVICE_ERROR; its messages
//                                           are still shown
//   platform fingerprint fail-after-choices=<n>
//                                           the sensor fails (Capture answers
//                                           EFI_DEVICE_ERROR) once <n>
//                                           captures ended in a choice made
//                                           on the screen
#pragma once

#include "platform/qemu/reference/Config.h"
#include "platform/qemu/scenario/Scenario.h"

enum class ScenarioSettingAnswer : UINT32 {
  kNotMine,    // not one of these lines: the platform's settings judge it
  kTaken,      // read into Faults
  kMalformed,  // one of these lines, but wrong (*Reason says why)
};

// Offers one platform line (Line.Count >= 2) to the scenario settings.
[[nodiscard]] ScenarioSettingAnswer TakeScenarioSetting(ScenarioFaults *Faults, const ScenarioLine &Line,
                                                        const CHAR8 **Reason);

// Called once DialogService is installed: with Faults.DialogFails, replaces
// its reads and lists with ones that fail. EFI_SUCCESS, or the status of
// finding the component again.
[[nodiscard]] EFI_STATUS ApplyDialogFaults(const ScenarioFaults &Faults);

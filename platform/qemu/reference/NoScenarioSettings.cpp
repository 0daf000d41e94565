// The product image's scenario settings: none. Every line is left to the
// platform's own settings, and no component is ever broken.
#include "platform/qemu/reference/ScenarioSettings.h"

ScenarioSettingAnswer TakeScenarioSetting(ScenarioFaults *, const ScenarioLine &, const CHAR8 **) {
  return ScenarioSettingAnswer::kNotMine;
}

EFI_STATUS ApplyDialogFaults(const ScenarioFaults &) { return EFI_SUCCESS; }

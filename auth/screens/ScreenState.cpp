/*
 * Defines the screens' shared state and the reset that gives it its starting values.
 */
#include "auth/screens/ScreenState.h"

#include "strings/DriverStrings.h"
#include "support/Memory.h"

constinit ScreenState gScreenState{};

VOID InitializeScreenState() {
  // Has to come first, since zeroing would erase the three nonzero values set below.
  ZeroBuffer(&gScreenState, sizeof(gScreenState));
  gScreenState.Fingerprint.LastPromptStatus = EFI_NOT_STARTED;
  gScreenState.Fingerprint.LastMessageId = STR_FINGERPRINT_SPACER;
  gScreenState.Fingerprint.Method.Handle = 0xFFFFFFFF;
}

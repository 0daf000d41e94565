// State of the power-on authentication screens that lives from load to the
// end of boot: the fingerprint screens' prompt state, the picture copies,
// the method cache and the located fingerprint and prompt components. The
// progress callbacks share it with the capture loop; there is no locking
// (one thread, one screen at a time).
//
// InitializeScreenState, called by the image entry, puts everything in the
// state a freshly loaded driver has, so a driver started again (as the host
// tests do) does not see what an earlier start left.
#pragma once

#include "contracts/DialogService.h"
#include "contracts/FingerprintService.h"
#include "contracts/PasswordRecord.h"
#include "contracts/TextPromptService.h"
#include "support/CachedInterface.h"

// The choices of the method screen for one record, built at its first
// progress report and reused while reports come for the same record.
struct MethodCache {
  BOOLEAN        Valid;           // Handle names a built cache (0xFFFFFFFF is a possible handle)
  UINT64         Handle;          // 0xFFFFFFFF at load
  UINT32        *Kinds;           // credential kinds of the record (pool)
  UINTN          KindCount;
  PromptChoice  *Choices;         // one per kind (pool), texts pool or null
  PromptChoice **ChoicePointers;  // KindCount + 1 slots, null-terminated (pool)
  UINT16        *LineIds;         // the two extra line ids (pool)
};

struct FingerprintScreenState {
  CachedInterface<FingerprintService, FingerprintServiceGuid> Fingerprint;  // GetFingerprintService
  CachedInterface<TextPromptService, TextPromptServiceGuid> TextPrompt;     // located on first use
  EFI_STATUS          LastPromptStatus; // last Show result, or the error of a report that drew nothing
  UINT16              LastMessageId;    // message line of the last report
  BOOLEAN             FingerprintVerified;  // some swipe verified this boot; never cleared
  CHAR16             *PromptTitle;      // lent by the user selection for its call
  DialogImage         PromptImage;      // what Show receives; zeroed when a screen starts
  UINT8              *PromptImageCopy;  // our copy of the picture shown (pool)
  BOOLEAN             PromptSelectable;
  UINT16              PromptState;      // the prompt component's own, kept between calls
  UINT64              PromptSelection;  // position of the choice, written by Show
  UINTN               IdentifyCount;    // identification inputs, lent for the screen
  CHAR16            **IdentifyLabels;
  const PasswordRecord *MethodRecord;   // lent for the method screen
  MethodCache         Method;
  UINT32              ChosenMethod;     // kind of the method choice last made
  UINTN               ShowCalls;        // Show calls so far: tells a capture that reported from one that did not
};

struct ScreenState {
  FingerprintScreenState Fingerprint;
  DialogImage            UsersPicture;  // the user list's picture; Data null until first shown
};

extern ScreenState gScreenState;

// The values at load: LastPromptStatus EFI_NOT_STARTED, LastMessageId 26
// ("   "), method cache handle 0xFFFFFFFF, everything else zero or null.
// Blocks an earlier start held are forgotten, not released: they belonged
// to the pool of the firmware that started it.
VOID InitializeScreenState();

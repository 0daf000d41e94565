#include "auth/PasswordDialog.h"

#include "auth/KeyboardLayouts.h"
#include "auth/LockOut.h"
#include "auth/base/DialogConstruction.h"
#include "auth/base/FactoryConfig.h"
#include "auth/base/List.h"
#include "auth/base/PromptGuards.h"
#include "contracts/LayoutListService.h"
#include "contracts/PasswordStore.h"
#include "strings/DriverStrings.h"
#include "support/HiiStrings.h"
#include "support/Locate.h"
#include "support/Memory.h"
#include "support/Utf16.h"

PasswordScreen::~PasswordScreen() {
  // The selectors must go first, as they are reached through the array released below.
  FreeLayoutSelectors(Layouts);
  PoolFreeAndClear(&Title);
  PoolFreeAndClear(&Layouts);
  // Each pass removes the first entry until the head stands alone; the head is released last
  // because every test reads it.
  if (HotKeys != nullptr) {
    while (!IsListEmpty(HotKeys)) ListRemoveAndFree(HotKeys->ForwardLink);
    PoolFreeAndClear(&HotKeys);
  }
}

EFI_STATUS LocatePromptServices(KeyboardService **Keyboard, PasswordStore **Store) {
  EFI_STATUS Status = LocateInterface(KeyboardServiceGuid, Keyboard);
  if (EFI_ERROR(Status)) return Status;
  LayoutListService *LayoutList = nullptr;
  Status = LocateInterface(LayoutListServiceGuid, &LayoutList);
  if (EFI_ERROR(Status)) return Status;
  return LocateInterface(PasswordStoreGuid, Store);
}

EFI_STATUS EndPasswordPrompt(KeyboardService *Keyboard, EFI_STATUS Status, BOOLEAN Accepted, BOOLEAN LockOnFailure) {
  // Acceptance is looked at first, so it overrides even an error left in Status.
  if (Accepted) {
    Status = EFI_SUCCESS;
  } else if (!EFI_ERROR(Status)) {
    // Nothing of the prompt is held any more: the lock-out may stop here.
    if (LockOnFailure) LockSystem();
    Status = EFI_SECURITY_VIOLATION;
  }
  (VOID) Keyboard->ApplySystemLayout();
  return Status;
}

VOID BuildPasswordLines(PasswordScreen &Screen, const UINT16 *LineIds, UINTN LineCount, KeyboardService *Keyboard,
                        BOOLEAN AllLayouts) {
  if (!EFI_ERROR(Screen.Lines.Allocate(kMaxPasswordDialogLines))) {
    UINTN Added = 0;
    for (UINTN Index = 0; Index < LineCount; ++Index)
      (VOID) DialogAddLine(Screen.Lines.Get(), &Added, LineIds[Index], kMaxPasswordDialogLines);
  }
  if (!IsFactoryConfigActive()) Screen.Layouts = NewLayoutArray(Keyboard, AllLayouts);
}

LayoutSelector **NewLayoutArray(KeyboardService *Keyboard, BOOLEAN AllLayouts) {
  // Only slot 0 is filled below. Zeroing keeps slot 1 null, which matters because
  // FreeLayoutSelectors visits both.
  auto **Layouts = static_cast<LayoutSelector **>(PoolAllocateZeroed(2 * sizeof(LayoutSelector *)));
  if (Layouts == nullptr) return nullptr;
  EFI_GUID Current;
  ZeroBuffer(&Current, sizeof(Current));
  // When the layout is unknown, null is passed on rather than the zeroed GUID, so no choice is
  // compared with it and the first is preselected.
  const BOOLEAN CurrentKnown = !EFI_ERROR(Keyboard->GetLayout(&Current));
  Layouts[0] = BuildLayoutSelector(CurrentKnown ? &Current : nullptr, AllLayouts);
  return Layouts;
}

VOID AskAgain(PasswordScreen &Screen) {
  if (!Screen.Lines || Screen.Lines[0] == nullptr) return;
  CHAR16 *Again = GetDriverString(STR_ENTER_PASSWORD_AGAIN);
  if (Again == nullptr) return;
  // The text sits unaligned in the packed line: release it through a copy.
  CHAR16 *Old = Screen.Lines[0]->Text;
  // This clears only the local copy; the line holds a released pointer until the next statement
  // replaces it.
  PoolFreeAndClear(&Old);
  Screen.Lines[0]->Text = Again;
}


#include "auth/CommandAuthentication.h"

#include "auth/KeyboardLayouts.h"
#include "auth/PasswordPrompt.h"
#include "auth/platform/DialogConstruction.h"
#include "auth/platform/FactoryConfig.h"
#include "auth/platform/GraphicsMode.h"
#include "auth/platform/PromptGuards.h"
#include "contracts/DialogService.h"
#include "contracts/PasswordStore.h"
#include "strings/DriverStrings.h"
#include "support/HiiStrings.h"
#include "support/Locate.h"
#include "support/Memory.h"

namespace {

// Entries one prompt hands to the callback.
constexpr UINT8 kAttemptsPerPrompt = 3;

// Longest entry, in characters: a BIOS password.
constexpr UINT16 kCommandPasswordMaxLength = kBiosPasswordMaxLength;

VOID BuildLines(BOOLEAN AdminOnly, PasswordScreen &Screen) {
  Screen.Lines = static_cast<DialogLine **>(PoolAllocateZeroed(kPasswordDialogLineSlots * sizeof(DialogLine *)));
  if (Screen.Lines == nullptr) return;
  // A line without text is left out: the dialog then shows the title only.
  UINTN Count = 0;
  (VOID) DialogAddLine(Screen.Lines, &Count, AdminOnly ? STR_ENTER_BIOS_ADMIN_PASSWORD : STR_ENTER_ADMIN_OR_POWER_ON_PASSWORD,
                       kMaxPasswordDialogLines);
}

// The dialog turns. Sets *Accepted when the callback accepted an entry.
// Returns EFI_SUCCESS when the prompt was decided (accepted or the attempts
// spent), EFI_ABORTED for Escape, or the last error of a dialog that failed
// kMaxConsecutiveFailedCalls times in a row. Every text the dialog handed
// back is wiped and released before the next dialog call.
[[nodiscard]] EFI_STATUS RunCommandTurns(BOOLEAN AdminOnly, PasswordCheckCallback Callback, UINT64 Context,
                                         DialogService *Dialog, PasswordScreen &Screen, BOOLEAN *Accepted) {
  *Accepted = FALSE;
  UINT8 Attempts = kAttemptsPerPrompt;
  UINTN Failures = 0;

  while (Attempts > 0) {
    SecretPtr<CHAR16> Entry;
    UINT16 Length = 0;
    const EFI_STATUS Status =
        IsFactoryConfigActive()
            ? Dialog->ReadPassword(Screen.Title, nullptr, Screen.Lines, TRUE, kCommandPasswordMaxLength, &Length, Entry.Slot())
            : Dialog->ReadPasswordWithLayouts(Screen.Title, nullptr, Screen.Lines, TRUE, kCommandPasswordMaxLength,
                                              Screen.Layouts, &Length, Entry.Slot());
    // Sets the wipe size of whatever came back, whatever the status.
    const EFI_STATUS Taken = TakeDialogText(Status, Entry, Length, kCommandPasswordMaxLength);

    if (Status == EFI_ABORTED) return EFI_ABORTED;
    // A failed dialog, or one that claims success without a usable text,
    // uses no attempt; only the retry bound ends a run of them.
    if (EFI_ERROR(Taken)) {
      if (++Failures >= kMaxConsecutiveFailedCalls) return Taken;
      continue;
    }
    Failures = 0;

    const UINTN Bytes = static_cast<UINTN>(Length) * sizeof(CHAR16);
    const BOOLEAN Matches = Callback(Context, Entry.Get(), Bytes, AdminOnly) == TRUE ? TRUE : FALSE;
    Entry.Wipe();

    if (CountVerdict(Screen, Matches, &Attempts)) {
      *Accepted = TRUE;
      return EFI_SUCCESS;
    }
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS PromptCommandAuthentication(BOOLEAN AdminOnly, PasswordCheckCallback Callback, UINT64 Context) {
  if (Callback == nullptr) return EFI_INVALID_PARAMETER;

  // The store is never called here, but a platform without its password
  // store has no passwords to ask for.
  KeyboardService *Keyboard = nullptr;
  PasswordStore *Store = nullptr;
  EFI_STATUS Status = LocatePromptServices(&Keyboard, &Store);
  if (EFI_ERROR(Status)) return Status;
  DialogService *Dialog = nullptr;
  Status = GetDialogService(&Dialog);
  if (EFI_ERROR(Status)) {
    (VOID) Keyboard->ApplySystemLayout();
    return Status;
  }

  BOOLEAN Accepted = FALSE;
  {
    const EFI_STATUS Prepared = Keyboard->ApplySystemLayout();
    PasswordScreen Screen;
    Screen.Title = GetDriverString(STR_COMMAND_AUTHENTICATION);
    // A keyboard that cannot be prepared fails the prompt as if its attempts
    // were spent, without a dialog.
    Status = EFI_SUCCESS;
    if (!EFI_ERROR(Prepared)) {
      BuildLines(AdminOnly, Screen);
      // The factory configuration has no layout selector.
      if (!IsFactoryConfigActive()) Screen.Layouts = NewLayoutArray(Keyboard, TRUE);
      SelectGraphicsMode1024x768();
      Status = RunCommandTurns(AdminOnly, Callback, Context, Dialog, Screen, &Accepted);
    }
  }

  if (Accepted)
    Status = EFI_SUCCESS;
  else if (!EFI_ERROR(Status))
    Status = EFI_SECURITY_VIOLATION;
  (VOID) Keyboard->ApplySystemLayout();
  return Status;
}

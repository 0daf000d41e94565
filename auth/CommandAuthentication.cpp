#include "auth/CommandAuthentication.h"

#include "auth/DialogTurns.h"
#include "auth/KeyboardLayouts.h"
#include "auth/PasswordPrompt.h"
#include "auth/base/DialogConstruction.h"
#include "auth/base/FactoryConfig.h"
#include "auth/base/GraphicsMode.h"
#include "auth/base/PromptGuards.h"
#include "contracts/DialogService.h"
#include "contracts/PasswordStore.h"
#include "strings/DriverStrings.h"
#include "support/HiiStrings.h"
#include "support/Locate.h"
#include "support/Memory.h"

namespace {

// Longest entry, in characters: a BIOS password.
constexpr UINT16 kCommandPasswordMaxLength = kBiosPasswordMaxLength;

// Command authentication's side of the dialog turns (RunDialogTurns): no
// hot keys, every entry goes to the caller's callback.
class CommandTurns {
 public:
  CommandTurns(BOOLEAN AdminOnly, PasswordCheckCallback Callback, UINT64 Context, DialogService *Dialog, PasswordScreen &Screen)
      : AdminOnly_(AdminOnly), Callback_(Callback), Context_(Context), Dialog_(Dialog), Screen_(Screen) {}

  // The dialogs take no key: the slot stays cleared. The factory
  // configuration is asked every turn.
  EFI_STATUS Read(EFI_INPUT_KEY *, UINT16 *Length, CHAR16 **Text) {
    if (IsFactoryConfigActive())
      return Dialog_->ReadPassword(Screen_.Title, nullptr, Screen_.Lines.Get(), TRUE, kCommandPasswordMaxLength, Length, Text);
    return Dialog_->ReadPasswordWithLayouts(Screen_.Title, nullptr, Screen_.Lines.Get(), TRUE, kCommandPasswordMaxLength,
                                            Screen_.Layouts, Length, Text);
  }
  BOOLEAN IsHotKey(const EFI_INPUT_KEY &) const { return FALSE; }
  HotKeyResult OnHotKey(const EFI_INPUT_KEY &, UINT8 *) { return {HotKeyOutcome::Failed, EFI_DEVICE_ERROR}; }
  // Only a plain TRUE from the callback is an acceptance.
  BOOLEAN Check(const CHAR16 *Text, UINTN Bytes) {
    return Callback_(Context_, const_cast<CHAR16 *>(Text), Bytes, AdminOnly_) == TRUE ? TRUE : FALSE;
  }

 private:
  BOOLEAN AdminOnly_;
  PasswordCheckCallback Callback_;
  UINT64 Context_;
  DialogService *Dialog_;
  PasswordScreen &Screen_;
};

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
  if (EFI_ERROR(Status)) return EndPasswordPrompt(Keyboard, Status, FALSE, FALSE);

  BOOLEAN Accepted = FALSE;
  {
    const EFI_STATUS Prepared = Keyboard->ApplySystemLayout();
    PasswordScreen Screen;
    Screen.Title = GetDriverString(STR_COMMAND_AUTHENTICATION);
    // A keyboard that cannot be prepared fails the prompt as if its attempts
    // were spent, without a dialog.
    Status = EFI_SUCCESS;
    if (!EFI_ERROR(Prepared)) {
      // A line without text is left out: the dialog then shows the title only.
      const UINT16 LineId = AdminOnly ? STR_ENTER_BIOS_ADMIN_PASSWORD : STR_ENTER_ADMIN_OR_POWER_ON_PASSWORD;
      BuildPasswordLines(Screen, &LineId, 1, Keyboard, TRUE);
      SelectGraphicsMode1024x768();
      CommandTurns Turns(AdminOnly, Callback, Context, Dialog, Screen);
      UINT8 Attempts = kAttemptsPerPrompt;
      Status = RunDialogTurns(Turns, TurnRules{kCommandPasswordMaxLength, TRUE}, &Attempts, &Screen, &Accepted);
    }
  }

  return EndPasswordPrompt(Keyboard, Status, Accepted, FALSE);
}

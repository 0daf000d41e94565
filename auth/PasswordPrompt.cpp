#include "auth/PasswordPrompt.h"

#include "auth/KeyboardLayouts.h"
#include "auth/LockOut.h"
#include "auth/PasswordRecords.h"
#include "auth/PowerOnPasswordChange.h"
#include "auth/base/ApplicationLaunch.h"
#include "auth/base/DialogConstruction.h"
#include "auth/base/FactoryConfig.h"
#include "auth/base/GraphicsMode.h"
#include "auth/base/List.h"
#include "auth/base/PromptGuards.h"
#include "contracts/DialogService.h"
#include "contracts/PasswordStore.h"
#include "strings/DriverStrings.h"
#include "support/HiiStrings.h"
#include "support/Locate.h"
#include "support/Memory.h"
#include "support/Utf16.h"

namespace {

constexpr UINTN kMaxPromptHotKeys = 2;

// The load option F1 hands to the firmware application: one byte, no
// terminator.
constexpr CHAR8 kApplicationLoadOption = '1';

enum class KeyboardPreparation : UINT8 { SystemLayout, UserLayout };
enum class PasswordCheck : UINT8 {
  Administrator,  // VerifyAdminCredential, VerifyCredential with PlainCheck
  Plain,          // VerifyCredential
};

struct PromptKind {
  // Whether a record is of this kind; null for the kind every other record
  // falls to.
  BOOLEAN (*Matches)(const PasswordRecord *Records, UINTN Index, UINTN Count);
  UINT16 TitleId;  // 0: the title is "Qualifier\Name" of the record
  UINT16 MaxLength;
  KeyboardPreparation Keyboard;
  BOOLEAN AllLayouts;  // the layout selector offers all layouts, not the user's
  UINT16 LineIds[kMaxPasswordDialogLines];
  UINTN LineCount;
  UINT32 HotKeys[kMaxPromptHotKeys];
  UINTN HotKeyCount;
  PasswordCheck Check;
  UINT32 AccountClass;
};

// The three kinds of prompt, tried in this order. F7 on the power-on prompt
// starts the power-on password change; on the others the dialog does not
// offer it, and an entry it ends anyway is checked like any other.
constexpr PromptKind kPromptKinds[] = {
    {IsAdminRecord, STR_BIOS_ADMIN_PASSWORD_TITLE, kBiosPasswordMaxLength, KeyboardPreparation::SystemLayout, TRUE,
     {STR_ENTER_PASSWORD}, 1, {SCAN_F1}, 1, PasswordCheck::Administrator, kAccountClassBios},
    {IsPowerOnRecord, STR_POST_POWER_ON_PASSWORD_TITLE, kBiosPasswordMaxLength, KeyboardPreparation::SystemLayout, TRUE,
     {STR_ENTER_PASSWORD, STR_EMPTY_LINE, STR_PRESS_F7_TO_CHANGE_POWER_ON_PASSWORD}, 3, {SCAN_F1, SCAN_F7}, 2,
     PasswordCheck::Plain, kAccountClassBios},
    {nullptr, 0, kUserPasswordMaxLength, KeyboardPreparation::UserLayout, FALSE,
     {STR_ENTER_PASSWORD}, 1, {SCAN_F1}, 1, PasswordCheck::Plain, kAccountClassUser},
};
constexpr UINTN kPromptKindCount = sizeof(kPromptKinds) / sizeof(kPromptKinds[0]);
static_assert(kPromptKinds[kPromptKindCount - 1].Matches == nullptr, "the last kind takes every other record");

constexpr BOOLEAN OffersHotKey(const PromptKind &Kind, UINT32 ScanCode) {
  for (UINTN Index = 0; Index < Kind.HotKeyCount; ++Index)
    if (Kind.HotKeys[Index] == ScanCode) return TRUE;
  return FALSE;
}
static_assert(!OffersHotKey(kPromptKinds[0], SCAN_F7) && OffersHotKey(kPromptKinds[1], SCAN_F7) &&
              !OffersHotKey(kPromptKinds[2], SCAN_F7), "only the power-on prompt offers the password change");

const PromptKind &KindOf(const PasswordRecord *Record) {
  for (const PromptKind &Kind : kPromptKinds)
    if (Kind.Matches == nullptr || Kind.Matches(Record, 0, 1)) return Kind;
  return kPromptKinds[kPromptKindCount - 1];
}

// "Qualifier\Name" in a pool block of kUserTitleChars characters; a part that
// does not fit leaves the title as it was. Null when there is no pool.
CHAR16 *BuildUserTitle(const PasswordRecord &Record) {
  auto *Title = static_cast<CHAR16 *>(PoolAllocateZeroed(kUserTitleChars * sizeof(CHAR16)));
  if (Title != nullptr) FormatRecordTitle(Title, kUserTitleChars, Record, FALSE);
  return Title;
}

VOID BuildScreen(const PromptKind &Kind, const PasswordRecord &Record, KeyboardService *Keyboard, PasswordScreen &Screen) {
  Screen.Title = Kind.TitleId != 0 ? GetDriverString(Kind.TitleId) : BuildUserTitle(Record);
  BuildPasswordLines(Screen, Kind.LineIds, Kind.LineCount, Keyboard, Kind.AllLayouts);

  Screen.HotKeys = static_cast<LIST_ENTRY *>(PoolAllocateZeroed(sizeof(LIST_ENTRY)));
  if (Screen.HotKeys == nullptr) return;
  InitializeListHead(Screen.HotKeys);
  for (UINTN Index = 0; Index < Kind.HotKeyCount; ++Index) {
    auto *Entry = static_cast<HotKeyEntry *>(PoolAllocateZeroed(sizeof(HotKeyEntry)));
    if (Entry == nullptr) continue;  // the dialog then does not offer this key
    Entry->ScanCode = Kind.HotKeys[Index];
    InsertTailList(Screen.HotKeys, &Entry->Link);
  }
}

// Where a checked entry is copied to (ReturnText); Buffer null: nowhere.
struct ReturnedText {
  CHAR16 *Buffer;
  UINT16 *Size;
  UINTN Capacity;  // bytes, as *Size held before the first dialog
};

// One prompt's side of the dialog turns (RunDialogTurns).
class PromptTurns {
 public:
  PromptTurns(const PromptKind &Kind, const PasswordRecord &Record, PasswordStore *Store, DialogService *Dialog,
              PasswordScreen &Screen, BOOLEAN PlainCheck, const ReturnedText &Returned)
      : Kind_(Kind), Record_(Record), Store_(Store), Dialog_(Dialog), Screen_(Screen), PlainCheck_(PlainCheck),
        Returned_(Returned) {}

  // The factory configuration is asked every turn: it has no layout selector.
  EFI_STATUS Read(EFI_INPUT_KEY *Key, UINT16 *Length, CHAR16 **Text) {
    if (IsFactoryConfigActive())
      return Dialog_->ReadPasswordWithKeys(Screen_.Title, nullptr, Screen_.Lines.Get(), Screen_.HotKeys, Key, TRUE, Kind_.MaxLength,
                                           Length, Text);
    return Dialog_->ReadPasswordWithKeysAndLayouts(Screen_.Title, nullptr, Screen_.Lines.Get(), Screen_.HotKeys, Key, TRUE,
                                                   Kind_.MaxLength, Screen_.Layouts, Length, Text);
  }

  // F1 on every prompt; F7 only where the kind offers it (elsewhere an entry
  // it ends is checked like any other).
  BOOLEAN IsHotKey(const EFI_INPUT_KEY &Key) const {
    return Key.ScanCode == SCAN_F1 || (Key.ScanCode == SCAN_F7 && OffersHotKey(Kind_, SCAN_F7));
  }

  HotKeyResult OnHotKey(const EFI_INPUT_KEY &Key, UINT8 *Attempts) {
    if (Key.ScanCode == SCAN_F1) {
      CHAR8 Option = kApplicationLoadOption;
      // The prompt goes on whatever became of the application.
      (VOID) LaunchFirmwareApplication(&Option);
      return {HotKeyOutcome::NoEntry, EFI_SUCCESS};
    }
    BOOLEAN Changed = FALSE;
    const EFI_STATUS Change = ChangePowerOnPassword(&Record_, Dialog_, Store_, &Changed, Attempts);
    if (Changed) return {HotKeyOutcome::Accepted, EFI_SUCCESS};
    // A wrong current password used an attempt, like a rejected entry.
    if (Change == EFI_SECURITY_VIOLATION) return {HotKeyOutcome::Rejected, Change};
    // Escape at the change's first dialog is the person's.
    if (Change == EFI_ABORTED) return {HotKeyOutcome::NoEntry, EFI_SUCCESS};
    return {HotKeyOutcome::Failed, EFI_ERROR(Change) ? Change : EFI_DEVICE_ERROR};
  }

  // Only a plain TRUE from the store counts as a match. The entry is copied
  // out whatever the verdict.
  BOOLEAN Check(const CHAR16 *Text, UINTN Bytes) {
    const BOOLEAN AdminCheck = Kind_.Check == PasswordCheck::Administrator && !PlainCheck_;
    CHAR16 *Entry = const_cast<CHAR16 *>(Text);
    const BOOLEAN Verdict =
        AdminCheck ? Store_->VerifyAdminCredential(Record_.Handle, Kind_.AccountClass, kCredentialPassword, Entry, Bytes)
                   : Store_->VerifyCredential(Record_.Handle, Kind_.AccountClass, kCredentialPassword, Entry, Bytes);
    if (Returned_.Buffer != nullptr) {
      CopyBufferBounded(Returned_.Buffer, Returned_.Capacity, Text, Bytes);
      *Returned_.Size = static_cast<UINT16>(Bytes);
    }
    return Verdict == TRUE ? TRUE : FALSE;
  }

 private:
  const PromptKind &Kind_;
  const PasswordRecord &Record_;
  PasswordStore *Store_;
  DialogService *Dialog_;
  PasswordScreen &Screen_;
  BOOLEAN PlainCheck_;
  ReturnedText Returned_;
};

// Prepares the keyboard, builds the screen and runs the dialog turns. Sets
// *Accepted when an entry (or the F7 change) passed. Returns what
// RunDialogTurns returns; a keyboard that cannot be prepared decides the
// prompt at once (EFI_SUCCESS, not accepted). Everything built and typed is
// released before it returns, so the caller may halt right after.
[[nodiscard]] EFI_STATUS RunPromptTurns(const PromptKind &Kind, const PasswordRecord &Record, KeyboardService *Keyboard,
                                        PasswordStore *Store, DialogService *Dialog, const PromptOptions &Options,
                                        const ReturnedText &Returned, UINT8 *Attempts, BOOLEAN *Accepted) {
  *Accepted = FALSE;
  const EFI_STATUS Prepared =
      Kind.Keyboard == KeyboardPreparation::UserLayout ? Keyboard->ApplyUserLayout(Record.UserIndex) : Keyboard->ApplySystemLayout();
  // A keyboard that cannot be prepared fails the prompt as if its attempts
  // were spent.
  if (EFI_ERROR(Prepared)) return EFI_SUCCESS;

  PasswordScreen Screen;
  BuildScreen(Kind, Record, Keyboard, Screen);
  PromptTurns Turns(Kind, Record, Store, Dialog, Screen, Options.PlainCheck, Returned);
  return RunDialogTurns(Turns, TurnRules{Kind.MaxLength, Options.AllowEscape}, Attempts, &Screen, Accepted);
}

}  // namespace

EFI_STATUS RunPasswordPrompt(const PasswordRecord *Record, const PromptOptions &Options, CHAR16 *Text, UINT16 *Size) {
  KeyboardService *Keyboard = nullptr;
  PasswordStore *Store = nullptr;
  EFI_STATUS Status = LocatePromptServices(&Keyboard, &Store);
  if (EFI_ERROR(Status)) return Status;

  if (Record == nullptr) return EFI_SUCCESS;

  DialogService *Dialog = nullptr;
  Status = GetDialogService(&Dialog);
  if (EFI_ERROR(Status)) return EndPasswordPrompt(Keyboard, Status, FALSE, FALSE);

  ReturnedText Returned = {nullptr, nullptr, 0};
  if (Options.ReturnText && Text != nullptr && Size != nullptr) Returned = {Text, Size, *Size};
  UINT8 OwnAttempts = kAttemptsPerPrompt;
  UINT8 *Attempts = Options.Attempts != nullptr ? Options.Attempts : &OwnAttempts;
  BOOLEAN Accepted = FALSE;
  Status = RunPromptTurns(KindOf(Record), *Record, Keyboard, Store, Dialog, Options, Returned, Attempts, &Accepted);
  return EndPasswordPrompt(Keyboard, Status, Accepted, Options.LockOnFailure);
}

EFI_STATUS PromptForAdministrator(const PromptOptions &Options, CHAR16 *Text, UINT16 *Size) {
  PasswordStore *Store = nullptr;
  EFI_STATUS Status = LocateInterface(PasswordStoreGuid, &Store);
  if (EFI_ERROR(Status)) return Status;

  PasswordRecord Record;
  AdministratorState State = AdministratorState::NobodyLoggedOn;
  Status = GetAdministratorState(Store, &Record, &State);
  if (EFI_ERROR(Status)) return Status;
  // No administrator password, or an administrator logged on: nothing to
  // ask for.
  if (State == AdministratorState::NoPassword || State == AdministratorState::LoggedOn) return EFI_SUCCESS;
  // Someone without administrator rights is logged on: that logon ends
  // before the administrator is asked for.
  if (State == AdministratorState::OtherLoggedOn) (VOID) Store->EndCurrentLogon();

  SelectGraphicsMode1024x768();
  return RunPasswordPrompt(&Record, Options, Text, Size);
}

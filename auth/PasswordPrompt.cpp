#include "auth/PasswordPrompt.h"

#include "auth/KeyboardLayouts.h"
#include "auth/LockOut.h"
#include "auth/PasswordRecords.h"
#include "auth/platform/ApplicationLaunch.h"
#include "auth/platform/DialogConstruction.h"
#include "auth/platform/FactoryConfig.h"
#include "auth/platform/GraphicsMode.h"
#include "auth/platform/List.h"
#include "auth/platform/PromptGuards.h"
#include "auth/screens/PowerOnPasswordChange.h"
#include "contracts/DialogService.h"
#include "contracts/PasswordStore.h"
#include "strings/DriverStrings.h"
#include "support/HiiStrings.h"
#include "support/Locate.h"
#include "support/Memory.h"
#include "support/Utf16.h"

namespace {

// Verified entries one prompt allows.
constexpr UINT8 kAttemptsPerPrompt = 3;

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

// A fixed-size record field as a terminated text: a field the store filled
// to the last character still ends within Copy.
template <UINTN Chars> VOID CopyRecordField(CHAR16 (&Copy)[Chars + 1], const CHAR16 (&Field)[Chars]) {
  for (UINTN Index = 0; Index < Chars; ++Index) Copy[Index] = Field[Index];
  Copy[Chars] = 0;
}

// "Qualifier\Name" in a pool block of kUserTitleChars characters; a part that
// does not fit leaves the title as it was. Null when there is no pool.
CHAR16 *BuildUserTitle(const PasswordRecord &Record) {
  auto *Title = static_cast<CHAR16 *>(PoolAllocateZeroed(kUserTitleChars * sizeof(CHAR16)));
  if (Title == nullptr) return nullptr;
  CHAR16 Qualifier[kRecordQualifierChars + 1];
  CHAR16 Name[kRecordNameChars + 1];
  CopyRecordField<kRecordQualifierChars>(Qualifier, Record.Qualifier);
  CopyRecordField<kRecordNameChars>(Name, Record.Name);
  (VOID) Utf16CopyChecked(Title, kUserTitleChars, Qualifier);
  (VOID) Utf16AppendChecked(Title, kUserTitleChars, u"\\");
  (VOID) Utf16AppendChecked(Title, kUserTitleChars, Name);
  return Title;
}

VOID BuildScreen(const PromptKind &Kind, const PasswordRecord &Record, KeyboardService *Keyboard, PasswordScreen &Screen) {
  Screen.Title = Kind.TitleId != 0 ? GetDriverString(Kind.TitleId) : BuildUserTitle(Record);

  // A line without text is left out; its slot takes the next line.
  Screen.Lines = static_cast<DialogLine **>(PoolAllocateZeroed(kPasswordDialogLineSlots * sizeof(DialogLine *)));
  UINTN LineCount = 0;
  for (UINTN Index = 0; Screen.Lines != nullptr && Index < Kind.LineCount; ++Index)
    (VOID) DialogAddLine(Screen.Lines, &LineCount, Kind.LineIds[Index], kMaxPasswordDialogLines);

  Screen.HotKeys = static_cast<LIST_ENTRY *>(PoolAllocateZeroed(sizeof(LIST_ENTRY)));
  if (Screen.HotKeys != nullptr) {
    InitializeListHead(Screen.HotKeys);
    for (UINTN Index = 0; Index < Kind.HotKeyCount; ++Index) {
      auto *Entry = static_cast<HotKeyEntry *>(PoolAllocateZeroed(sizeof(HotKeyEntry)));
      if (Entry == nullptr) continue;  // the dialog then does not offer this key
      Entry->ScanCode = Kind.HotKeys[Index];
      InsertTailList(Screen.HotKeys, &Entry->Link);
    }
  }

  // The factory configuration has no layout selector.
  if (IsFactoryConfigActive()) return;
  Screen.Layouts = NewLayoutArray(Keyboard, Kind.AllLayouts);
}

// Only a plain TRUE counts as a match: any other value from the store is not
// an acceptance.
BOOLEAN CheckEntry(const PromptKind &Kind, PasswordStore *Store, UINT64 Handle, BOOLEAN PlainCheck, CHAR16 *Text,
                   UINTN Bytes) {
  const BOOLEAN AdminCheck = Kind.Check == PasswordCheck::Administrator && !PlainCheck;
  const BOOLEAN Verdict = AdminCheck ? Store->VerifyAdminCredential(Handle, Kind.AccountClass, kCredentialPassword, Text, Bytes)
                                     : Store->VerifyCredential(Handle, Kind.AccountClass, kCredentialPassword, Text, Bytes);
  return Verdict == TRUE ? TRUE : FALSE;
}

struct PromptOptions {
  BOOLEAN AllowEscape;
  BOOLEAN PlainCheck;
  CHAR16 *ReturnBuffer;  // null unless ReturnText with a buffer and a size
  UINT16 *ReturnSize;
};

// Prepares the keyboard, builds the screen and runs the dialog turns. Sets
// *Accepted when an entry (or the F7 change) passed. Returns EFI_SUCCESS when
// the prompt was decided (accepted, or the attempts spent, or a keyboard that
// could not be prepared), EFI_ABORTED for Escape under AllowEscape, or the
// last error of a component that failed kMaxConsecutiveFailedCalls times in
// a row. Everything built and typed is released before it returns, so the
// caller may halt right after.
[[nodiscard]] EFI_STATUS RunPromptTurns(const PromptKind &Kind, const PasswordRecord &Record, KeyboardService *Keyboard,
                                        PasswordStore *Store, DialogService *Dialog, const PromptOptions &Options,
                                        BOOLEAN *Accepted) {
  *Accepted = FALSE;
  const EFI_STATUS Prepared =
      Kind.Keyboard == KeyboardPreparation::UserLayout ? Keyboard->ApplyUserLayout(Record.UserIndex) : Keyboard->ApplySystemLayout();
  // A keyboard that cannot be prepared fails the prompt as if its attempts
  // were spent.
  if (EFI_ERROR(Prepared)) return EFI_SUCCESS;

  PasswordScreen Screen;
  BuildScreen(Kind, Record, Keyboard, Screen);

  const UINTN Capacity = Options.ReturnBuffer != nullptr ? *Options.ReturnSize : 0;
  const UINT64 Handle = Record.Handle;
  UINT8 Attempts = kAttemptsPerPrompt;
  UINTN Failures = 0;

  while (Attempts > 0) {
    // The entry is wiped and released at the end of every turn, whatever
    // ended it, and so before the next dialog call.
    SecretPtr<CHAR16> Entry;
    UINT16 Length = 0;
    EFI_INPUT_KEY Key = {};
    const EFI_STATUS Status =
        IsFactoryConfigActive()
            ? Dialog->ReadPasswordWithKeys(Screen.Title, nullptr, Screen.Lines, Screen.HotKeys, &Key, TRUE, Kind.MaxLength,
                                           &Length, Entry.Slot())
            : Dialog->ReadPasswordWithKeysAndLayouts(Screen.Title, nullptr, Screen.Lines, Screen.HotKeys, &Key, TRUE,
                                                     Kind.MaxLength, Screen.Layouts, &Length, Entry.Slot());
    const EFI_STATUS Taken = TakeDialogText(Status, Entry, Length, Kind.MaxLength);

    if (Status == EFI_ABORTED) {
      if (Options.AllowEscape) return EFI_ABORTED;
      continue;
    }
    if (EFI_ERROR(Status)) {
      if (++Failures >= kMaxConsecutiveFailedCalls) return Status;
      continue;
    }

    const BOOLEAN HotKey = Key.UnicodeChar == 0;
    if (HotKey && Key.ScanCode == SCAN_F1) {
      Entry.Wipe();
      CHAR8 Option = kApplicationLoadOption;
      // The prompt goes on whatever became of the application.
      (VOID) LaunchFirmwareApplication(&Option);
      continue;
    }
    if (HotKey && Key.ScanCode == SCAN_F7 && OffersHotKey(Kind, SCAN_F7)) {
      Entry.Wipe();
      BOOLEAN Changed = FALSE;
      const EFI_STATUS Change = ChangePowerOnPassword(&Record, Dialog, Store, &Changed, &Attempts);
      if (Changed) {
        *Accepted = TRUE;
        return EFI_SUCCESS;
      }
      // A wrong current password used an attempt, like a rejected entry;
      // Escape needed a key. Anything else is a fault of the change's
      // dialogs.
      if (Change == EFI_SECURITY_VIOLATION) {
        Failures = 0;
      } else if (Change != EFI_ABORTED && ++Failures >= kMaxConsecutiveFailedCalls) {
        return EFI_ERROR(Change) ? Change : EFI_DEVICE_ERROR;
      }
      continue;
    }

    if (EFI_ERROR(Taken)) {
      if (++Failures >= kMaxConsecutiveFailedCalls) return Taken;
      continue;
    }

    const UINTN Bytes = static_cast<UINTN>(Length) * sizeof(CHAR16);
    const BOOLEAN Matches = CheckEntry(Kind, Store, Handle, Options.PlainCheck, Entry.Get(), Bytes);
    if (Options.ReturnBuffer != nullptr) {
      CopyBufferBounded(Options.ReturnBuffer, Capacity, Entry.Get(), Bytes);
      *Options.ReturnSize = static_cast<UINT16>(Bytes);
    }
    Entry.Wipe();
    Failures = 0;

    if (CountVerdict(Screen, Matches, &Attempts)) {
      *Accepted = TRUE;
      return EFI_SUCCESS;
    }
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS RunPasswordPrompt(const PasswordRecord *Record, BOOLEAN AllowEscape, BOOLEAN LockOnFailure, BOOLEAN PlainCheck,
                             BOOLEAN ReturnText, CHAR16 *Text, UINT16 *Size) {
  KeyboardService *Keyboard = nullptr;
  PasswordStore *Store = nullptr;
  EFI_STATUS Status = LocatePromptServices(&Keyboard, &Store);
  if (EFI_ERROR(Status)) return Status;

  if (Record == nullptr) return EFI_SUCCESS;

  DialogService *Dialog = nullptr;
  Status = GetDialogService(&Dialog);
  if (EFI_ERROR(Status)) {
    (VOID) Keyboard->ApplySystemLayout();
    return Status;
  }

  PromptOptions Options = {AllowEscape, PlainCheck, nullptr, nullptr};
  if (ReturnText && Text != nullptr && Size != nullptr) {
    Options.ReturnBuffer = Text;
    Options.ReturnSize = Size;
  }
  BOOLEAN Accepted = FALSE;
  Status = RunPromptTurns(KindOf(Record), *Record, Keyboard, Store, Dialog, Options, &Accepted);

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

EFI_STATUS PromptForAdministrator(BOOLEAN AllowEscape, BOOLEAN LockOnFailure, BOOLEAN PlainCheck, BOOLEAN ReturnText,
                                  CHAR16 *Text, UINT16 *Size) {
  PasswordStore *Store = nullptr;
  EFI_STATUS Status = LocateInterface(PasswordStoreGuid, &Store);
  if (EFI_ERROR(Status)) return Status;

  PasswordRecord Record;
  UINTN Count = 0;
  Status = FindBiosRecord(Store, u"AdminPW", &Record, &Count);
  // No administrator password is set: nothing to ask for.
  if (Status == EFI_NOT_FOUND) return EFI_SUCCESS;
  if (EFI_ERROR(Status)) return Status;
  if (Count == 0) return EFI_SUCCESS;

  PasswordRecord Logon;
  ZeroBuffer(&Logon, sizeof(Logon));
  UINTN LogonSize = sizeof(Logon);
  // Only EFI_SUCCESS says someone is logged on; a warning vouches for no
  // logon and so for no administrator.
  if (Store->GetCurrentLogon(&LogonSize, &Logon) == EFI_SUCCESS) {
    if (Logon.AccessLevel == kAccessLevelAdministrator) return EFI_SUCCESS;
    // Someone without administrator rights is logged on: that logon ends
    // before the administrator is asked for.
    (VOID) Store->EndCurrentLogon();
  }

  SelectGraphicsMode1024x768();
  return RunPasswordPrompt(&Record, AllowEscape, LockOnFailure, PlainCheck, ReturnText, Text, Size);
}

#include "auth/screens/UserSelection.h"

#include "auth/LockOut.h"
#include "auth/PasswordPrompt.h"
#include "auth/PasswordRecords.h"
#include "auth/RetryBound.h"
#include "auth/base/DialogConstruction.h"
#include "auth/base/PromptGuards.h"
#include "auth/screens/FingerprintDialog.h"
#include "auth/screens/Pictures.h"
#include "auth/screens/ScreenState.h"
#include "contracts/AccountPolicyService.h"
#include "contracts/PasswordStore.h"
#include "contracts/PcdTokens.h"
#include "strings/DriverStrings.h"
#include "support/HiiStrings.h"
#include "support/Locate.h"
#include "support/Memory.h"
#include "support/PcdAccess.h"
#include "support/Pool.h"
#include "support/Utf16.h"

namespace {

constexpr UINT64 kNoSelection = ~static_cast<UINT64>(0);

BOOLEAN RecordHasFingerprint(UINT64 Handle) {
  // Without the fingerprint component an enrolled fingerprint is of no use.
  if (GetFingerprintService() == nullptr) return FALSE;
  BOOLEAN HasFingerprint = FALSE;
  (VOID) GetCredentialKinds(Handle, &HasFingerprint, nullptr, nullptr);
  return HasFingerprint == TRUE ? TRUE : FALSE;
}

// One showing of the plain list: "Select a user" under the users picture, one
// item per label. Returns the dialog's status, EFI_OUT_OF_RESOURCES or
// EFI_NOT_FOUND (no text for the line); everything built is released.
[[nodiscard]] EFI_STATUS ShowUserList(DialogService *Dialog, CHAR16 *Title, CHAR16 **Labels, UINTN Count, UINT64 *Selected) {
  DialogImage *Picture = GetUsersPicture();
  if (Picture == nullptr) return EFI_OUT_OF_RESOURCES;

  constexpr UINTN kLineCapacity = 1;
  DialogArray<DialogLine> Line;
  EFI_STATUS Status = Line.Allocate(kLineCapacity);
  if (EFI_ERROR(Status)) return Status;
  UINTN LineCount = 0;
  Status = DialogAddLine(Line.Get(), &LineCount, STR_SELECT_A_USER, kLineCapacity);
  if (EFI_ERROR(Status)) return Status;

  // The items borrow the labels.
  if (Count >= ~static_cast<UINTN>(0) / sizeof(DialogItem)) return EFI_OUT_OF_RESOURCES;
  PoolPtr<DialogItem> Items(static_cast<DialogItem *>(PoolAllocateZeroed(Count * sizeof(DialogItem))));
  PoolPtr<DialogItem *> ItemPointers(static_cast<DialogItem **>(PoolAllocateZeroed((Count + 1) * sizeof(DialogItem *))));
  if (!Items || !ItemPointers) return EFI_OUT_OF_RESOURCES;
  for (UINTN Index = 0; Index < Count; ++Index) {
    Items[Index].Text = Labels[Index];
    Items[Index].Value = Index;
    ItemPointers[Index] = &Items[Index];
  }

  return SelectFromList(Dialog, Title, Picture, Line.Get(), ItemPointers.Get(), Selected, kNoDialogServiceFlags,
                        ListShape::Choices);
}

// The loop of RunUserSelection between the AuthenticationActive save and its
// restore. Returns EFI_SUCCESS only after an accepted password or a swipe the
// store verified.
//
// The attempts belong to the whole call, not to one prompt: every prompt of
// the call uses the same counter, whatever record is chosen and whatever
// Escape, F1 or choosing comes in between, so the third rejected entry of the
// call ends in the lock-out. So do the fingerprint guesses
// (kFingerprintGuessesPerCall): once they are spent no fingerprint screen
// comes up again, and the chosen record's password prompt is shown instead.
//
// A fingerprint screen that reports a device error (the sensor failed, or
// the guesses are spent) falls back to the plain list or to the password
// prompt of the chosen record, whatever method was chosen before.
//
// The loop has no end of its own but success and the lock-out. Rounds that
// end without an authentication count toward the retry bound
// (auth/RetryBound.h), except Escape at the password prompt or at the list,
// which is the person's and brings the choosing (or, for a single record,
// the prompt) back however often it comes; a checked entry starts the count
// again, a
// choice from the list does not, since a prompt that fails before anything
// is shown would otherwise spin with the list. At the bound the system
// locks, because handing back an error would let the boot go on without
// anybody having authenticated. Nobody is locked out by the count who was
// not offered the password prompt: when the count runs out for a chosen
// record whose prompt did not come up since the count started, that prompt
// is shown first, and an identification screen that runs into the bound
// gives way to the plain list; either way no fingerprint screen comes up
// again in the call.
[[nodiscard]] EFI_STATUS RunSelectionLoop(DialogService *Dialog, CHAR16 *Title, CHAR16 **Labels, const PasswordRecord *Records,
                                          UINTN Count, BOOLEAN AnyFingerprint) {
  // The verified flag doubles as the end of the loop: a screen that verified
  // a swipe returns EFI_SUCCESS with it set, and nothing else but an accepted
  // password ends the loop.
  EFI_STATUS Status = EFI_NOT_STARTED;
  UINT64 Selected = kNoSelection;
  BOOLEAN Verified = FALSE;
  UINT32 Method = kMethodPassword;
  UINT8 Attempts = kAttemptsPerPrompt;
  UINT8 Guesses = kFingerprintGuessesPerCall;
  const PromptOptions Prompt = PowerOnPromptOptions(&Attempts);

  const PasswordRecord *Chosen = nullptr;
  RetryBound Bound;
  BOOLEAN PromptOffered = FALSE;  // a password prompt came up since the count started
  BOOLEAN PasswordNext = FALSE;   // the next round is the chosen record's password prompt

  // The fingerprint screens ran into the bound: from now on the plain list
  // and the password prompt only.
  BOOLEAN FingerprintGivenUp = FALSE;

  auto CountFailure = [&]() {
    if (!Bound.Count()) return;
    if (Chosen != nullptr && !PromptOffered) {
      PasswordNext = TRUE;
      FingerprintGivenUp = TRUE;
      return;
    }
    LockSystem();
  };

  for (;;) {
    // Choosing.
    if (PasswordNext) {
      // The chosen record stays chosen.
    } else if (Count == 1) {
      Selected = 0;
      Status = EFI_SUCCESS;
    } else {
      do {
        BOOLEAN ListShown = FALSE;
        if (AnyFingerprint && Guesses > 0 && !FingerprintGivenUp && Status != EFI_DEVICE_ERROR) {
          Status = IdentifyUser(Count, Title, Labels, &Selected, &Verified, &Guesses);
        } else {
          Status = ShowUserList(Dialog, Title, Labels, Count, &Selected);
          ListShown = TRUE;
        }
        const BOOLEAN Chose = Status == EFI_SUCCESS && Selected < Count;
        // Escape at the list is the person's too: the list comes back.
        if (Chose || (ListShown && Status == EFI_ABORTED)) continue;
        // An identification screen that keeps ending without a choice gives
        // way to the plain list before anything locks.
        if (!ListShown && Chosen == nullptr && Bound.Count()) {
          FingerprintGivenUp = TRUE;
          Bound.Reset();
          continue;
        }
        if (ListShown || Chosen != nullptr) CountFailure();
        // The count ran out for the record chosen before, whose prompt did
        // not come up: that prompt comes first.
      } while ((Status != EFI_SUCCESS || Selected >= Count) && !PasswordNext);
    }

    // Authenticating: a verified swipe on the identification screen has done
    // it already.
    if (Verified) return EFI_SUCCESS;
    if (!PasswordNext) Chosen = &Records[Selected];
    BOOLEAN UsePassword = TRUE;
    if (!PasswordNext && Guesses > 0 && !FingerprintGivenUp && RecordHasFingerprint(Chosen->Handle)) {
      Status = ChooseMethod(Chosen, Title, &Method, &Verified, &Guesses);
      if (Verified) return EFI_SUCCESS;
      if (EFI_ERROR(Status) && Status != EFI_DEVICE_ERROR) {
        // The method screen was left or failed: choose again.
        CountFailure();
        continue;
      }
      if (Status == EFI_SUCCESS && Method == kMethodFingerprint) {
        UsePassword = FALSE;
        Status = VerifyFingerprint(Chosen, &Guesses);
        // The sensor failed after the choice, or the guesses are spent: the
        // password instead.
        if (Status == EFI_DEVICE_ERROR) UsePassword = TRUE;
      } else if (Status == EFI_SUCCESS && Method != kMethodPassword) {
        UsePassword = FALSE;
        Status = EFI_NOT_FOUND;
      }
    } else {
      Method = kMethodPassword;
    }
    PasswordNext = FALSE;
    if (UsePassword) {
      PromptOffered = TRUE;
      const UINT8 AttemptsBefore = Attempts;
      Status = RunPasswordPrompt(Chosen, Prompt, nullptr, nullptr);
      if (Attempts != AttemptsBefore) {
        Bound.Reset();
        PromptOffered = FALSE;
      }
    }

    if (Status == EFI_SUCCESS) return EFI_SUCCESS;
    if (Status == EFI_SECURITY_VIOLATION) LockSystem();
    // Escape at the password prompt is the person's: back to choosing,
    // uncounted. Anything else that failed counts.
    if (!(UsePassword && Status == EFI_ABORTED)) CountFailure();
  }
}

}  // namespace

DialogImage *GetUsersPicture() {
  DialogImage &Picture = gScreenState.UsersPicture;
  if (Picture.Data != nullptr) return &Picture;
  auto *Copy = static_cast<UINT8 *>(PoolAllocateCopy(UsersImageSize, UsersImage));
  if (Copy == nullptr) return nullptr;
  Picture.Flags = 0;
  Picture.Kind = kImageKindBmp;
  Picture.Data = Copy;
  Picture.Size = BmpFileSize(Copy);
  return &Picture;
}

EFI_STATUS BuildUserLabels(CHAR16 **Labels, const PasswordRecord *Records, UINTN Count, const CHAR16 *AdminLabel,
                           const CHAR16 *PowerOnLabel, BOOLEAN *AdminOnly) {
  if (Labels == nullptr || Records == nullptr || Count == 0 || AdminLabel == nullptr || PowerOnLabel == nullptr ||
      AdminOnly == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  BOOLEAN OnlyAdministrator = TRUE;
  for (UINTN Index = 0; Index < Count; ++Index) {
    Labels[Index] = static_cast<CHAR16 *>(PoolAllocateZeroed(kUserLabelChars * sizeof(CHAR16)));
    if (Labels[Index] == nullptr) {
      for (UINTN Built = 0; Built < Index; ++Built) PoolFreeAndClear(&Labels[Built]);
      return EFI_OUT_OF_RESOURCES;
    }
    if (IsAdminRecord(Records, Index, Count)) {
      (VOID) Utf16CopyChecked(Labels[Index], kUserLabelChars, AdminLabel);
      continue;
    }
    OnlyAdministrator = FALSE;
    if (IsPowerOnRecord(Records, Index, Count)) {
      (VOID) Utf16CopyChecked(Labels[Index], kUserLabelChars, PowerOnLabel);
    } else {
      FormatRecordTitle(Labels[Index], kUserLabelChars, Records[Index], TRUE);
    }
  }
  *AdminOnly = OnlyAdministrator;
  return EFI_SUCCESS;
}

EFI_STATUS RunUserSelection(DialogService *Dialog, CHAR16 *Title, CHAR16 **Labels, const PasswordRecord *Records, UINTN Count) {
  if (Dialog == nullptr || Title == nullptr || Labels == nullptr || Records == nullptr || Count == 0) {
    return EFI_INVALID_PARAMETER;
  }

  BOOLEAN AnyFingerprint = FALSE;
  for (UINTN Index = 0; Index < Count && !AnyFingerprint; ++Index) AnyFingerprint = RecordHasFingerprint(Records[Index].Handle);

  NotifyPromptStart();
  EFI_PCD_PROTOCOL *Pcd = GetPiPcdInterface();
  BOOLEAN WasActive = FALSE;
  if (Pcd != nullptr) {
    WasActive = Pcd->GetBool(&AuthenticationActiveTokenSpaceGuid, kPcdAuthenticationActive);
    (VOID) Pcd->SetBool(&AuthenticationActiveTokenSpaceGuid, kPcdAuthenticationActive, TRUE);
  }

  const EFI_STATUS Status = RunSelectionLoop(Dialog, Title, Labels, Records, Count, AnyFingerprint);

  // The screens borrowed the title, labels and record of this call.
  FingerprintScreenState &Screens = gScreenState.Fingerprint;
  Screens.PromptTitle = nullptr;
  Screens.IdentifyLabels = nullptr;
  Screens.IdentifyCount = 0;
  Screens.MethodRecord = nullptr;

  if (Pcd != nullptr) (VOID) Pcd->SetBool(&AuthenticationActiveTokenSpaceGuid, kPcdAuthenticationActive, WasActive);
  NotifyPromptEnd();
  return Status;
}

namespace {

// Everything of SelectUser up to the end of the selection, with every block
// it built released when it returns. *MayHoldRecord is set once the store is
// there and its listing did not positively find nothing: from then on a
// failure is no answer that lets the boot go on.
[[nodiscard]] EFI_STATUS PrepareAndSelect(BOOLEAN *MayHoldRecord) {
  *MayHoldRecord = FALSE;
  // Without a store no password can be set. Only nothing installed means
  // that: any other failure of the lookup may hide a store, and the whole
  // call lists the records of the one store it found.
  VOID *Located = nullptr;
  const EFI_STATUS Lookup = LocateInstalledInterface(PasswordStoreGuid, &Located);
  if (Lookup == EFI_NOT_FOUND) return EFI_NOT_FOUND;
  *MayHoldRecord = TRUE;
  if (EFI_ERROR(Lookup)) return Lookup;
  auto *Store = static_cast<PasswordStore *>(Located);
  // Somebody authenticated already.
  PasswordRecord Logon;
  if (GetCurrentLogonRecord(Store, &Logon)) return EFI_SUCCESS;

  AccountPolicy Policy;
  ZeroBuffer(&Policy, sizeof(Policy));
  BOOLEAN UsersEnabled = FALSE;
  AccountPolicyService *Policies = nullptr;
  if (!EFI_ERROR(LocateInterface(AccountPolicyServiceGuid, &Policies)) && Policies->GetAccountPolicy(&Policy) == EFI_SUCCESS) {
    UsersEnabled = Policy.UsersEnabled != 0 ? TRUE : FALSE;
  }

  PasswordRecord *Listed = nullptr;
  UINTN Count = 0;
  EFI_STATUS Status = ListPasswordRecords(Store, UsersEnabled, &Listed, &Count);
  PoolPtr<PasswordRecord> Records(Listed);
  if (!Records) Count = 0;
  // Only a listing that positively finds nothing means no password is set:
  // EFI_NOT_FOUND, or a success without records (a success to a query of
  // size 0 that counts none). A warning, or any other error, may hide one.
  if (Status == EFI_NOT_FOUND || (Status == EFI_SUCCESS && Count == 0)) {
    *MayHoldRecord = FALSE;
    return EFI_NOT_FOUND;
  }
  if (EFI_ERROR(Status)) return Status;
  if (Count == 0) return EFI_DEVICE_ERROR;

  // The administrator is never asked at power-on: a list of nothing else
  // needs no screen.
  BOOLEAN AdminOnly = TRUE;
  for (UINTN Index = 0; Index < Count && AdminOnly; ++Index) AdminOnly = IsAdminRecord(Records.Get(), Index, Count);
  if (AdminOnly) return EFI_SUCCESS;

  PoolPtr<CHAR16> Title(GetDriverString(STR_POWER_ON_AUTHENTICATION));
  // String 13, the empty text, is required though never shown.
  PoolPtr<CHAR16> Empty(GetDriverString(STR_EMPTY_LINE));
  PoolPtr<CHAR16> AdminLabel(GetDriverString(STR_BIOS_ADMINISTRATOR));
  PoolPtr<CHAR16> PowerOnLabel(GetDriverString(STR_POST_POWER_ON_PASSWORD_TITLE));
  if (!Title || !Empty || !AdminLabel || !PowerOnLabel) return EFI_OUT_OF_RESOURCES;

  DialogArray<CHAR16> Labels;
  Status = Labels.Allocate(Count);
  if (EFI_ERROR(Status)) return Status;
  Status = BuildUserLabels(Labels.Get(), Records.Get(), Count, AdminLabel.Get(), PowerOnLabel.Get(), &AdminOnly);
  if (EFI_ERROR(Status)) return Status;

  // A missing dialog service reaches the selection as null, which refuses it.
  DialogService *Dialog = nullptr;
  (VOID) GetDialogService(&Dialog);
  return RunUserSelection(Dialog, Title.Get(), Labels.Get(), Records.Get(), Count);
}

}  // namespace

EFI_STATUS SelectUser() {
  BOOLEAN MayHoldRecord = FALSE;
  const EFI_STATUS Status = PrepareAndSelect(&MayHoldRecord);
  if (Status == EFI_SUCCESS || !MayHoldRecord) return Status;
  // The store may hold a password nobody was asked for: fail closed. Nothing
  // of the selection is held any more.
  LockSystem();
  return Status;
}

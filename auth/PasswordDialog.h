// What the password dialogs share: the screen a prompt builds and releases
// as a whole, its layout selector, the "ask again" line, the check of what a
// dialog hands back, and the bound on a dialog that keeps failing
// (auth/RetryBound.h).
#pragma once

#include "auth/RetryBound.h"
#include "auth/base/DialogConstruction.h"
#include "contracts/DialogService.h"
#include "contracts/KeyboardService.h"
#include "support/Pool.h"

// Longest entries, in characters: the administrator and power-on prompts
// (also the current password of a power-on password change and the command
// authentication) and the user prompts.
inline constexpr UINT16 kBiosPasswordMaxLength = 32;
inline constexpr UINT16 kUserPasswordMaxLength = 128;

// Lines of a password dialog: at most three, in an array that ends with a
// null pointer.
inline constexpr UINTN kMaxPasswordDialogLines = 3;

// What one prompt shows, released as a whole. Every part may be missing (no
// text, no pool); the dialog then gets a null pointer for it.
struct PasswordScreen {
  CHAR16 *Title = nullptr;
  DialogArray<DialogLine> Lines;       // kMaxPasswordDialogLines lines and the terminator
  LIST_ENTRY *HotKeys = nullptr;       // head of HotKeyEntry blocks
  LayoutSelector **Layouts = nullptr;  // two slots

  PasswordScreen() = default;
  PasswordScreen(const PasswordScreen &) = delete;
  PasswordScreen &operator=(const PasswordScreen &) = delete;
  ~PasswordScreen();
};

struct PasswordStore;

// Locates, in this order, KeyboardService, LayoutListService and
// PasswordStore, the services every password prompt needs; the layout list
// service must be there even where no selector will be built. Returns the
// first locate failure, with nothing else done.
[[nodiscard]] EFI_STATUS LocatePromptServices(KeyboardService **Keyboard, PasswordStore **Store);

// How a password prompt ends once KeyboardService was found: Status as the
// turns left it, EFI_SUCCESS when an entry was accepted, and for a prompt
// decided without one EFI_SECURITY_VIOLATION, after LockSystem (which does not
// return) under LockOnFailure. An error stays. The system layout is applied
// again before the result is returned.
[[nodiscard]] EFI_STATUS EndPasswordPrompt(KeyboardService *Keyboard, EFI_STATUS Status, BOOLEAN Accepted, BOOLEAN LockOnFailure);

// Builds the lines of Screen from LineIds (a line without text is left out;
// its slot takes the next) and, outside the factory configuration, which has
// none, its layout selector (NewLayoutArray).
VOID BuildPasswordLines(PasswordScreen &Screen, const UINT16 *LineIds, UINTN LineCount, KeyboardService *Keyboard,
                        BOOLEAN AllLayouts);

// The layout array of a prompt: two slots, the first a selector with every
// layout (AllLayouts) or the user's, the active one preselected when the
// keyboard can tell which it is. Null when there is no pool.
LayoutSelector **NewLayoutArray(KeyboardService *Keyboard, BOOLEAN AllLayouts);

// After a rejected entry the first line asks again ("Enter Password Again").
// Without that text the line keeps the old one rather than go blank.
VOID AskAgain(PasswordScreen &Screen);

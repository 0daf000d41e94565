// The bound on answers that decide nothing and need no person, one for every
// loop of the prompt driver that waits on an outside component: the dialog
// turns of every password prompt, the power-on password change, the user
// selection and the fingerprint capture loop.
//
// A component that fails returns at once, without waiting for a key, so a
// loop that simply asks again would spin and hold the machine in a screen
// that never ends. One or two failures in a row can be a passing fault (a
// key read error, pool that is short while a dialog draws) and are worth
// another try; kMaxConsecutiveFailedCalls in a row mean the component is
// broken. Ten is far more than a passing fault causes, and so little work
// that nobody sees a delay before the loop gives up. The count is kept apart
// from the three attempts, because a component's fault must not use up a
// person's attempts.
//
// What counts: a dialog call that fails, a text outside the rule of
// TakeDialogText, a success without a text; in the user selection every
// round that ends without an authentication (a list answer that chooses
// nothing, a fingerprint screen that ends without a choice, a prompt that
// fails before anything is shown); in the capture loop a pass whose capture
// failed, took a capture that did not verify, or drew nothing.
// What does not count: a person's keys at a password dialog (Escape where
// it does not end the prompt, F1, F7 left at its first dialog) and Escape
// at the user list. They bring
// the dialog back however often they come and never lock the machine; the
// contract gives nothing to tell them from a component that answers them at
// once, and such a component only keeps the machine at the prompt.
// What starts the count again: an entry that was checked, and in the capture
// loop a pass that drew the screen without a capture (the sensor waiting for
// a finger). Each loop says what it does once the bound is reached.
#pragma once

#include "uefi/UefiBase.h"

inline constexpr UINTN kMaxConsecutiveFailedCalls = 10;

class RetryBound {
 public:
  // Counts one answer that decided nothing; TRUE once
  // kMaxConsecutiveFailedCalls of them came in a row.
  BOOLEAN Count() { return ++Failures_ >= kMaxConsecutiveFailedCalls ? TRUE : FALSE; }
  VOID Reset() { Failures_ = 0; }

 private:
  UINTN Failures_ = 0;
};

// The fingerprint screens of the power-on authentication: identification
// (pick a user or swipe), method choice (password or fingerprint) and the
// fingerprint-only screen. FingerprintService drives the sensor and reports
// progress through the callbacks below; TextPromptService draws; the password
// store matches a swipe. The screens share one capture loop and the state in
// auth/screens/ScreenState.h.
#pragma once

#include "contracts/FingerprintService.h"
#include "contracts/PasswordRecord.h"
#include "contracts/TextPromptService.h"

// Progress codes the loop itself reports once a match was tried, and the
// code a screen starts with before any match.
inline constexpr UINT8 kProgressVerified = 100;
inline constexpr UINT8 kProgressNotRecognized = 3;
inline constexpr UINT8 kProgressNoVerdict = 90;

// How long the verified message stays on screen.
inline constexpr UINTN kVerifiedMessageMicroseconds = 800000;

// The methods of the method screen: the credential kinds.
inline constexpr UINT32 kMethodPassword = kCredentialPassword;
inline constexpr UINT32 kMethodFingerprint = kCredentialFingerprint;

// Swipes that did not verify one power-on authentication allows, on all
// its fingerprint screens together; after them only the password is
// offered. A swipe is a guess like a typed entry, but a finger that is wet
// or placed askew is refused often, so the fingerprint does not draw on the
// three attempts a password has: those stay for the password, and a person
// is never locked out by swipes. Five is what a person needs to get a finger
// read and still few enough that nobody tries fingers without end.
inline constexpr UINT8 kFingerprintGuessesPerCall = 5;

// FingerprintService, located on the first call that finds it and kept;
// null while absent (each call looks again).
FingerprintService *GetFingerprintService();

// The identification screen over Count labels (the users picture, "Select a
// user", one choice per label). Ends with:
//   EFI_SUCCESS and *SelectedIndex the position chosen on the screen; or
//   EFI_SUCCESS, *Verified TRUE and *SelectedIndex 0 after a swipe that the
//     store identified and verified;
//   EFI_ABORTED when the person left the screen;
//   EFI_DEVICE_ERROR when there is no fingerprint component, it cannot
//     capture (EFI_UNSUPPORTED, or a failing capture state), the retry
//     bound is reached (auth/RetryBound.h: a failed capture, a swipe that
//     did not verify, a capture that drew nothing), or the guesses are spent;
//   EFI_INVALID_PARAMETER for a null pointer or a count of 0.
// Every swipe that does not verify uses one of *GuessesLeft (the call's,
// see kFingerprintGuessesPerCall); with none left the screen ends before
// its first capture. Title and Labels are lent for the call.
[[nodiscard]] EFI_STATUS IdentifyUser(UINTN Count, CHAR16 *Title, CHAR16 **Labels, UINT64 *SelectedIndex, BOOLEAN *Verified,
                                      UINT8 *GuessesLeft);

// The method screen of Record (the fingerprint picture, the two method lines,
// one choice per enrolled credential kind). Ends as IdentifyUser, with
// *Method the kind chosen instead of an index; a verified swipe is matched
// against Record only.
[[nodiscard]] EFI_STATUS ChooseMethod(const PasswordRecord *Record, CHAR16 *Title, UINT32 *Method, BOOLEAN *Verified,
                                      UINT8 *GuessesLeft);

// The fingerprint-only screen of Record: progress messages until a swipe
// verifies for it (EFI_SUCCESS) or the person leaves (EFI_ABORTED). Every
// capture failure, and the guesses spent, end it with EFI_DEVICE_ERROR.
// Keeps the title the method screen set.
[[nodiscard]] EFI_STATUS VerifyFingerprint(const PasswordRecord *Record, UINT8 *GuessesLeft);

// Has the store identify the capture among CandidateCount 128-byte candidate
// entries and verify it for Record (when given) or for the record it
// identified. TRUE only when the store's verification answers TRUE; then
// *Verified is TRUE, FingerprintVerified is set and *Verdict is 100. A
// verification that answers otherwise sets *Verified FALSE and *Verdict 3, a
// failed identification sets *Verdict 3 only. Without candidates or store
// nothing is written.
BOOLEAN MatchFingerprint(VOID *Capture, UINT32 CaptureSize, UINT16 CandidateCount, VOID *Candidates,
                         const PasswordRecord *Record, BOOLEAN *Verified, UINT8 *Verdict);

// Progress callbacks of the three screens (FingerprintProgressCallback).
// Each draws the screen for ProgressCode and takes over Picture (a pool BMP
// file, or null: the picture already shown, else the screen's built-in one).
// They return EFI_ABORTED when a choice was made on the screen (Capture is to
// stop), EFI_SUCCESS otherwise; the outcome of the drawing is left in the
// shared LastPromptStatus.
EFI_STATUS EFIAPI OnIdentifyProgress(UINT8 ProgressCode, VOID *Picture, UINTN Context1, UINTN Context2);
EFI_STATUS EFIAPI OnMethodProgress(UINT8 ProgressCode, VOID *Picture, UINTN Context1, UINTN Context2);
EFI_STATUS EFIAPI OnVerifyProgress(UINT8 ProgressCode, VOID *Picture, UINTN Context1, UINTN Context2);

// Draws one fingerprint screen through TextPromptService: the LineIdCount
// extra lines, the heading ("Swipe your finger" for code 0, else an empty
// line) and the message for the code, then the choices. Takes over Picture
// on every path. Holds the screen kVerifiedMessageMicroseconds for code 100.
// Returns the result of Show, or EFI_NOT_STARTED without TextPromptService.
// Choices and LineIds are lent for the call.
[[nodiscard]] EFI_STATUS ShowFingerprintPrompt(UINT8 ProgressCode, VOID *Picture, PromptChoice **Choices, const UINT16 *LineIds,
                                               UINTN LineIdCount);

// Takes over Picture (when given) as the picture shown from now on, and
// returns the string id of the message line for ProgressCode (also kept as
// LastMessageId).
UINT16 SelectFingerprintMessage(VOID *Picture, UINT8 ProgressCode);

// The reference platform's configuration for one scenario: the "platform"
// lines of the scenario block (platform/qemu/FlashLayout.h), read once at the
// driver's entry. Words are split at blanks; values use the report lines'
// escaping (%XX bytes, UTF-8 for text), so a password may hold any
// character. Lines (every key optional unless marked):
//
//   platform admin password=<text>          the "AdminPW" record
//   platform poweron password=<text>        the "PowerOnPW" record
//   platform pending password=<text>        a "PendingPowerOnPW" record
//   platform user name=<text> [qualifier=<text>] [password=<text>]
//                 [index=<n>] [level=1|2] [finger=<label>]
//   platform record name=<text> [qualifier=<text>] [class=1|6] ... (as user)
//   platform pcd token=<n> value=<n>        initial value of one of our
//                                           numeric tokens (58, 298, 302,
//                                           303, 306, 309, 0x20000022)
//   platform pcd token=<n> text=<text>      initial text of 276 or 277
//   platform language index=<n> | fail      LanguageIndexService's answer
//   platform policy skip=TRUE|FALSE         PromptPolicyService's answer
//   platform rng use=TRUE|FALSE             whether EFI_RNG_PROTOCOL is used
//   platform keyboard [system=us|de|fr] [active=us|de|fr]
//   platform layouts [all=us,de,fr] [user=us,de]   the two listings ("none"
//                                           for an empty one)
//   platform font none                      the East Asian glyphs are not
//                                           registered (the firmware's own
//                                           font alone)
//   platform accounts users=TRUE|FALSE      AccountPolicyService's answer:
//                                           whether user records take part
//                                           in the power-on authentication
//                                           (FALSE without the line)
//
// The lines that leave a component out or make one fail are not read here:
// they belong to the test images' instrumentation (ScenarioSettings.h), which
// fills ScenarioFaults; the product image has none of them.
//
// The record lines seed the password store: the store is rebuilt from them
// when their digest differs from the one it was last seeded with, so a
// scenario that keeps its record lines keeps the store's later changes
// across boots of one flash image.
#pragma once

#include "contracts/PasswordRecord.h"
#include "platform/qemu/reference/Layouts.h"
#include "platform/qemu/reference/RecordStore.h"

enum ReferenceComponent : UINT32 {
  kComponentPasswordStore = 1u << 0,
  kComponentDialogService = 1u << 1,
  kComponentKeyboardService = 1u << 2,
  kComponentLayoutListService = 1u << 3,
  kComponentMessageBoxService = 1u << 4,
  kComponentLockOutService = 1u << 5,
  kComponentPromptPolicyService = 1u << 6,
  kComponentPromptNotifyService = 1u << 7,
  kComponentAudioAlertService = 1u << 8,
  kComponentLanguageIndexService = 1u << 9,
  kComponentPlatformUtilityService = 1u << 10,
  kComponentTextItemService = 1u << 11,
  kComponentPcd = 1u << 12,
  kComponentAccountPolicyService = 1u << 13,
  kComponentFingerprintService = 1u << 14,
  kComponentTextPromptService = 1u << 15,
};

// Failures a test scenario can ask of the keyboard component.
enum KeyboardFailure : UINT32 {
  kFailGetLayout = 1u << 0,
  kFailSetLayout = 1u << 1,
  kFailApplyUserLayout = 1u << 2,
  kFailApplySystemLayout = 1u << 3,
};

// What a test scenario asks to leave out or to fail (ScenarioSettings.h);
// zero is the working platform.
struct ScenarioFaults {
  UINT32  Omit;                     // ReferenceComponent bits not installed
  UINT32  KeyboardFailures;         // KeyboardFailure bits
  BOOLEAN FailAllLayouts;           // LayoutListService's two listings fail
  BOOLEAN FailUserLayouts;
  BOOLEAN LanguageFails;            // LanguageIndexService fails
  BOOLEAN MessageBoxFails;          // MessageBoxService fails
  BOOLEAN AccountPolicyFails;       // AccountPolicyService fails
  BOOLEAN DialogFails;              // the reads and lists of DialogService fail
  BOOLEAN SensorFails;              // FingerprintService fails ...
  UINTN   SensorFailsAfterChoices;  // ... once this many captures ended in a choice
};

inline constexpr UINTN kSeedPasswordChars = 128;
inline constexpr UINTN kConfigMaxPcdValues = 12;
inline constexpr UINTN kConfigPcdTextChars = 64;

struct SeedRecord {
  CHAR16  Name[kRecordNameChars];
  CHAR16  Qualifier[kRecordQualifierChars];
  UINT32  AccountClass;
  UINT32  AccessLevel;
  UINT32  UserIndex;
  BOOLEAN HasPassword;
  CHAR16  Password[kSeedPasswordChars + 1];  // secret: wiped once seeded
  UINTN   PasswordChars;
  BOOLEAN HasFingerprint;
  UINT8   Fingerprint[kFingerprintTemplateBytes];
};

struct ConfigPcdValue {
  UINTN   Token;
  UINT64  Value;
  BOOLEAN IsText;
  CHAR16  Text[kConfigPcdTextChars];
};

struct ReferenceConfig {
  SeedRecord Seeds[kStoreMaxRecords];
  UINTN      SeedCount;
  // SHA-256 of the record lines in order. Secret (it derives from the
  // passwords): only a salted, iterated form of it is ever stored.
  UINT8      SeedLinesDigest[kSha256DigestBytes];

  ScenarioFaults Faults;  // all clear in the product image

  BOOLEAN UseRng;
  BOOLEAN PolicySkip;
  BOOLEAN LanguageIndexSet;
  UINT8   LanguageIndex;
  BOOLEAN FontOmitted;         // no glyph package of our own
  BOOLEAN UsersEnabled;        // AccountPolicyService's UsersEnabled

  UINTN  SystemLayout;      // index into kReferenceLayouts
  UINTN  ActiveLayout;
  UINTN  AllLayouts[kLayoutCount];
  UINTN  AllLayoutCount;
  UINTN  UserLayouts[kLayoutCount];
  UINTN  UserLayoutCount;

  ConfigPcdValue PcdValues[kConfigMaxPcdValues];
  UINTN          PcdValueCount;

  UINTN Lines;       // platform lines read
  UINTN BadLines;    // of which not understood (each reported)
};

// Called for every platform line that is not understood, with the line's
// subject (its second word; never the rest, which may hold a password) and
// the reason.
typedef VOID (*ConfigErrorSink)(const CHAR8 *Subject, UINTN Length, const CHAR8 *Reason);

// The defaults: no records, no faults (every component installed), EFI_RNG used, no
// waiver, US English active and system layout, all three layouts in both
// listings, language index from PlatformLang, user records left out of the
// power-on authentication.
VOID ConfigDefaults(ReferenceConfig *Config);

// Reads the platform lines of a scenario text into Config (on top of what it
// holds). Lines of other owners are skipped; a line none of the settings here
// takes is offered to TakeScenarioSetting (ScenarioSettings.h).
VOID ConfigParse(ReferenceConfig *Config, const CHAR8 *Text, UINTN Length, ConfigErrorSink Errors);

// Wipes every seeded password and the record lines' digest.
VOID ConfigWipeSecrets(ReferenceConfig *Config);

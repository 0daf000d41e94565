/*
 * Turns the "platform" lines of a scenario text into a ReferenceConfig. ConfigDefaults has to run
 * first, because ConfigParse changes only what a line names and adds to the counts it finds. Each
 * line goes to ParseLine, which sets the simple values itself and passes the rest to a parser of
 * their own. A parser answers nullptr for success or a short reason, which ConfigParse counts and
 * hands to the error sink. Accepted record lines also feed one running SHA-256, whose result
 * identifies the set of records; ConfigWipeSecrets clears it together with the passwords.
 */
#include "platform/qemu/reference/Config.h"

#include "platform/qemu/reference/ScenarioSettings.h"
#include "platform/qemu/scenario/Scenario.h"
#include "support/Memory.h"

namespace {

// Answers -1 for a character that is no hex digit, so callers test the sign before they combine
// two digits.
INT32 HexValue(CHAR8 C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// Undoes the %XX escaping into Bytes (capacity in bytes); the decoded length,
// or a value above Capacity when the text does not fit or is malformed.
UINTN Unescape(const Span &Value, UINT8 *Bytes, UINTN Capacity) {
  UINTN Used = 0;
  for (UINTN I = 0; I < Value.Length; ++I) {
    UINT8 Byte = static_cast<UINT8>(Value.Text[I]);
    if (Byte == '%') {
      // An escape needs two characters after the percent sign. With "%4" at the end, I + 2 equals
      // Length and the value is refused before anything past it is read.
      if (I + 2 >= Value.Length) return Capacity + 1;
      INT32 High = HexValue(Value.Text[I + 1]);
      INT32 Low = HexValue(Value.Text[I + 2]);
      if (High < 0 || Low < 0) return Capacity + 1;
      // "%C3" gives 12 * 16 + 3 = 195, the byte 0xC3.
      Byte = static_cast<UINT8>(High * 16 + Low);
      I += 2;
    }
    // Tested before the store, so a value that fills the buffer exactly still passes. Capacity + 1
    // can never be a real length and therefore serves as the failure answer.
    if (Used >= Capacity) return Capacity + 1;
    Bytes[Used++] = Byte;
  }
  return Used;
}

// Decodes an escaped UTF-8 value into Text (capacity in characters, one kept
// for the terminator). FALSE when it does not fit or is not UTF-8 of the
// basic plane.
bool DecodeText(const Span &Value, CHAR16 *Text, UINTN Capacity, UINTN *Chars) {
  // A basic-plane character takes at most three UTF-8 bytes, so 3 * 128 + 3 = 387 bytes hold the
  // longest password and one character more.
  UINT8 Bytes[3 * kSeedPasswordChars + 3];
  UINTN Size = Unescape(Value, Bytes, sizeof(Bytes));
  // A failed Unescape only skips the loop; the wipes below must still run, since some bytes may
  // already be decoded.
  bool Ok = Size <= sizeof(Bytes);
  UINTN Used = 0;
  for (UINTN I = 0; Ok && I < Size;) {
    UINT32 Code;
    UINT8 Lead = Bytes[I];
    if (Lead < 0x80) {
      Code = Lead;
      I += 1;
    } else if ((Lead & 0xE0) == 0xC0 && I + 1 < Size && (Bytes[I + 1] & 0xC0) == 0x80) {
      // The bytes C3 A9 give 0x03 << 6 | 0x29 = 0xE9.
      Code = (UINT32)(Lead & 0x1F) << 6 | (Bytes[I + 1] & 0x3F);
      I += 2;
    } else if ((Lead & 0xF0) == 0xE0 && I + 2 < Size && (Bytes[I + 1] & 0xC0) == 0x80 &&
               (Bytes[I + 2] & 0xC0) == 0x80) {
      // The bytes E2 82 AC give 0x2000 | 0x80 | 0x2C = 0x20AC.
      Code = (UINT32)(Lead & 0x0F) << 12 | (UINT32)(Bytes[I + 1] & 0x3F) << 6 | (Bytes[I + 2] & 0x3F);
      I += 3;
    } else {
      // Stray continuation bytes, sequences cut short and four-byte forms end here; the last would
      // not fit one CHAR16.
      Ok = false;
      break;
    }
    // Keeps the last element for the terminator: a capacity of 129 takes 128 characters.
    if (Used + 1 >= Capacity) {
      Ok = false;
      break;
    }
    Text[Used++] = static_cast<CHAR16>(Code);
  }
  // The bytes may be a password, so they are wiped on success and failure alike; a refused value
  // also leaves nothing of itself in Text.
  ZeroSecret(Bytes, sizeof(Bytes));
  if (!Ok) {
    ZeroSecret(Text, Capacity * sizeof(CHAR16));
    return false;
  }
  Text[Used] = 0;
  if (Chars != nullptr) *Chars = Used;
  return true;
}

// Only these spellings count. For any other word *Value keeps what it held.
bool ParseBoolean(const Span &Word, BOOLEAN *Value) {
  if (Word.Equals("TRUE") || Word.Equals("true") || Word.Equals("1")) {
    *Value = TRUE;
    return true;
  }
  if (Word.Equals("FALSE") || Word.Equals("false") || Word.Equals("0")) {
    *Value = FALSE;
    return true;
  }
  return false;
}

// A comma-separated list of layout short names into Indices; "none" is empty.
bool ParseLayoutList(const Span &Word, UINTN *Indices, UINTN *Count) {
  *Count = 0;
  if (Word.Equals("none")) return true;
  UINTN Start = 0;
  // The comparison includes Length so that an empty piece after a trailing comma is looked up too.
  // When a piece ends at Length, Start becomes Length + 1 and the loop stops.
  while (Start <= Word.Length) {
    UINTN End = Start;
    while (End < Word.Length && Word.Text[End] != ',') ++End;
    UINTN Index = LayoutIndexOfName(Word.Text + Start, End - Start);
    // kLayoutCount is the answer for an unknown name. The second test keeps the list inside its
    // array, since a repeated name takes an entry each time.
    if (Index == kLayoutCount || *Count == kLayoutCount) return false;
    Indices[(*Count)++] = Index;
    Start = End + 1;
  }
  return true;
}

// The record lines: admin, poweron, pending, user, record.
const CHAR8 *ParseRecord(ReferenceConfig *Config, const ScenarioLine &Line) {
  if (Config->SeedCount >= kStoreMaxRecords) return "too-many-records";
  SeedRecord &Seed = Config->Seeds[Config->SeedCount];
  // The entry is filled in place but counts only once SeedCount grows at the end. A refused line
  // may leave data here, which the next record line wipes first.
  ZeroSecret(&Seed, sizeof(Seed));
  const Span &Kind = Line.Words[1];
  Seed.AccountClass = kAccountClassUser;
  Seed.AccessLevel = kAccessLevelUser;
  const CHAR16 *FixedName = nullptr;
  if (Kind.Equals("admin")) {
    FixedName = u"AdminPW";
    Seed.AccessLevel = kAccessLevelAdministrator;
  } else if (Kind.Equals("poweron")) {
    FixedName = u"PowerOnPW";
  } else if (Kind.Equals("pending")) {
    FixedName = u"PendingPowerOnPW";
  }
  if (FixedName != nullptr) {
    Seed.AccountClass = kAccountClassBios;
    // No terminator is written, because the entry was zeroed above.
    for (UINTN I = 0; FixedName[I] != 0; ++I) Seed.Name[I] = FixedName[I];
  } else {
    Span Name = Line.Argument("name", 2);
    if (Name.Empty() || !DecodeText(Name, Seed.Name, kRecordNameChars, nullptr)) return "bad-name";
  }
  Span Qualifier = Line.Argument("qualifier", 2);
  if (!Qualifier.Empty() && !DecodeText(Qualifier, Seed.Qualifier, kRecordQualifierChars, nullptr)) {
    return "bad-qualifier";
  }
  UINT64 Number;
  Span Class = Line.Argument("class", 2);
  if (!Class.Empty()) {
    // ParseUnsigned yields 64 bits and the field has 32; without the limit 4294967297 would be
    // stored as 1.
    if (!ParseUnsigned(Class, Number) || Number > 0xFFFFFFFF) return "bad-class";
    Seed.AccountClass = static_cast<UINT32>(Number);
  }
  Span Level = Line.Argument("level", 2);
  if (!Level.Empty()) {
    if (!ParseUnsigned(Level, Number) || Number > 0xFFFFFFFF) return "bad-level";
    Seed.AccessLevel = static_cast<UINT32>(Number);
  }
  Span Index = Line.Argument("index", 2);
  if (!Index.Empty()) {
    if (!ParseUnsigned(Index, Number) || Number > 0xFFFFFFFF) return "bad-index";
    Seed.UserIndex = static_cast<UINT32>(Number);
  }
  // "password=" alone is a password of no characters.
  for (UINTN I = 2; I < Line.Count; ++I) {
    // The words are searched directly because an empty answer from Argument is taken as "not
    // given", which would lose the empty password. 9 is the length of the prefix.
    if (Line.Words[I].StartsWith("password=")) {
      Span Value{Line.Words[I].Text + 9, Line.Words[I].Length - 9};
      if (!DecodeText(Value, Seed.Password, kSeedPasswordChars + 1, &Seed.PasswordChars)) return "bad-password";
      Seed.HasPassword = TRUE;
    }
  }
  Span Finger = Line.Argument("finger", 2);
  if (!Finger.Empty()) {
    CHAR8 Label[64];
    if (Finger.Length >= sizeof(Label)) return "bad-finger";
    CopySpan(Finger, Label, sizeof(Label));
    SimulatedFingerprintTemplate(Label, Seed.Fingerprint);
    Seed.HasFingerprint = TRUE;
  }
  // An empty password satisfies this, since HasPassword and not the length is tested.
  if (!Seed.HasPassword && !Seed.HasFingerprint) return "no-credential";
  ++Config->SeedCount;
  return nullptr;
}

// text= takes precedence over value=, and one of them is required. The entry is counted only when
// the whole line is good.
const CHAR8 *ParsePcd(ReferenceConfig *Config, const ScenarioLine &Line) {
  UINT64 Token;
  if (!ParseUnsigned(Line.Argument("token", 2), Token)) return "bad-token";
  if (Config->PcdValueCount >= kConfigMaxPcdValues) return "too-many-values";
  ConfigPcdValue &Entry = Config->PcdValues[Config->PcdValueCount];
  ZeroBuffer(&Entry, sizeof(Entry));
  Entry.Token = Token;
  Span Text = Line.Argument("text", 2);
  if (!Text.Empty()) {
    if (!DecodeText(Text, Entry.Text, kConfigPcdTextChars, nullptr)) return "bad-text";
    Entry.IsText = TRUE;
  } else if (!ParseUnsigned(Line.Argument("value", 2), Entry.Value)) {
    return "bad-value";
  }
  ++Config->PcdValueCount;
  return nullptr;
}

const CHAR8 *ParseKeyboard(ReferenceConfig *Config, const ScenarioLine &Line) {
  for (UINTN I = 2; I < Line.Count; ++I)
    if (!Line.Words[I].StartsWith("system=") && !Line.Words[I].StartsWith("active=")) return "bad-argument";
  Span System = Line.Argument("system", 2);
  if (!System.Empty()) {
    Config->SystemLayout = LayoutIndexOfName(System.Text, System.Length);
    if (Config->SystemLayout == kLayoutCount) return "bad-layout";
    // system= sets the active layout as well. active= is read afterwards and so overrides it,
    // whatever their order on the line.
    Config->ActiveLayout = Config->SystemLayout;
  }
  Span Active = Line.Argument("active", 2);
  if (!Active.Empty()) {
    Config->ActiveLayout = LayoutIndexOfName(Active.Text, Active.Length);
    if (Config->ActiveLayout == kLayoutCount) return "bad-layout";
  }
  return nullptr;
}

// Each list given replaces the earlier one, because ParseLayoutList starts its count at 0; a list
// not named stays as it is.
const CHAR8 *ParseLayouts(ReferenceConfig *Config, const ScenarioLine &Line) {
  for (UINTN I = 2; I < Line.Count; ++I) {
    const Span &Word = Line.Words[I];
    if (Word.StartsWith("all=")) {
      if (!ParseLayoutList({Word.Text + 4, Word.Length - 4}, Config->AllLayouts, &Config->AllLayoutCount)) {
        return "bad-layout";
      }
    } else if (Word.StartsWith("user=")) {
      if (!ParseLayoutList({Word.Text + 5, Word.Length - 5}, Config->UserLayouts, &Config->UserLayoutCount)) {
        return "bad-layout";
      }
    } else {
      return "bad-argument";
    }
  }
  return nullptr;
}

const CHAR8 *ParseLine(ReferenceConfig *Config, const ScenarioLine &Line, Sha256Context *Seeds) {
  if (Line.Count < 2) return "no-subject";
  const CHAR8 *Reason = nullptr;
  // The scenario settings see the line first, so a subject they take never reaches the tests
  // below.
  switch (TakeScenarioSetting(&Config->Faults, Line, &Reason)) {
    case ScenarioSettingAnswer::kTaken: return nullptr;
    case ScenarioSettingAnswer::kMalformed: return Reason != nullptr ? Reason : "bad-argument";
    case ScenarioSettingAnswer::kNotMine: break;
  }
  const Span &Subject = Line.Words[1];
  if (Subject.Equals("admin") || Subject.Equals("poweron") || Subject.Equals("pending") || Subject.Equals("user") ||
      Subject.Equals("record")) {
    const CHAR8 *Error = ParseRecord(Config, Line);
    if (Error == nullptr) {
      // Only accepted lines enter the digest. The newline marks where each one ends, so moving
      // text from one line to the next changes the result.
      Sha256Update(Seeds, Line.Whole.Text, Line.Whole.Length);
      Sha256Update(Seeds, "\n", 1);
    }
    return Error;
  }
  if (Subject.Equals("pcd")) return ParsePcd(Config, Line);
  if (Subject.Equals("language")) {
    UINT64 Index;
    if (!ParseUnsigned(Line.Argument("index", 2), Index) || Index > 0xFF) return "bad-index";
    Config->LanguageIndex = static_cast<UINT8>(Index);
    // Tells a configured index of 0 from no language line at all.
    Config->LanguageIndexSet = TRUE;
    return nullptr;
  }
  if (Subject.Equals("policy")) {
    return ParseBoolean(Line.Argument("skip", 2), &Config->PolicySkip) ? nullptr : "bad-skip";
  }
  if (Subject.Equals("rng")) {
    return ParseBoolean(Line.Argument("use", 2), &Config->UseRng) ? nullptr : "bad-use";
  }
  if (Subject.Equals("keyboard")) return ParseKeyboard(Config, Line);
  if (Subject.Equals("layouts")) return ParseLayouts(Config, Line);
  if (Subject.Equals("font")) {
    if (Line.Count == 3 && Line.Words[2].Equals("none")) {
      Config->FontOmitted = TRUE;
      return nullptr;
    }
    return "bad-argument";
  }
  if (Subject.Equals("accounts")) {
    return ParseBoolean(Line.Argument("users", 2), &Config->UsersEnabled) ? nullptr : "bad-users";
  }
  return "unknown-subject";
}

}  // namespace

VOID ConfigDefaults(ReferenceConfig *Config) {
  ZeroSecret(Config, sizeof(*Config));
  Config->UseRng = TRUE;
  Config->AllLayoutCount = kLayoutCount;
  Config->UserLayoutCount = kLayoutCount;
  for (UINTN I = 0; I < kLayoutCount; ++I) {
    Config->AllLayouts[I] = I;
    Config->UserLayouts[I] = I;
  }
  // This digest of no bytes is also what ConfigParse ends with when it accepts no record line.
  Sha256("", 0, Config->SeedLinesDigest);
}

VOID ConfigParse(ReferenceConfig *Config, const CHAR8 *Text, UINTN Length, ConfigErrorSink Errors) {
  Sha256Context Seeds;
  Sha256Init(&Seeds);
  // A null Text reads as an empty one, whatever Length says.
  Span Cursor{Text, Text == nullptr ? 0 : Length};
  ScenarioLine Line;
  while (NextScenarioLine(Cursor, Line)) {
    if (Line.Count == 0 || !Line.Words[0].Equals("platform")) continue;
    ++Config->Lines;
    const CHAR8 *Error = ParseLine(Config, Line, &Seeds);
    if (Error != nullptr) {
      ++Config->BadLines;
      // Only the subject: the rest of a record line may hold a password.
      const Span &Subject = Line.Count > 1 ? Line.Words[1] : Line.Words[0];
      if (Errors != nullptr) Errors(Subject.Text, Subject.Length, Error);
    }
  }
  // Covers the record lines of this call alone and replaces the earlier digest.
  Sha256Final(&Seeds, Config->SeedLinesDigest);
}

VOID ConfigWipeSecrets(ReferenceConfig *Config) {
  // Goes through every slot and not just SeedCount of them: a line refused after its password was
  // decoded leaves that password in an uncounted slot.
  for (UINTN I = 0; I < kStoreMaxRecords; ++I) {
    ZeroSecret(Config->Seeds[I].Password, sizeof(Config->Seeds[I].Password));
    Config->Seeds[I].PasswordChars = 0;
  }
  ZeroSecret(Config->SeedLinesDigest, sizeof(Config->SeedLinesDigest));
}

#include "platform/qemu/reference/TerminalKeys.h"

namespace {

struct Rewrite {
  const CHAR8 *From;
  const CHAR8 *To;
};

// Every From begins with ESC and none is the beginning of another.
constexpr Rewrite kRewrites[] = {
    {"\x1b[1~", "\x1b[H"},  {"\x1b[4~", "\x1b[F"},  {"\x1b[7~", "\x1b[H"},   {"\x1b[8~", "\x1b[F"},
    {"\x1b[[A", "\x1bOP"},  {"\x1b[[B", "\x1bOQ"},  {"\x1b[[C", "\x1bOR"},   {"\x1b[[D", "\x1bOS"},
    {"\x1b[[E", "\x1b[15~"}, {"\x1bOA", "\x1b[A"},  {"\x1bOB", "\x1b[B"},    {"\x1bOC", "\x1b[C"},
    {"\x1bOD", "\x1b[D"},
};
constexpr UINT8 kEscape = 0x1B;

constexpr UINTN Length(const CHAR8 *Text) {
  UINTN Count = 0;
  while (Text[Count] != 0) ++Count;
  return Count;
}

constexpr bool RewritesFit() {
  for (const Rewrite &R : kRewrites)
    if (Length(R.From) > sizeof(TerminalKeyFilter::Held) || R.From[0] != kEscape) return false;
  return true;
}
static_assert(RewritesFit(), "a rewritten sequence must begin with ESC and fit the held bytes");

// Appends to the bytes ready to hand out (the caller takes them all before
// the next byte is fed, so they always fit).
VOID Emit(TerminalKeyFilter *Filter, const UINT8 *Bytes, UINTN Count) {
  if (Filter->ReadyStart + Filter->ReadyCount + Count > sizeof(Filter->Ready)) {
    for (UINTN I = 0; I < Filter->ReadyCount; ++I) Filter->Ready[I] = Filter->Ready[Filter->ReadyStart + I];
    Filter->ReadyStart = 0;
  }
  for (UINTN I = 0; I < Count && Filter->ReadyCount < sizeof(Filter->Ready); ++I)
    Filter->Ready[Filter->ReadyStart + Filter->ReadyCount++] = Bytes[I];
}

VOID Release(TerminalKeyFilter *Filter) {
  Emit(Filter, Filter->Held, Filter->HeldCount);
  Filter->HeldCount = 0;
}

// 2: Held is a whole From (its index in *Match); 1: Held begins one; 0: neither.
int Compare(const TerminalKeyFilter *Filter, UINTN *Match) {
  int Best = 0;
  for (UINTN R = 0; R < sizeof(kRewrites) / sizeof(kRewrites[0]); ++R) {
    const CHAR8 *From = kRewrites[R].From;
    UINTN I = 0;
    while (I < Filter->HeldCount && From[I] != 0 && static_cast<UINT8>(From[I]) == Filter->Held[I]) ++I;
    if (I < Filter->HeldCount) continue;
    if (From[I] == 0) {
      *Match = R;
      return 2;
    }
    Best = 1;
  }
  return Best;
}

}  // namespace

VOID TerminalKeysFeed(TerminalKeyFilter *Filter, UINT8 Byte) {
  Filter->IdleReads = 0;
  if (Filter->HeldCount == 0 && Byte != kEscape) {
    Emit(Filter, &Byte, 1);
    return;
  }
  Filter->Held[Filter->HeldCount++] = Byte;
  UINTN Match = 0;
  switch (Compare(Filter, &Match)) {
    case 2: {
      const CHAR8 *To = kRewrites[Match].To;
      Emit(Filter, reinterpret_cast<const UINT8 *>(To), Length(To));
      Filter->HeldCount = 0;
      return;
    }
    case 1:
      return;
    default:
      // Not one of ours: out as it came. An ESC that ended it may begin the
      // next sequence.
      if (Byte == kEscape && Filter->HeldCount > 1) {
        --Filter->HeldCount;
        Release(Filter);
        Filter->Held[Filter->HeldCount++] = Byte;
        return;
      }
      Release(Filter);
  }
}

VOID TerminalKeysIdle(TerminalKeyFilter *Filter) {
  if (Filter->HeldCount == 0) return;
  if (++Filter->IdleReads >= kTerminalKeysIdleReads) Release(Filter);
}

BOOLEAN TerminalKeysPending(const TerminalKeyFilter *Filter) {
  return Filter->HeldCount > 0 || Filter->ReadyCount > 0 ? TRUE : FALSE;
}

BOOLEAN TerminalKeysTake(TerminalKeyFilter *Filter, UINT8 *Byte) {
  if (Filter->ReadyCount == 0) return FALSE;
  *Byte = Filter->Ready[Filter->ReadyStart++];
  if (--Filter->ReadyCount == 0) Filter->ReadyStart = 0;
  return TRUE;
}

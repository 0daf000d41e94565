// The rewriting of terminal key sequences below the terminal driver: the
// forms OVMF's TTY-Term decoder does not read become forms it reads, every
// other byte passes unchanged and in order, and a held beginning goes out
// after the idle reads (Escape alone must still arrive).
#include <gtest/gtest.h>

#include <string>

#include "platform/qemu/reference/TerminalKeys.h"

namespace {

// Feeds Input byte by byte, taking what is ready after each byte as a
// reader of the port does, then idles until nothing more comes.
std::string Filtered(const std::string &Input) {
  TerminalKeyFilter Filter = {};
  std::string Out;
  UINT8 Byte = 0;
  for (char C : Input) {
    TerminalKeysFeed(&Filter, static_cast<UINT8>(C));
    while (TerminalKeysTake(&Filter, &Byte)) Out += static_cast<char>(Byte);
  }
  for (UINTN Idle = 0; Idle < kTerminalKeysIdleReads; ++Idle) {
    TerminalKeysIdle(&Filter);
    while (TerminalKeysTake(&Filter, &Byte)) Out += static_cast<char>(Byte);
  }
  return Out;
}

struct Case {
  const char *What;
  std::string In;
  std::string Out;
};

TEST(TerminalKeys, RewritesTheFormsTheDecoderDoesNotReadAndPassesTheRest) {
  const Case Cases[] = {
      {"Home, tmux and screen", "\x1b[1~", "\x1b[H"},
      {"End, tmux and screen", "\x1b[4~", "\x1b[F"},
      {"Home, rxvt", "\x1b[7~", "\x1b[H"},
      {"End, rxvt", "\x1b[8~", "\x1b[F"},
      {"F1, Linux console", "\x1b[[A", "\x1bOP"},
      {"F4, Linux console", "\x1b[[D", "\x1bOS"},
      {"F5, Linux console", "\x1b[[E", "\x1b[15~"},
      {"Up, application mode", "\x1bOA", "\x1b[A"},
      {"Left, application mode", "\x1bOD", "\x1b[D"},
      // Read already: unchanged.
      {"F1, xterm", "\x1bOP", "\x1bOP"},
      {"F1, VT220 form", "\x1b[11~", "\x1b[11~"},
      {"F7", "\x1b[18~", "\x1b[18~"},
      {"Delete", "\x1b[3~", "\x1b[3~"},
      {"Up", "\x1b[A", "\x1b[A"},
      {"Home, xterm", "\x1b[H", "\x1b[H"},
      {"Backspace", "\x7f", "\x7f"},
      {"text", "ab1~[", "ab1~["},
      {"Escape alone, after the idle reads", "\x1b", "\x1b"},
      {"Escape, then a rewritten key", "\x1b\x1b[1~", "\x1b\x1b[H"},
      {"a broken sequence, then text", "\x1b[[Zx", "\x1b[[Zx"},
      {"keys in a row", "a\x1b[4~b\x1b[[Ac\x1bOB", "a\x1b[Fb\x1bOPc\x1b[B"},
  };
  for (const Case &C : Cases) EXPECT_EQ(Filtered(C.In), C.Out) << C.What;
}

TEST(TerminalKeys, HoldsABeginningUntilTheIdleReadsAndNoLonger) {
  TerminalKeyFilter Filter = {};
  UINT8 Byte = 0;
  TerminalKeysFeed(&Filter, 0x1B);
  TerminalKeysFeed(&Filter, '[');
  EXPECT_FALSE(TerminalKeysTake(&Filter, &Byte)) << "ESC [ may still begin ESC [ 1 ~";
  for (UINTN Idle = 1; Idle < kTerminalKeysIdleReads; ++Idle) {
    TerminalKeysIdle(&Filter);
    EXPECT_FALSE(TerminalKeysTake(&Filter, &Byte));
  }
  TerminalKeysIdle(&Filter);
  ASSERT_TRUE(TerminalKeysTake(&Filter, &Byte));
  EXPECT_EQ(Byte, 0x1B);
  ASSERT_TRUE(TerminalKeysTake(&Filter, &Byte));
  EXPECT_EQ(Byte, '[');
  EXPECT_FALSE(TerminalKeysTake(&Filter, &Byte));
  // A byte that comes in between starts the count again.
  TerminalKeysFeed(&Filter, 0x1B);
  TerminalKeysIdle(&Filter);
  TerminalKeysFeed(&Filter, 'O');
  EXPECT_FALSE(TerminalKeysTake(&Filter, &Byte));
  TerminalKeysFeed(&Filter, 'C');
  std::string Out;
  while (TerminalKeysTake(&Filter, &Byte)) Out += static_cast<char>(Byte);
  EXPECT_EQ(Out, "\x1b[C");
}

}  // namespace

// The key sequences terminals send that OVMF's TTY-Term decoder does not
// read, rewritten into forms it reads, on the byte stream of the serial port
// below the terminal driver: Home and End as tmux, GNU screen and a Linux
// console send them (ESC [ 1 ~, ESC [ 4 ~; rxvt's ESC [ 7 ~, ESC [ 8 ~),
// F1-F5 of a Linux console (ESC [ [ A ... ESC [ [ E) and the cursor keys of
// a terminal in application mode (ESC O A ... ESC O D). Every other byte
// passes unchanged and in order.
#pragma once

#include "uefi/UefiBase.h"

// Idle reads (nothing came from the port) after which a held beginning of a
// sequence goes out as it is: Escape alone still reaches the terminal
// driver, which then waits for its own pause.
inline constexpr UINTN kTerminalKeysIdleReads = 2;

struct TerminalKeyFilter {
  UINT8 Held[4];    // the beginning of a sequence that may still be rewritten
  UINTN HeldCount;
  UINT8 Ready[16];  // bytes to hand out, oldest first
  UINTN ReadyStart;
  UINTN ReadyCount;
  UINTN IdleReads;
};

// Takes one byte that came from the port.
VOID TerminalKeysFeed(TerminalKeyFilter *Filter, UINT8 Byte);
// A read found nothing: counts toward releasing what is held.
VOID TerminalKeysIdle(TerminalKeyFilter *Filter);
// TRUE while bytes are held or ready: the port has something to read even
// when its own buffer is empty.
BOOLEAN TerminalKeysPending(const TerminalKeyFilter *Filter);
// The next byte to hand out; FALSE when none is ready.
BOOLEAN TerminalKeysTake(TerminalKeyFilter *Filter, UINT8 *Byte);

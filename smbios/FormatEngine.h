// printf-style text formatting into a caller's buffer of fixed capacity, as
// ASCII or UTF-16. The output is always terminated and never overruns the
// buffer; text that does not fit is dropped without notice. There are no
// error results: bad arguments give 0 and leave the buffer untouched.
//
// Arguments: every argument occupies one 64-bit slot and is read as a
// UINT64. Pass integers as UINT64/UINTN (our callers cast every argument).
// 32-bit conversions (d, u, x, X without l) use only the low 32 bits of their
// slot and c the low 16 bits, so plain int arguments work for them; l, *, p,
// r and pointers use the whole slot and need a 64-bit value.
//
// Format: '%' [flags ' ' '+' '-' ',' '0'] [width | *] ['.' precision | '.*']
// [l | L] conversion, flags and numbers in any order. Conversions:
//   a  ASCII text         s S  UTF-16 text       c  UTF-16 character
//   d  signed decimal     u    unsigned decimal  x X hexadecimal (upper case)
//   p  64-bit pointer     g    GUID (36 chars)   t  EFI_TIME "MM/DD/YYYY  hh:mm"
//   r  status name, or "%08X" of an unnamed value's low 32 bits
// Null text, GUID and time pointers print "<null string>", "<null guid>" and
// "<null time>". Any other conversion character (% included) prints itself.
// A line feed is output as CR LF (a CR right after it is absorbed), CR LF
// stays CR LF and a lone CR stays CR.
#pragma once

#include "uefi/UefiBase.h"

// Mode flags: the unit of the format and of the output. 0 is ASCII both.
inline constexpr UINTN kFormatUtf16 = 0x1;
inline constexpr UINTN kOutputUtf16 = 0x2;

// Largest capacity (in output characters, terminator included) and longest
// format (in format characters) the engine accepts.
inline constexpr UINTN kMaxFormatChars = 1000000;

// Size of the ASCII area GUIDs, times and unnamed status values are
// formatted in before they are output as text.
inline constexpr UINTN kFormatScratchChars = 38;

// The engine. Buffer holds Capacity output characters, the terminator
// included; Format is CHAR8 or CHAR16 text as Mode says. Returns the number
// of characters written before the terminator. Returns 0 and writes nothing
// when Buffer or Format is null, Capacity is 0 or above kMaxFormatChars, or
// the format is longer than kMaxFormatChars characters.
UINTN FormatEngine(VOID *Buffer, UINTN Capacity, UINTN Mode, const VOID *Format, __builtin_va_list Arguments);

// FormatEngine with the arguments given in place.
UINTN PrintWithFlags(VOID *Buffer, UINTN Capacity, UINTN Mode, const VOID *Format, ...);

// ASCII format into ASCII output; the capacity is BufferSize characters.
UINTN PrintAscii(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, ...);

// UTF-16 format into UTF-16 output; the capacity is BufferSize / 2
// characters (an odd last byte is never written).
UINTN PrintUtf16(CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, ...);

// Writes Character Count times at Position while Position is below End, each
// as OutputUnit bytes (1: its low byte; 2: low byte, then high byte). A Count
// of 0 or less writes nothing. Returns the position after the last write.
VOID *FillCharacters(VOID *Position, const VOID *End, INTN Count, CHAR16 Character, UINTN OutputUnit);

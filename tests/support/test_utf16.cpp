/*
 * Checks bounded length, copy, append and compare on UTF-16 and ASCII strings, mostly at the edges
 * of their limits. Capacities count characters and include the terminator. The order of the checks
 * matters where one call breaks two rules, so such calls pin down which status wins. Rejected
 * copies must leave the destination as it was.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/Utf16.h"

namespace {

TEST(Utf16, LengthBoundedStopsAtTheBound) {
  const CHAR16 Text[] = u"abcd";
  // A null string counts as empty rather than as an error.
  EXPECT_EQ(Utf16LengthBounded(nullptr, 10), 0u);
  EXPECT_EQ(Utf16LengthBounded(Text, 0), 0u);
  EXPECT_EQ(Utf16LengthBounded(Text, 10), 4u);
  EXPECT_EQ(Utf16LengthBounded(Text, 4), 4u);  // terminator exactly at index MaxChars
  EXPECT_EQ(Utf16LengthBounded(Text, 2), 2u);
}

// The 8-character source needs 9 places with its terminator, one more than the buffer has.
TEST(Utf16, CopyCheckedRulesInOrder) {
  CHAR16 Buffer[8];
  struct Case { CHAR16 *Dest; UINTN Chars; const CHAR16 *Source; EFI_STATUS Expected; } Cases[] = {
      {nullptr, 8, u"a", EFI_INVALID_PARAMETER},
      {Buffer, 8, nullptr, EFI_INVALID_PARAMETER},
      {Buffer, 0, u"a", EFI_INVALID_PARAMETER},
      {Buffer, 1000001, u"a", EFI_INVALID_PARAMETER},
      {Buffer, 8, u"12345678", EFI_BUFFER_TOO_SMALL},
      {Buffer, 8, Buffer, EFI_ACCESS_DENIED},
      // Invalid capacity wins over a source that would not fit.
      {Buffer, 0, u"12345678", EFI_INVALID_PARAMETER},
  };
  for (auto &C : Cases) {
    std::fill(std::begin(Buffer), std::end(Buffer), u'x');
    // The fill becomes a readable string of seven x. That also makes Buffer a source that would
    // fit, so copying it onto itself can be refused only for the overlap.
    Buffer[7] = 0;
    EXPECT_EQ(Utf16CopyChecked(C.Dest, C.Chars, C.Source), C.Expected);
    EXPECT_EQ(std::u16string(Buffer), u"xxxxxxx");  // nothing written on failure
  }
}

TEST(Utf16, CopyCheckedFillsExactlyAndKeepsTheRest) {
  CHAR16 Buffer[8];
  std::fill(std::begin(Buffer), std::end(Buffer), u'x');
  ASSERT_EQ(Utf16CopyChecked(Buffer, 8, u"1234567"), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Buffer), u"1234567");
  std::fill(std::begin(Buffer), std::end(Buffer), u'x');
  ASSERT_EQ(Utf16CopyChecked(Buffer, 8, u"ab"), EFI_SUCCESS);
  EXPECT_EQ(Buffer[2], 0);
  // Only the text and its terminator are written; the rest of the capacity is not padded.
  EXPECT_EQ(Buffer[3], u'x');
}

// The source text with its terminator occupies indexes 0 to 6, so a destination at 2 lies inside
// it and one at 7 begins just behind it.
TEST(Utf16, CopyCheckedOverlapInBothDirections) {
  CHAR16 Buffer[16] = u"abcdef";
  EXPECT_EQ(Utf16CopyChecked(Buffer + 2, 8, Buffer), EFI_ACCESS_DENIED);      // source below, text reaches in
  EXPECT_EQ(Utf16CopyChecked(Buffer + 7, 8, Buffer), EFI_SUCCESS);            // source below, text ends before
  CHAR16 Wide[16] = u"abc";
  Wide[10] = u'z';
  Wide[11] = 0;
  // Capacity 11 covers indexes 0 to 10. The source at 10 is refused even though the one-character
  // copy would write only indexes 0 and 1.
  EXPECT_EQ(Utf16CopyChecked(Wide, 11, Wide + 10), EFI_ACCESS_DENIED);        // source above, inside capacity
  EXPECT_EQ(Utf16CopyChecked(Wide, 10, Wide + 10), EFI_SUCCESS);              // source just past capacity
}

TEST(Utf16, CapacityLimitIsOneMillionCharacters) {
  // The string really has 1000001 places, so both capacities are backed by memory and only the
  // limit decides.
  std::u16string Big(1000001, u'\0');
  EXPECT_EQ(Utf16CopyChecked(Big.data(), 1000000, u"a"), EFI_SUCCESS);
  EXPECT_EQ(Utf16CopyChecked(Big.data(), 1000001, u"a"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Utf16AppendChecked(Big.data(), 1000000, u"b"), EFI_SUCCESS);
  EXPECT_EQ(Utf16AppendChecked(Big.data(), 1000001, u"b"), EFI_INVALID_PARAMETER);
}

TEST(Utf16, AppendCheckedRulesInOrder) {
  CHAR16 Full[4] = {u'a', u'b', u'c', u'd'};  // no terminator within capacity
  EXPECT_EQ(Utf16AppendChecked(Full, 4, u"x"), EFI_BAD_BUFFER_SIZE);
  EXPECT_EQ(Utf16AppendChecked(Full, 4, nullptr), EFI_INVALID_PARAMETER);  // invalid checked before room

  CHAR16 Buffer[8] = u"abc";
  // Three of 8 places are used, leaving 5. Five characters need a sixth place for the terminator,
  // while four fill the room exactly.
  EXPECT_EQ(Utf16AppendChecked(Buffer, 8, u"12345"), EFI_BUFFER_TOO_SMALL);  // room 5 needs < 5
  EXPECT_EQ(Utf16AppendChecked(Buffer, 8, Buffer), EFI_ACCESS_DENIED);
  EXPECT_EQ(std::u16string(Buffer), u"abc");
  ASSERT_EQ(Utf16AppendChecked(Buffer, 8, u"1234"), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Buffer), u"abc1234");
}

TEST(Utf16, AsciiCompareBounded) {
  // A shared terminator ends the comparison early, so "a" equals "a" at length 5. "ab" and "abc"
  // differ at the third place, where a terminator meets 'c'.
  struct Case { const CHAR8 *A, *B; UINTN Length; bool Equal; } Cases[] = {
      {"en-US", "en", 2, true}, {"en-US", "en-GB", 3, true}, {"en-US", "en-GB", 4, false},
      {"abc", "abd", 0, true},  {"de", "da", 2, false},      {"a", "a", 5, true},
      {"ab", "abc", 3, false},
  };
  for (auto C : Cases) EXPECT_EQ(AsciiCompareBounded(C.A, C.B, C.Length) == 0, C.Equal) << C.A << " " << C.B << " " << C.Length;
  // Characters are signed: 0x80 sorts below 'a'.
  EXPECT_LT(AsciiCompareBounded("\x80", "a", 1), 0);
}

}  // namespace

// The text formatting engine and the text conversions of SmbiosMiscDxe.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "smbios/FormatEngine.h"
#include "smbios/StatusNames.h"
#include "smbios/TextConversion.h"

namespace {

// Turns a pointer into the 64-bit argument slot the formatter reads for texts, GUIDs and times.
// Only the address is kept, so the target must outlive the case table; literals and the constants
// below do.
template <typename T>
UINT64 Slot(const T *Pointer) {
  return reinterpret_cast<UINTN>(Pointer);
}
// Sign-extends to 64 bits, so -42 becomes 0xFFFFFFFFFFFFFFD6. The cast is explicit because a
// negative constant in a braced list of UINT64 would be a narrowing error.
UINT64 Negative(INT64 Value) { return static_cast<UINT64>(Value); }

constexpr EFI_GUID kMarkerGuid = {0x9C4CDEAB, 0xED68, 0x4716, {0x93, 0x56, 0x1E, 0x95, 0x7C, 0x7F, 0xFC, 0x1B}};
// Small values in each field show the zero padding: 0x1 must print as 00000001 and the last byte
// 0xA as 0A.
constexpr EFI_GUID kSmallGuid = {0x1, 0x2, 0x3, {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0xA}};
// Month, day, hour and minute have one digit, so each needs a leading zero. The 59 seconds must
// neither appear nor round the minute up: the expected text ends in 09:05.
constexpr EFI_TIME kTime = {2024, 3, 7, 9, 5, 59, 0, 0, 0, 0, 0};

// The two flags are independent, which gives four combinations; 0 means ASCII for both the format
// and the output.
constexpr UINTN kModes[] = {0, kFormatUtf16, kOutputUtf16, kFormatUtf16 | kOutputUtf16};
// Differs from zero, so a terminator that was not written cannot pass for one.
constexpr UINT8 kPoison = 0xEE;

// The loop variable is unsigned so that byte 0xE9 widens to 0x00E9; a signed char would be
// sign-extended to 0xFFE9.
std::u16string Widen(const std::string &Text) {
  std::u16string Wide;
  for (unsigned char Character : Text) Wide.push_back(Character);
  return Wide;
}

std::string Printable(const std::u16string &Text) {
  std::string Out;
  for (char16_t Character : Text) {
    if (Character == '\n') Out += "\\n";
    else if (Character == '\r') Out += "\\r";
    else if (Character >= 0x20 && Character < 0x7F) Out += static_cast<char>(Character);
    else Out += "\\u" + std::to_string(Character);
  }
  return Out;
}

// Returned counts characters in every mode, not bytes, and leaves out the terminator.
struct Formatted {
  UINTN Returned;
  std::u16string Text;  // the Returned characters before the terminator
};

// Formats in one mode with up to eight argument slots into a buffer of
// Capacity characters that sits at the start of a larger poisoned area, and
// checks the terminator and that nothing after it was touched. Both entries
// of a pure mode (PrintAscii, PrintUtf16) are used for their modes, and
// PrintWithFlags for the mixed ones. A format given for an ASCII mode must
// hold only characters up to 0xFF.
Formatted FormatIn(UINTN Mode, const std::u16string &Format, const std::vector<UINT64> &Slots, UINTN Capacity = 128) {
  // All eight slots are passed on every call, whatever the format uses; those without a value are
  // zero. More than eight values fail the check below and the surplus is dropped.
  UINT64 S[8] = {};
  EXPECT_LE(Slots.size(), 8u);
  for (size_t Index = 0; Index < Slots.size() && Index < 8; ++Index) S[Index] = Slots[Index];
  const UINTN Unit = (Mode & kOutputUtf16) ? 2 : 1;
  // The four extra characters are a guard zone behind the capacity, so a write past the end lands
  // in memory this function owns and can inspect.
  std::vector<UINT8> Area((Capacity + 4) * Unit, kPoison);
  std::string Narrow;
  // The cast keeps the low byte only, which is why an ASCII-mode format must not go beyond 0xFF.
  for (char16_t Character : Format) Narrow.push_back(static_cast<char>(Character));
  // Points into Format or Narrow, so both must stay unchanged until the call below returns.
  const VOID *FormatText = (Mode & kFormatUtf16) ? static_cast<const VOID *>(Format.c_str()) : Narrow.c_str();

  UINTN Returned;
  // The entries measure the buffer differently: PrintUtf16 takes bytes, hence Capacity * 2, while
  // PrintWithFlags takes characters even when its output is UTF-16.
  if (Mode == 0)
    Returned = PrintAscii(reinterpret_cast<CHAR8 *>(Area.data()), Capacity, static_cast<const CHAR8 *>(FormatText),
                          S[0], S[1], S[2], S[3], S[4], S[5], S[6], S[7]);
  else if (Mode == (kFormatUtf16 | kOutputUtf16))
    Returned = PrintUtf16(reinterpret_cast<CHAR16 *>(Area.data()), Capacity * 2,
                          static_cast<const CHAR16 *>(FormatText), S[0], S[1], S[2], S[3], S[4], S[5], S[6], S[7]);
  else
    Returned = PrintWithFlags(Area.data(), Capacity, Mode, FormatText, S[0], S[1], S[2], S[3], S[4], S[5], S[6], S[7]);

  Formatted Out{Returned, {}};
  // The terminator needs one place, so the largest valid result is Capacity - 1. Returning here
  // also keeps the loops below from indexing beyond Area with a wrong count.
  if (Returned >= Capacity) {
    ADD_FAILURE() << "returned " << Returned << " for capacity " << Capacity;
    return Out;
  }
  for (UINTN Index = 0; Index < Returned; ++Index)
    Out.Text.push_back(Unit == 1 ? Area[Index] : static_cast<char16_t>(Area[2 * Index] | Area[2 * Index + 1] << 8));
  // The terminator is one unit wide, so both of its bytes must be zero in UTF-16 output.
  for (UINTN Byte = Returned * Unit; Byte < (Returned + 1) * Unit; ++Byte) EXPECT_EQ(Area[Byte], 0) << "terminator";
  // Starts right behind the terminator, not at the capacity: the unused part of the buffer must
  // stay untouched as well as the guard zone.
  for (UINTN Byte = (Returned + 1) * Unit; Byte < Area.size(); ++Byte)
    if (Area[Byte] != kPoison) {
      ADD_FAILURE() << "byte " << Byte << " after the terminator was written";
      // One report is enough; an overrun would otherwise add a failure for each byte.
      break;
    }
  return Out;
}

// ---- Format cases, checked in all four mode combinations ------------------

struct FormatCase {
  std::string Format;
  std::vector<UINT64> Slots;
  std::string Expected;
};

// GoogleTest finds this by its name and parameter type and uses it to show the case; without it
// the struct would be printed as raw bytes.
void PrintTo(const FormatCase &Case, std::ostream *Out) { *Out << '"' << Printable(Widen(Case.Format)) << '"'; }

// Rules the rows fix: without l, an integer conversion uses the low 32 bits, so 0x100000005 prints
// as 5. A precision or a comma turns zero filling off: "%,08d" of 1234 gives "   1,234". For texts
// the precision is an exact length, cutting or padding on the left: "%-8.6a|" of "ab" makes four
// blanks and "ab", then two blanks to reach the width of 8.
const std::vector<FormatCase> &AllFormatCases() {
  // The line break rows fix that a line feed becomes "\r\n" and swallows one carriage return
  // directly after it, so "\n\r\r" gives "\r\n\r". A pair that is already in that order passes
  // unchanged, and a carriage return after it is kept. A format that ends inside a conversion
  // still pads an empty text to the width read so far: "ab%5" gives "ab" and five blanks.
  static const std::vector<FormatCase> Cases = {
      // The driver's own formats.
      {"%a Ver. %02d.%02d.%02d", {Slot("N1ET"), 1, 45, 3}, "N1ET Ver. 01.45.03"},
      {"%02d/%02d/%04d", {12, 31, 2023}, "12/31/2023"},
      {"%04x", {0x1F}, "001F"},
      {"%04d", {987}, "0987"},
      {"%04d", {12345}, "12345"},

      // 32- and 64-bit slots.
      {"%02d", {7}, "07"},
      {"%04x", {0x8AB}, "08AB"},
      {"%x", {255}, "FF"},
      {"%x", {0xabcdef}, "ABCDEF"},
      {"%d", {0}, "0"},
      {"%d", {0xFFFFFFFF}, "-1"},
      {"%u", {0xFFFFFFFF}, "4294967295"},
      {"%ld", {0xFFFFFFFF}, "4294967295"},
      {"%Ld", {0xFFFFFFFF}, "4294967295"},
      {"%d", {0x80000000}, "-2147483648"},
      {"%d", {0x100000005}, "5"},
      {"%u", {0xFFFFFFFF00000007}, "7"},
      {"%x", {0x1234567890}, "34567890"},
      {"%lx", {0x123456789ABCDEF0}, "123456789ABCDEF0"},
      {"%ld", {0x8000000000000000}, "-9223372036854775808"},
      {"%lu", {~0ULL}, "18446744073709551615"},

      // Width, justification, zeros and prefixes.
      {"%5d", {42}, "   42"},
      {"%-5d|", {42}, "42   |"},
      {"%05d", {Negative(-42)}, "-0042"},
      {"%05d", {42}, "00042"},
      {"%-05d|", {42}, "42   |"},
      {"%+05d", {42}, "+0042"},
      {"% 05d", {42}, " 0042"},
      {"%01d", {Negative(-5)}, "-5"},
      {"%+01d", {0}, "+0"},
      {"%+d", {5}, "+5"},
      {"% d", {5}, " 5"},
      {"%+ d", {5}, "+5"},
      {"% +d", {5}, "+5"},
      {"% d", {Negative(-5)}, "-5"},
      {"%+u", {5}, "5"},
      {"% u", {5}, " 5"},
      {"%+x", {255}, "+FF"},
      {"% x", {255}, " FF"},
      {"%-5d|%5d", {1, 2}, "1    |    2"},

      // Precision.
      {"%.3d", {7}, "007"},
      {"%.3d", {Negative(-7)}, "-007"},
      {"%.0d|", {0}, "|"},
      {"%.d|", {0}, "|"},
      {"%.0x|", {0}, "|"},
      {"%.0d", {3}, "3"},
      {"%5.0d|", {0}, "     |"},
      {"%8.3d", {7}, "     007"},
      {"%08.3d", {7}, "     007"},
      {"%-8.3d|", {7}, "007     |"},
      {"%.12lu", {1234567}, "000001234567"},

      // Arguments for the width and the precision.
      {"%*d", {4, 7}, "   7"},
      {"%.*d", {3, 7}, "007"},
      {"%*.*d", {6, 3, 7}, "   007"},
      {"%0*d", {4, 7}, "0007"},
      {"%-*d|", {4, 7}, "7   |"},
      {"%*d|%d", {3, 1, 2}, "  1|2"},

      // Digit groups.
      {"%,d", {1000000}, "1,000,000"},
      {"%,d", {Negative(-1000000)}, "-1,000,000"},
      {"%,d", {999}, "999"},
      {"%,d", {1000}, "1,000"},
      {"%,d", {0}, "0"},
      {"%,lu", {~0ULL}, "18,446,744,073,709,551,615"},
      {"%,08d", {1234}, "   1,234"},
      {"%,.5d", {12}, "12"},
      {"%,.0d", {0}, "0"},
      {"%+,d", {1234}, "+1,234"},
      {"%,10d|", {1234567}, " 1,234,567|"},
      {"%,x", {0x12345}, "12345"},

      // X and p.
      {"%X", {0xAB}, "AB"},
      {"%8X", {0xAB}, "000000AB"},
      {"%-8X|", {0xAB}, "AB      |"},
      {"%.4X", {0xAB}, "00AB"},
      {"%8.4X", {0xAB}, "    00AB"},
      {"%lX", {0xFEDCBA9876543210}, "FEDCBA9876543210"},
      {"%X", {0x1FFFFFFFF}, "FFFFFFFF"},
      {"%p", {0x1234ABCD}, "1234ABCD"},
      {"%p", {0xFFFFFFFF00000000}, "FFFFFFFF00000000"},
      {"%+ p", {0xAB}, "AB"},
      {"%10p", {0xAB}, "00000000AB"},
      {"%p", {0}, "0"},

      // ASCII and UTF-16 texts, characters.
      {"%a", {Slot("abc")}, "abc"},
      {"%a|", {Slot("")}, "|"},
      {"%.6a", {Slot("ab")}, "    ab"},
      {"%.2a", {Slot("abcdef")}, "ab"},
      {"%.0a|", {Slot("abc")}, "|"},
      {"%5a|", {Slot("abc")}, "  abc|"},
      {"%-5a|", {Slot("abc")}, "abc  |"},
      {"%05a", {Slot("abc")}, "  abc"},
      {"%2a", {Slot("abcdef")}, "abcdef"},
      {"%3a|", {Slot("")}, "   |"},
      {"%8.6a|", {Slot("ab")}, "      ab|"},
      {"%-8.6a|", {Slot("ab")}, "    ab  |"},
      {"%a", {0}, "<null string>"},
      {"%.4a", {0}, "<nul"},
      {"%15a", {0}, "  <null string>"},
      {"%s", {Slot(u"wide")}, "wide"},
      {"%S", {Slot(u"wide")}, "wide"},
      {"%s", {0}, "<null string>"},
      {"%.2s", {Slot(u"wide")}, "wi"},
      {"%.6s", {Slot(u"wi")}, "    wi"},
      {"%6s|", {Slot(u"wide")}, "  wide|"},
      {"%-6S|", {Slot(u"wide")}, "wide  |"},
      {"%c", {'A'}, "A"},
      {"%c", {0x10041}, "A"},
      {"%3c", {'A'}, "  A"},
      {"%-3c|", {'A'}, "A  |"},
      {"%.0c|", {'A'}, "|"},
      {"%d-%a-%c-%x", {1, Slot("two"), '3', 4}, "1-two-3-4"},

      // GUIDs and times.
      {"%g", {Slot(&kMarkerGuid)}, "9C4CDEAB-ED68-4716-9356-1E957C7FFC1B"},
      {"%g", {Slot(&kSmallGuid)}, "00000001-0002-0003-0001-02030405060A"},
      {"%g", {0}, "<null guid>"},
      {"%.8g", {Slot(&kMarkerGuid)}, "9C4CDEAB"},
      {"%40g|", {Slot(&kMarkerGuid)}, "    9C4CDEAB-ED68-4716-9356-1E957C7FFC1B|"},
      {"%t", {Slot(&kTime)}, "03/07/2024  09:05"},
      {"%t", {0}, "<null time>"},
      {"%-18t|", {Slot(&kTime)}, "03/07/2024  09:05 |"},

      // Status values: named, and unnamed ones as the low 32 bits.
      {"%r", {EFI_SUCCESS}, "Success"},
      {"%r", {EFI_WARN_UNKNOWN_GLYPH}, "Warning Unknown Glyph"},
      {"%r", {EFI_WARN_STALE_DATA}, "Warning Stale Data"},
      {"%r", {EFI_LOAD_ERROR}, "Load Error"},
      {"%r", {EFI_NOT_FOUND}, "Not Found"},
      {"%r", {EFIERR(29)}, "Reserved (29)"},
      {"%r", {EFI_COMPROMISED_DATA}, "Compromised Data"},
      {"%r", {EFIERR(34)}, "00000022"},
      {"%r", {6}, "00000006"},
      {"%r", {EFI_ERROR_BIT}, "00000000"},
      {"%r", {0x100000000}, "00000000"},
      {"%r", {0x4000000000000002}, "00000002"},
      {"%r", {0x12345678ABCDEF01}, "ABCDEF01"},
      {"%12r|", {EFI_SUCCESS}, "     Success|"},
      {"%-12r|", {EFI_SUCCESS}, "Success     |"},
      {"%.3r", {EFI_NOT_FOUND}, "Not"},

      // Other conversion characters print themselves, as a text.
      {"%%", {}, "%"},
      {"100%%", {}, "100%"},
      {"%5%", {}, "    %"},
      {"%-3q|", {}, "q  |"},
      {"%l%", {}, "%"},

      // A conversion cut off by the end of the format.
      {"ab%", {}, "ab"},
      {"ab%5", {}, "ab     "},
      {"ab%-3", {}, "ab   "},
      {"ab%*", {3}, "ab   "},
      {"ab%.", {}, "ab"},
      {"%l", {}, ""},

      // Line breaks.
      {"a\nb", {}, "a\r\nb"},
      {"a\n\rb", {}, "a\r\nb"},
      {"a\r\nb", {}, "a\r\nb"},
      {"a\rb", {}, "a\rb"},
      {"a\r\n\rb", {}, "a\r\n\rb"},
      {"\n\n", {}, "\r\n\r\n"},
      {"\n\r\r", {}, "\r\n\r"},
      {"a\n", {}, "a\r\n"},
      {"a\r", {}, "a\r"},
      {"%\n", {}, "\r\n"},
      {"%\r", {}, "\r"},
      {"%\r\n", {}, "\r\n"},
      {"%\n\r|", {}, "\r\n|"},
  };
  return Cases;
}

class FormatCases : public ::testing::TestWithParam<std::tuple<FormatCase, UINTN>> {};

TEST_P(FormatCases, ProducesTheExpectedText) {
  const auto &[Case, Mode] = GetParam();
  Formatted Out = FormatIn(Mode, Widen(Case.Format), Case.Slots);
  // Both sides are escaped first, so a missing carriage return shows up in the message instead of
  // as an invisible difference.
  EXPECT_EQ(Printable(Out.Text), Printable(Widen(Case.Expected))) << "mode " << Mode;
  // The count is of characters produced, not of format characters: "a\nb" returns 4 because of the
  // added carriage return. It is the same for UTF-16 output because Expected holds one byte per
  // character.
  EXPECT_EQ(Out.Returned, Case.Expected.size()) << "mode " << Mode;
}

// Combine pairs every row with every mode, so a new row in the table is tested four times without
// further code.
INSTANTIATE_TEST_SUITE_P(AllModes, FormatCases,
                         ::testing::Combine(::testing::ValuesIn(AllFormatCases()), ::testing::ValuesIn(kModes)));

// ---- Format and output units ------------------------------------------------

// Characters beyond ASCII: an ASCII format character is 8 bits, zero-extended
// into UTF-16 output; all 16 bits of a UTF-16 format character take part
// (0x0125 is no '%', 0x010A no line feed); ASCII output keeps the low byte.
TEST(FormatUnits, CharactersBeyondAsciiKeepTheirBitsPerUnit) {
  // Bits are dropped at output, after the format has been interpreted. With ASCII output, U+0125
  // is copied as text and only then cut to 0x25, which prints as '%' without starting a
  // conversion. A %c argument loses everything above 16 bits first: 0x1263A becomes 0x263A, and in
  // ASCII output 0x3A, a colon.
  struct Case {
    UINTN Mode;
    std::u16string Format;
    std::vector<UINT64> Slots;
    std::u16string Expected;
  } Cases[] = {
      {0, u"\u00E9", {}, u"\u00E9"},
      {kOutputUtf16, u"\u00E9", {}, u"\u00E9"},
      {kOutputUtf16, u"%a", {Slot("\xE9")}, u"\u00E9"},
      {kFormatUtf16, u"\u263A", {}, u":"},
      {kFormatUtf16 | kOutputUtf16, u"\u263A", {}, u"\u263A"},
      {kFormatUtf16, u"\u0125d %d", {7}, u"%d 7"},
      {kFormatUtf16 | kOutputUtf16, u"\u0125d %d", {7}, u"\u0125d 7"},
      {kFormatUtf16, u"a\u010Ab", {}, u"a\nb"},
      {kFormatUtf16 | kOutputUtf16, u"a\u010Db\u000D\u010A", {}, u"a\u010Db\r\u010A"},
      {0, u"%s", {Slot(u"\u263A\u00E9")}, u":\u00E9"},
      {kOutputUtf16, u"%s", {Slot(u"\u263A\u00E9")}, u"\u263A\u00E9"},
      {0, u"%c", {0x1263A}, u":"},
      {kFormatUtf16 | kOutputUtf16, u"%c", {0x1263A}, u"\u263A"},
      {kFormatUtf16 | kOutputUtf16, u"%\u263A", {}, u"\u263A"},
  };
  for (const Case &C : Cases) {
    Formatted Out = FormatIn(C.Mode, C.Format, C.Slots);
    // The texts are compared unescaped here, so each 16-bit unit must match exactly.
    EXPECT_EQ(Out.Text, C.Expected) << "mode " << C.Mode << " format " << Printable(C.Format);
  }
}

// Callers may pass int values for 32-bit conversions, also those that travel
// on the stack rather than in registers.
TEST(FormatArguments, IntArgumentsServeThirtyTwoBitConversions) {
  CHAR8 Buffer[64];
  // Ten values after three fixed parameters are more than the argument registers hold, so the
  // later ones go on the stack. The upper half of an int's slot is not defined there, so the
  // conversions may rely on the low 32 bits only.
  UINTN Written = PrintAscii(Buffer, sizeof(Buffer), "%d %d %d %d %d %d %d %d %x %c", 1, -2, 3, -4, 5, -6, 7, -8,
                             0xAB, 'z');
  EXPECT_STREQ(Buffer, "1 -2 3 -4 5 -6 7 -8 AB z");
  EXPECT_EQ(Written, std::strlen(Buffer));
  CHAR16 Wide[16];
  PrintUtf16(Wide, sizeof(Wide), u"%04d", 42);
  EXPECT_EQ(std::u16string(Wide), u"0042");
}

// ---- Capacity -----------------------------------------------------------------

TEST(FormatCapacity, OutputIsCutAtTheCapacityAndStillTerminated) {
  // Capacity is in characters for all modes and includes the terminator: 3 leaves room for two, so
  // "0987" is cut to "09". A cut may fall anywhere, even inside a line break: "a\nb" at 3 keeps
  // the carriage return and loses the line feed.
  struct Case {
    const char *Format;
    std::vector<UINT64> Slots;
    UINTN Capacity;
    const char *Expected;
  } Cases[] = {
      {"%04d", {987}, 3, "09"},
      {"%04d", {987}, 1, ""},
      {"a\nb", {}, 3, "a\r"},
      {"%10d", {5}, 4, "   "},
      {"%a", {Slot("hello")}, 4, "hel"},
      {"%-8a|", {Slot("ab")}, 6, "ab   "},
      {"%,d", {1234567}, 5, "1,23"},
      {"%g", {Slot(&kMarkerGuid)}, 9, "9C4CDEAB"},
      {"abc", {}, 4, "abc"},
  };
  for (const Case &C : Cases)
    for (UINTN Mode : kModes) {
      Formatted Out = FormatIn(Mode, Widen(C.Format), C.Slots, C.Capacity);
      EXPECT_EQ(Printable(Out.Text), Printable(Widen(C.Expected))) << C.Format << " mode " << Mode;
      // The result is the number of characters stored, not the length the full text would have had
      // as with snprintf: "%04d" at capacity 3 returns 2, not 4.
      EXPECT_EQ(Out.Returned, std::strlen(C.Expected));
    }
}

// The size arguments are bytes: PrintAscii's capacity is the byte size,
// PrintUtf16's half of it, an odd last byte unused.
TEST(FormatCapacity, BufferSizesAreBytes) {
  UINT8 Bytes[16];
  std::memset(Bytes, kPoison, sizeof(Bytes));
  EXPECT_EQ(PrintAscii(reinterpret_cast<CHAR8 *>(Bytes), 3, "%04d", UINT64{987}), 2u);
  // The explicit length of 3 takes the terminator into the comparison; a plain literal would end
  // before it.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(Bytes), 3), std::string("09\0", 3));
  EXPECT_EQ(Bytes[3], kPoison);

  std::memset(Bytes, kPoison, sizeof(Bytes));
  // Seven bytes hold three whole units: two digits and the terminator. The seventh byte belongs to
  // no unit and must keep its poison.
  EXPECT_EQ(PrintUtf16(reinterpret_cast<CHAR16 *>(Bytes), 7, u"%04d", UINT64{987}), 2u);
  const UINT8 Expected[] = {'0', 0, '9', 0, 0, 0, kPoison};
  EXPECT_EQ(0, std::memcmp(Bytes, Expected, sizeof(Expected)));
}

TEST(FormatCapacity, BadArgumentsGiveZeroAndWriteNothing) {
  UINT8 Bytes[16];
  const CHAR16 *Wide = u"abc";
  // Lambdas without captures convert to this plain pointer type, so calls to three different
  // entries fit in one table. They cannot use the local Wide directly and therefore receive it as
  // a parameter.
  struct Case {
    const char *What;
    UINTN (*Call)(UINT8 *Buffer, const CHAR16 *Wide);
  } Cases[] = {
      {"capacity 0", [](UINT8 *B, const CHAR16 *) { return PrintAscii(reinterpret_cast<CHAR8 *>(B), 0, "abc"); }},
      {"capacity 1,000,001",
       [](UINT8 *B, const CHAR16 *) { return PrintAscii(reinterpret_cast<CHAR8 *>(B), 1000001, "abc"); }},
      {"null format", [](UINT8 *B, const CHAR16 *) { return PrintAscii(reinterpret_cast<CHAR8 *>(B), 16, nullptr); }},
      {"null buffer", [](UINT8 *, const CHAR16 *) { return PrintAscii(nullptr, 16, "abc"); }},
      {"UTF-16 size 1",
       [](UINT8 *B, const CHAR16 *W) { return PrintUtf16(reinterpret_cast<CHAR16 *>(B), 1, W); }},
      {"UTF-16 capacity 1,000,001",
       [](UINT8 *B, const CHAR16 *W) { return PrintUtf16(reinterpret_cast<CHAR16 *>(B), 2000002, W); }},
      {"UTF-16 null format",
       [](UINT8 *B, const CHAR16 *) { return PrintUtf16(reinterpret_cast<CHAR16 *>(B), 16, nullptr); }},
      {"mixed capacity 1,000,001",
       [](UINT8 *B, const CHAR16 *W) { return PrintWithFlags(B, 1000001, kFormatUtf16, W); }},
      {"mixed capacity 0", [](UINT8 *B, const CHAR16 *W) { return PrintWithFlags(B, 0, kFormatUtf16, W); }},
  };
  for (const Case &C : Cases) {
    // Poisoned again for each row, so that a write by one call is not blamed on the next.
    std::memset(Bytes, kPoison, sizeof(Bytes));
    EXPECT_EQ(C.Call(Bytes, Wide), 0u) << C.What;
    // An assertion rather than an expectation: the first changed byte ends the test.
    for (UINT8 Byte : Bytes) ASSERT_EQ(Byte, kPoison) << C.What;
  }
}

TEST(FormatCapacity, LimitsAreOneMillionCharacters) {
  // Large enough for the largest size passed below, 2,000,001 bytes, so the accepted calls
  // describe memory that exists.
  std::vector<UINT8> Big(2000002, kPoison);
  EXPECT_EQ(PrintAscii(reinterpret_cast<CHAR8 *>(Big.data()), 1000000, "abc"), 3u);
  // 2,000,001 bytes hold 1,000,000 characters and a spare byte.
  EXPECT_EQ(PrintUtf16(reinterpret_cast<CHAR16 *>(Big.data()), 2000001, u"abc"), 3u);

  // Formats of up to 1,000,000 characters are accepted, longer ones refused.
  std::string LongAscii(1000000, 'x');
  std::u16string LongWide(1000000, u'x');
  CHAR8 Small[16];
  CHAR16 SmallWide[16];
  // Acceptance depends on the length of the format, not on whether the output fits: the million
  // characters are cut to the 15 that 16 places allow.
  EXPECT_EQ(PrintAscii(Small, sizeof(Small), LongAscii.c_str()), 15u);
  EXPECT_EQ(PrintUtf16(SmallWide, sizeof(SmallWide), LongWide.c_str()), 15u);
  // One more character takes both formats to 1,000,001, just over the limit.
  LongAscii.push_back('x');
  LongWide.push_back(u'x');
  // The accepted calls above left text in both buffers, so they are poisoned again before checking
  // that a refused call writes nothing.
  std::memset(Small, kPoison, sizeof(Small));
  std::memset(SmallWide, kPoison, sizeof(SmallWide));
  EXPECT_EQ(PrintAscii(Small, sizeof(Small), LongAscii.c_str()), 0u);
  EXPECT_EQ(PrintUtf16(SmallWide, sizeof(SmallWide), LongWide.c_str()), 0u);
  // The cast matters where CHAR8 is signed: 0xEE would then be negative and never equal the
  // unsigned poison.
  EXPECT_EQ(static_cast<UINT8>(Small[0]), kPoison);
  EXPECT_EQ(SmallWide[0], 0xEEEE);
}

// ---- FillCharacters ---------------------------------------------------------

TEST(FillCharacters, WritesWhileBelowTheEnd) {
  // RoomUnits is the distance to the end in units of Unit bytes. The expected number is the
  // smaller of count and room, with a negative count taken as none: 5 with room for 2 gives 2, and
  // -1 gives 0.
  struct Case {
    INTN Count;
    UINTN RoomUnits;
    UINTN Unit;
    UINTN ExpectedUnits;
  } Cases[] = {
      {3, 8, 1, 3}, {3, 2, 1, 2}, {0, 8, 1, 0}, {-1, 8, 1, 0}, {3, 8, 2, 3}, {5, 2, 2, 2}, {-5, 8, 2, 0},
  };
  for (const Case &C : Cases) {
    UINT8 Bytes[32];
    std::memset(Bytes, kPoison, sizeof(Bytes));
    auto *End = Bytes + C.RoomUnits * C.Unit;
    // The fill value has two different bytes, so the unit size shows in memory: one-byte units
    // store 0x3A, two-byte units 0x3A and then 0x26. The returned pointer is the place after the
    // last unit written, where a caller can go on.
    auto *After = static_cast<UINT8 *>(FillCharacters(Bytes, End, C.Count, 0x263A, C.Unit));
    EXPECT_EQ(After, Bytes + C.ExpectedUnits * C.Unit) << C.Count << "/" << C.RoomUnits << "/" << C.Unit;
    for (UINTN Index = 0; Index < C.ExpectedUnits; ++Index) {
      EXPECT_EQ(Bytes[Index * C.Unit], 0x3A);
      if (C.Unit == 2) {
        EXPECT_EQ(Bytes[Index * 2 + 1], 0x26);
      }
    }
    EXPECT_EQ(Bytes[C.ExpectedUnits * C.Unit], kPoison);
  }
}

// ---- Status names ----------------------------------------------------------

TEST(StatusNames, EveryNamedValueMapsToItsOwnText) {
  EXPECT_STREQ(StatusName(EFI_SUCCESS), "Success");
  EXPECT_STREQ(StatusName(EFI_WARN_BUFFER_TOO_SMALL), "Warning Buffer Too Small");
  EXPECT_STREQ(StatusName(EFI_INVALID_PARAMETER), "Invalid Parameter");
  EXPECT_STREQ(StatusName(EFI_SECURITY_VIOLATION), "Security Violation");
  EXPECT_STREQ(StatusName(EFIERR(30)), "Reserved (30)");
  EXPECT_STREQ(StatusName(EFI_END_OF_FILE), "End of File");
  EXPECT_EQ(StatusName(EFIERR(0)), nullptr);
  EXPECT_EQ(StatusName(EFIERR(34)), nullptr);
  EXPECT_EQ(StatusName(6), nullptr);
  // The low 32 bits and the error bit match EFI_INVALID_PARAMETER; only bit 32 differs. A lookup
  // that shortened the value would wrongly find a name.
  EXPECT_EQ(StatusName(EFI_ERROR_BIT | 0x100000002), nullptr);
}

// ---- AsciiLengthBounded -----------------------------------------------------

TEST(AsciiLengthBounded, StopsAtTheTerminatorOrTheBound) {
  const CHAR8 Text[] = {'a', 'b', 'c', 'd', 0, 'x'};
  // Has no terminator, so with a bound of 3 the function must stop without reading a fourth
  // character.
  const CHAR8 Unterminated[] = {'a', 'b', 'c'};
  // A null string counts as empty. With a bound of 4, Text gives 4 without its terminator being
  // needed; with 10 the terminator stops the count before the 'x'.
  struct Case {
    const CHAR8 *String;
    UINTN MaxChars;
    UINTN Expected;
  } Cases[] = {
      {nullptr, 10, 0}, {Text, 0, 0}, {Text, 10, 4}, {Text, 4, 4}, {Text, 2, 2}, {Unterminated, 3, 3}, {"", 5, 0},
  };
  for (const Case &C : Cases) EXPECT_EQ(AsciiLengthBounded(C.String, C.MaxChars), C.Expected) << C.MaxChars;
}

// ---- Utf16ToAsciiChecked ----------------------------------------------------

// Source and destination are placed at byte offsets of one arena, so that
// overlaps in both directions can be built. An offset of -1 is a null pointer.
TEST(Utf16ToAsciiChecked, ChecksInOrderAndWritesOnlyOnSuccess) {
  // The rows fix the order of the checks: bad arguments, then size, then overlap. For overlap the
  // source counts with its terminator, so "abc" at 0 covers bytes 0 to 7: a destination at 7 is
  // refused, one at 8 accepted. The destination counts with its full stated size, not the bytes
  // needed: from 16, size 9 reaches the source at 24 and is refused, size 8 ends just before it.
  struct Case {
    const char *What;
    int SourceOffset;
    std::u16string Text;
    int DestinationOffset;
    UINTN DestinationSize;
    EFI_STATUS Expected;
  } Cases[] = {
      {"null destination", 0, u"abc", -1, 4, EFI_INVALID_PARAMETER},
      {"null source", -1, u"", 32, 4, EFI_INVALID_PARAMETER},
      {"size 0", 0, u"abc", 32, 0, EFI_INVALID_PARAMETER},
      {"size 1,000,001", 0, u"abc", 32, 1000001, EFI_INVALID_PARAMETER},
      {"invalid before overlap", 16, u"abc", 16, 0, EFI_INVALID_PARAMETER},
      {"one byte short", 0, u"abc", 32, 3, EFI_BUFFER_TOO_SMALL},
      {"short before overlap", 0, u"abc", 2, 3, EFI_BUFFER_TOO_SMALL},
      {"exactly length + 1", 0, u"abc", 32, 4, EFI_SUCCESS},
      {"size 1,000,000", 0, u"abc", 32, 1000000, EFI_SUCCESS},
      {"empty source", 0, u"", 32, 1, EFI_SUCCESS},
      {"equal pointers", 16, u"abc", 16, 8, EFI_ACCESS_DENIED},
      {"source below, terminator reaches in", 0, u"abc", 7, 4, EFI_ACCESS_DENIED},
      {"source below, adjacent", 0, u"abc", 8, 4, EFI_SUCCESS},
      {"source above, inside destination", 24, u"abc", 16, 9, EFI_ACCESS_DENIED},
      {"source above, adjacent", 24, u"abc", 16, 8, EFI_SUCCESS},
      {"characters above 0x7F", 0, u"\u00E9\u263A", 32, 3, EFI_SUCCESS},
  };
  for (const Case &C : Cases) {
    // The alignment, together with even source offsets, makes the arena valid to read as 16-bit
    // characters.
    alignas(8) UINT8 Arena[64];
    std::memset(Arena, kPoison, sizeof(Arena));
    // The extra unit copies the terminator, which the length check and the overlap rows depend on.
    if (C.SourceOffset >= 0) std::memcpy(Arena + C.SourceOffset, C.Text.c_str(), (C.Text.size() + 1) * 2);
    UINT8 Before[sizeof(Arena)];
    // Taken after the source is in place, this copy becomes the expected picture of the whole
    // arena.
    std::memcpy(Before, Arena, sizeof(Arena));
    const CHAR16 *Source = C.SourceOffset < 0 ? nullptr : reinterpret_cast<const CHAR16 *>(Arena + C.SourceOffset);
    CHAR8 *Destination = C.DestinationOffset < 0 ? nullptr : reinterpret_cast<CHAR8 *>(Arena + C.DestinationOffset);

    EXPECT_EQ(Utf16ToAsciiChecked(Source, Destination, C.DestinationSize), C.Expected) << C.What;
    // Only a successful call may change memory, so only then are the converted characters and the
    // terminator entered into the picture. Each character keeps its low byte: U+263A becomes 0x3A.
    if (C.Expected == EFI_SUCCESS) {
      for (size_t Index = 0; Index < C.Text.size(); ++Index)
        Before[C.DestinationOffset + Index] = static_cast<UINT8>(C.Text[Index]);
      Before[C.DestinationOffset + C.Text.size()] = 0;
    }
    // Comparing the whole arena covers the source, the unused rest of the destination and
    // everything around them, and for a refused call the destination itself.
    EXPECT_EQ(0, std::memcmp(Arena, Before, sizeof(Arena))) << C.What;
  }
}

}  // namespace

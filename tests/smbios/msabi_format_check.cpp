// The formatter built with the Microsoft x64 calling convention as every
// function's default, which is what the firmware flavour compiles it with:
// its variadic entries must read the same 64-bit slots there, including int
// arguments that travel on the stack. Built with GCC's -mabi=ms, so nothing
// from the host's C library may be included (its functions keep the SysV
// convention): the two it needs are declared here with that convention.
#include "smbios/FormatEngine.h"

extern "C" __attribute__((sysv_abi)) int puts(const char *Text);

namespace {

int Failures = 0;

void Expect(const CHAR8 *Got, const CHAR8 *Want, const CHAR8 *What) {
  const CHAR8 *G = Got, *W = Want;
  while (*G != 0 && *G == *W) ++G, ++W;
  if (*G == *W) return;
  ++Failures;
  puts(What);
  puts(Got);
  puts(Want);
}

constexpr EFI_GUID kMarkerGuid = {0x9C4CDEAB, 0xED68, 0x4716, {0x93, 0x56, 0x1E, 0x95, 0x7C, 0x7F, 0xFC, 0x1B}};

}  // namespace

extern "C" __attribute__((sysv_abi)) int main() {
  CHAR8 Text[128];
  PrintAscii(Text, sizeof(Text), "%a Ver. %02d.%02d.%02d", UINT64(UINTN("N1ET")), UINT64{1}, UINT64{45}, UINT64{3});
  Expect(Text, "N1ET Ver. 01.45.03", "version");
  PrintAscii(Text, sizeof(Text), "%d %d %d %d %d %d %d %d %x %c", 1, -2, 3, -4, 5, -6, 7, -8, 0xAB, 'z');
  Expect(Text, "1 -2 3 -4 5 -6 7 -8 AB z", "int arguments");
  PrintAscii(Text, sizeof(Text), "%*.*d|%ld|%lx|%d", UINT64{6}, UINT64{3}, UINT64{7}, UINT64{0xFFFFFFFF},
             UINT64{0x123456789ABCDEF0}, UINT64{0xFFFFFFFF});
  Expect(Text, "   007|4294967295|123456789ABCDEF0|-1", "64-bit slots");
  PrintAscii(Text, sizeof(Text), "%g %r %r %t", UINT64(UINTN(&kMarkerGuid)), UINT64{EFI_NOT_FOUND},
             UINT64{EFIERR(34)}, UINT64{0});
  Expect(Text, "9C4CDEAB-ED68-4716-9356-1E957C7FFC1B Not Found 00000022 <null time>", "nested formatting");

  CHAR16 Wide[16];
  PrintUtf16(Wide, sizeof(Wide), u"%04d", UINT64{987});
  for (UINTN Index = 0; Index < 5; ++Index) Text[Index] = static_cast<CHAR8>(Wide[Index]);
  Expect(Text, "0987", "UTF-16 format");
  PrintWithFlags(Text, sizeof(Text), kFormatUtf16, u"%s-%a", UINT64(UINTN(u"wide")), UINT64(UINTN("narrow")));
  Expect(Text, "wide-narrow", "mixed mode");

  puts(Failures == 0 ? "formatter under the Microsoft x64 convention: ok" : "formatter under the Microsoft x64 convention: FAILED");
  return Failures == 0 ? 0 : 1;
}

// The SMBIOS driver's formatter through its public entries, PrintAscii,
// PrintUtf16, PrintWithFlags and FillCharacters, with fuzzed formats, modes,
// capacities and argument slots. Every slot holds something a caller could
// pass for some conversion: a small or large number, a pointer to a text
// that is terminated both as ASCII and as UTF-16 (and long enough for a GUID
// or a time), or null. Rules: the result is below the capacity and the
// output is terminated there; not a byte is written outside the capacity (the
// buffers are exactly as large, with a sentinel behind them checked too);
// an invalid call writes nothing and returns 0.
#include <algorithm>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "smbios/FormatEngine.h"

namespace {

constexpr uint8_t kSentinel = 0x5A;
constexpr size_t kSlots = 8;

struct Arguments {
  std::vector<uint8_t> Text;  // ASCII/UTF-16 text, terminated both ways, long enough for a GUID or a time
  UINT64 Slot[kSlots] = {};
};

// What a conversion character takes from the argument list.
enum class Takes { Nothing, Number, Pointer };
Takes TakenBy(uint16_t Conversion) {
  switch (Conversion) {
    case 'a': case 's': case 'S': case 'g': case 't': return Takes::Pointer;
    case 'c': case 'd': case 'u': case 'x': case 'X': case 'p': case 'r': return Takes::Number;
    default: return Takes::Nothing;
  }
}

// Fills the slots the way a correct caller would for Format: a number for
// every number and every '*', a text pointer (or null) for every text, GUID
// and time. The format is cut where it would need more slots than there are.
template <class Char> void FitArguments(FuzzedDataProvider &In, std::vector<Char> &Format, Arguments &A) {
  A.Text = fuzz::PickBytes(In, 48);
  A.Text.resize(std::max<size_t>(A.Text.size(), 40), 'x');
  A.Text.insert(A.Text.end(), {0, 0, 0, 0});
  size_t Used = 0;
  auto Take = [&](Takes Kind) {
    if (Used == kSlots) return false;
    UINT64 &Slot = A.Slot[Used++];
    if (Kind == Takes::Pointer) {
      Slot = In.ConsumeIntegralInRange<int>(0, 5) == 0 ? 0 : reinterpret_cast<UINT64>(A.Text.data());
    } else {
      switch (In.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: Slot = In.ConsumeIntegralInRange<UINT64>(0, 100); break;
        case 1: Slot = static_cast<UINT64>(In.ConsumeIntegral<int32_t>()); break;
        case 2: Slot = In.ConsumeIntegral<UINT64>(); break;
        default: Slot = In.ConsumeIntegralInRange<UINT64>(0, 40); break;  // widths and precisions
      }
    }
    return true;
  };
  // Format.back() is the terminator.
  for (size_t Index = 0; Index + 1 < Format.size();) {
    if (Format[Index] != '%') {
      ++Index;
      continue;
    }
    const size_t Start = Index;
    size_t At = Index + 1;
    bool Fits = true;
    while (At + 1 < Format.size()) {
      const uint16_t C = static_cast<uint16_t>(Format[At]);
      if (C == '*') {
        if (!Take(Takes::Number)) {
          Fits = false;
          break;
        }
        ++At;
        continue;
      }
      if (C == ' ' || C == '+' || C == '-' || C == ',' || C == '.' || C == 'l' || C == 'L' || (C >= '0' && C <= '9')) {
        ++At;
        continue;
      }
      const Takes Kind = TakenBy(C);
      if (Kind != Takes::Nothing && !Take(Kind)) Fits = false;
      break;
    }
    if (!Fits) {
      // Out of slots in this conversion: the format ends before it.
      Format.resize(Start + 1);
      Format[Start] = 0;
      return;
    }
    Index = At + 1;
  }
}

// A format of fuzzed characters, terminated, in a block of exactly its size.
template <class Char> std::vector<Char> FuzzedFormat(FuzzedDataProvider &In) {
  static constexpr char kPieces[] = "%%%d%x%ld%lx%a%s%S%c%g%t%r%p%*d%.*a%-5d%05d%,d% d%+d\n\r%X%u%Lu%.3s%08x";
  std::vector<Char> Format;
  const size_t Length = In.ConsumeIntegralInRange<size_t>(0, 64);
  for (size_t Index = 0; Index < Length; ++Index) {
    if (In.ConsumeBool()) {
      Format.push_back(static_cast<Char>(kPieces[In.ConsumeIntegralInRange<size_t>(0, sizeof(kPieces) - 2)]));
    } else {
      Format.push_back(static_cast<Char>(In.ConsumeIntegral<uint16_t>()));
      if (Format.back() == 0) Format.back() = '%';
    }
  }
  Format.push_back(0);
  return Format;
}

template <class Char> void RequireTerminatedWithin(const std::vector<uint8_t> &Out, UINTN Capacity, UINTN Written, bool Valid) {
  const size_t Bytes = Capacity * sizeof(Char);
  fuzz::Require(std::all_of(Out.begin() + Bytes, Out.end(), [](uint8_t B) { return B == kSentinel; }), "nothing is written past the capacity");
  if (!Valid) {
    fuzz::Require(Written == 0, "an invalid call returns 0");
    fuzz::Require(std::all_of(Out.begin(), Out.end(), [](uint8_t B) { return B == kSentinel; }), "an invalid call writes nothing");
    return;
  }
  fuzz::Require(Written < Capacity, "the count stays below the capacity");
  Char Last;
  std::memcpy(&Last, Out.data() + Written * sizeof(Char), sizeof(Char));
  fuzz::Require(Last == 0, "the output is terminated where the count ends");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider In(Data, Size);
  Arguments A;
  const UINT64 *S = A.Slot;
  const UINTN Capacity = In.ConsumeIntegralInRange<int>(0, 9) == 0 ? In.ConsumeIntegralInRange<UINTN>(0, 3) : In.ConsumeIntegralInRange<UINTN>(1, 160);
  const int Entry = In.ConsumeIntegralInRange<int>(0, 3);

  if (Entry == 0) {
    std::vector<CHAR8> Format = FuzzedFormat<CHAR8>(In);
    FitArguments(In, Format, A);
    std::vector<uint8_t> Out(Capacity + 8, kSentinel);
    const UINTN Written = PrintAscii(reinterpret_cast<CHAR8 *>(Out.data()), Capacity, Format.data(), S[0], S[1], S[2], S[3], S[4], S[5], S[6], S[7]);
    RequireTerminatedWithin<CHAR8>(Out, Capacity, Written, Capacity != 0);
  } else if (Entry == 1) {
    std::vector<CHAR16> Format = FuzzedFormat<CHAR16>(In);
    FitArguments(In, Format, A);
    // A byte size, odd ones included: the odd last byte is never written.
    const UINTN Bytes = Capacity * 2 + (In.ConsumeBool() ? 1 : 0);
    std::vector<uint8_t> Out(Bytes + 8, kSentinel);
    const UINTN Written = PrintUtf16(reinterpret_cast<CHAR16 *>(Out.data()), Bytes, Format.data(), S[0], S[1], S[2], S[3], S[4], S[5], S[6], S[7]);
    RequireTerminatedWithin<CHAR16>(Out, Bytes / 2, Written, Bytes / 2 != 0);
  } else if (Entry == 2) {
    const UINTN Mode = In.ConsumeIntegralInRange<UINTN>(0, 3);
    const bool WideFormat = (Mode & kFormatUtf16) != 0, WideOutput = (Mode & kOutputUtf16) != 0;
    std::vector<CHAR16> Wide = FuzzedFormat<CHAR16>(In);
    std::vector<CHAR8> Narrow(Wide.size());
    for (size_t Index = 0; Index < Wide.size(); ++Index) Narrow[Index] = static_cast<CHAR8>(Wide[Index] & 0xFF);
    if (Narrow.size() > 1) std::replace(Narrow.begin(), Narrow.end() - 1, CHAR8(0), CHAR8('%'));
    if (WideFormat) FitArguments(In, Wide, A);
    else FitArguments(In, Narrow, A);
    const VOID *Format = WideFormat ? static_cast<const VOID *>(Wide.data()) : static_cast<const VOID *>(Narrow.data());
    const size_t Unit = WideOutput ? 2 : 1;
    std::vector<uint8_t> Out(Capacity * Unit + 8, kSentinel);
    const UINTN Written = PrintWithFlags(Out.data(), Capacity, Mode, Format, S[0], S[1], S[2], S[3], S[4], S[5], S[6], S[7]);
    if (WideOutput) RequireTerminatedWithin<CHAR16>(Out, Capacity, Written, Capacity != 0);
    else RequireTerminatedWithin<CHAR8>(Out, Capacity, Written, Capacity != 0);
  } else {
    const UINTN Unit = In.ConsumeBool() ? 2 : 1;
    const INTN Count = In.ConsumeBool() ? In.ConsumeIntegralInRange<INTN>(-4, 200) : In.ConsumeIntegral<INTN>();
    const CHAR16 Character = In.ConsumeIntegral<CHAR16>();
    std::vector<uint8_t> Out(Capacity * Unit + 8, kSentinel);
    uint8_t *End = Out.data() + Capacity * Unit;
    auto *After = static_cast<uint8_t *>(FillCharacters(Out.data(), End, Count, Character, Unit));
    fuzz::Require(After >= Out.data() && After <= End, "the fill ends inside its room");
    const size_t Expected = Count <= 0 ? 0 : std::min<size_t>(static_cast<size_t>(Count), Capacity) * Unit;
    fuzz::Require(static_cast<size_t>(After - Out.data()) == Expected, "the fill writes the count or up to the end");
    fuzz::Require(std::all_of(End, Out.data() + Out.size(), [](uint8_t B) { return B == kSentinel; }), "nothing is written past the end");
  }
  return 0;
}

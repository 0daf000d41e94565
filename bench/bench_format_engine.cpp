// PrintAscii against glibc's snprintf on the formats SmbiosMiscDxe uses and on
// a mixed table, in one run. Each case is a pair of formatters that produce
// the same text (our "%a" is the C library's "%s", our hexadecimal is always
// upper case; and a precision is not compared, since ours pads a shorter text
// with blanks); before anything is timed the program checks that the two agree
// on every input and exits with 1 when they do not. At the end a summary gives
// the time of PrintAscii divided by the time of snprintf per case
// (below 1.0: PrintAscii is faster).
//
// By default every case runs 10 times with the repetitions of all cases
// interleaved at random, so that a change in machine load hits both sides
// alike; the summary uses the medians. Google Benchmark flags given on the
// command line override these defaults.
//
//   bench_format_engine [--benchmark_repetitions=N ...]
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "smbios/FormatEngine.h"

namespace {

// Inputs rotate per iteration so that no call can be folded at compile time.
struct Input {
  const char *Text;
  uint32_t A, B, C;
  uint64_t Wide;
  int32_t Signed;
};

constexpr Input kInputs[] = {
    {"N1ET", 1, 45, 3, 0x1234567890ABCDEFull, -42},
    {"R0KET", 12, 31, 2023, 0xFFFFFFFFull, 7},
    {"GJET", 7, 4, 1999, 0x1Full, -1000000},
    {"A", 0, 0, 0, 0, 0},
    {"BIOS Rev", 99, 9, 9999, 0x8ABull, 2147483647},
    {"X1", 3, 14, 2015, 0xDEADBEEFull, -2147483647},
    {"T480s", 10, 10, 2010, 0x10000ull, 123456},
    {"Y", 2, 29, 2024, 0x7FFFFFFFFFFFFFFFull, -5},
};
constexpr size_t kInputCount = sizeof(kInputs) / sizeof(kInputs[0]);

UINT64 Slot(uint64_t Value) { return Value; }
UINT64 Slot(const char *Text) { return reinterpret_cast<UINTN>(Text); }

using Formatter = int (*)(char *Buffer, size_t Size, const Input &In);

struct Pair {
  const char *Name;
  Formatter Engine;
  Formatter Libc;
};

// The driver's own formats.
const Pair kDriverPairs[] = {
    {"version",
     [](char *B, size_t S, const Input &I) {
       return int(PrintAscii(B, S, "%a Ver. %02d.%02d.%02d", Slot(I.Text), Slot(I.A), Slot(I.B), Slot(I.C)));
     },
     [](char *B, size_t S, const Input &I) { return snprintf(B, S, "%s Ver. %02u.%02u.%02u", I.Text, I.A, I.B, I.C); }},
    {"date",
     [](char *B, size_t S, const Input &I) {
       return int(PrintAscii(B, S, "%02d/%02d/%04d", Slot(I.A), Slot(I.B), Slot(I.C)));
     },
     [](char *B, size_t S, const Input &I) { return snprintf(B, S, "%02u/%02u/%04u", I.A, I.B, I.C); }},
    {"hex4",
     [](char *B, size_t S, const Input &I) { return int(PrintAscii(B, S, "%04x", Slot(I.C))); },
     [](char *B, size_t S, const Input &I) { return snprintf(B, S, "%04X", I.C); }},
};

// A mixed table: every entry runs once per iteration.
const Pair kMixedPairs[] = {
    {"d", [](char *B, size_t S, const Input &I) { return int(PrintAscii(B, S, "%d", Slot(uint64_t(uint32_t(I.Signed))))); },
     [](char *B, size_t S, const Input &I) { return snprintf(B, S, "%d", I.Signed); }},
    {"5d", [](char *B, size_t S, const Input &I) { return int(PrintAscii(B, S, "[%5d]", Slot(I.A))); },
     [](char *B, size_t S, const Input &I) { return snprintf(B, S, "[%5u]", I.A); }},
    {"+05d",
     [](char *B, size_t S, const Input &I) { return int(PrintAscii(B, S, "%+05d", Slot(uint64_t(uint32_t(I.Signed))))); },
     [](char *B, size_t S, const Input &I) { return snprintf(B, S, "%+05d", I.Signed); }},
    {"-8a", [](char *B, size_t S, const Input &I) { return int(PrintAscii(B, S, "%-8a|", Slot(I.Text))); },
     [](char *B, size_t S, const Input &I) { return snprintf(B, S, "%-8s|", I.Text); }},
    {"8a", [](char *B, size_t S, const Input &I) { return int(PrintAscii(B, S, "<%8a>", Slot(I.Text))); },
     [](char *B, size_t S, const Input &I) { return snprintf(B, S, "<%8s>", I.Text); }},
    {"08X", [](char *B, size_t S, const Input &I) { return int(PrintAscii(B, S, "%08X", Slot(I.Wide))); },
     [](char *B, size_t S, const Input &I) { return snprintf(B, S, "%08X", unsigned(I.Wide)); }},
    {"lx", [](char *B, size_t S, const Input &I) { return int(PrintAscii(B, S, "%lx", Slot(I.Wide))); },
     [](char *B, size_t S, const Input &I) { return snprintf(B, S, "%llX", (unsigned long long)I.Wide); }},
    {"lu", [](char *B, size_t S, const Input &I) { return int(PrintAscii(B, S, "%lu", Slot(I.Wide))); },
     [](char *B, size_t S, const Input &I) { return snprintf(B, S, "%llu", (unsigned long long)I.Wide); }},
    {"text", [](char *B, size_t S, const Input &I) {
       return int(PrintAscii(B, S, "Serial %a, board rev %d, %u MB", Slot(I.Text), Slot(I.A), Slot(I.C)));
     },
     [](char *B, size_t S, const Input &I) { return snprintf(B, S, "Serial %s, board rev %u, %u MB", I.Text, I.A, I.C); }},
};

constexpr size_t kBufferSize = 128;

bool Agrees(const Pair &P) {
  for (const Input &In : kInputs) {
    char Ours[kBufferSize], Theirs[kBufferSize];
    int OurLength = P.Engine(Ours, sizeof(Ours), In);
    int TheirLength = P.Libc(Theirs, sizeof(Theirs), In);
    if (OurLength != TheirLength || std::strcmp(Ours, Theirs) != 0) {
      std::fprintf(stderr, "%s: PrintAscii gave \"%s\" (%d), snprintf \"%s\" (%d)\n", P.Name, Ours, OurLength, Theirs,
                   TheirLength);
      return false;
    }
  }
  return true;
}

void RunFormatters(benchmark::State &State, std::vector<Formatter> Formatters) {
  char Buffer[kBufferSize];
  size_t Next = 0;
  for (auto _ : State) {
    const Input &In = kInputs[Next++ % kInputCount];
    for (Formatter F : Formatters) {
      int Length = F(Buffer, sizeof(Buffer), In);
      benchmark::DoNotOptimize(Length);
      benchmark::DoNotOptimize(Buffer);
    }
    benchmark::ClobberMemory();
  }
  State.SetItemsProcessed(State.iterations() * int64_t(Formatters.size()));
}

// The console output as usual, and the ratios once everything has run. A
// case's time is the median over repetitions when there are repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &Runs) override {
    ConsoleReporter::ReportRuns(Runs);
    for (const Run &R : Runs) {
      if (R.error_occurred) continue;
      Timing &T = Times_[R.run_name.function_name];
      if (R.run_type == Run::RT_Aggregate) {
        if (R.aggregate_name == "median") T.Median = R.GetAdjustedRealTime();
      } else {
        T.Sum += R.GetAdjustedRealTime();
        ++T.Count;
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::map<std::string, std::pair<double, double>> Cases;  // case -> (ours, theirs)
    for (const auto &[Name, T] : Times_) {
      size_t Slash = Name.find('/');
      if (Slash == std::string::npos) continue;
      std::string Side = Name.substr(0, Slash), Case = Name.substr(Slash + 1);
      (Side == "PrintAscii" ? Cases[Case].first : Cases[Case].second) = T.Value();
    }
    std::printf("\n%-10s %14s %14s %8s\n", "case", "PrintAscii ns", "snprintf ns", "ratio");
    for (const auto &[Case, Times] : Cases) {
      if (Times.first <= 0 || Times.second <= 0) continue;
      std::printf("%-10s %14.1f %14.1f %8.2f\n", Case.c_str(), Times.first, Times.second, Times.first / Times.second);
    }
  }

 private:
  struct Timing {
    double Sum = 0, Median = -1;
    int Count = 0;
    double Value() const { return Median >= 0 ? Median : (Count ? Sum / Count : 0); }
  };
  std::map<std::string, Timing> Times_;
};

}  // namespace

int main(int argc, char **argv) {
  bool AllAgree = true;
  for (const Pair &P : kDriverPairs) AllAgree = Agrees(P) && AllAgree;
  for (const Pair &P : kMixedPairs) AllAgree = Agrees(P) && AllAgree;
  if (!AllAgree) return 1;

  std::vector<Formatter> MixedOurs, MixedTheirs;
  for (const Pair &P : kMixedPairs) {
    MixedOurs.push_back(P.Engine);
    MixedTheirs.push_back(P.Libc);
  }
  for (const Pair &P : kDriverPairs) {
    benchmark::RegisterBenchmark((std::string("PrintAscii/") + P.Name).c_str(), RunFormatters,
                                 std::vector<Formatter>{P.Engine});
    benchmark::RegisterBenchmark((std::string("snprintf/") + P.Name).c_str(), RunFormatters,
                                 std::vector<Formatter>{P.Libc});
  }
  benchmark::RegisterBenchmark("PrintAscii/mixed", RunFormatters, MixedOurs);
  benchmark::RegisterBenchmark("snprintf/mixed", RunFormatters, MixedTheirs);

  // Defaults first: a flag given later on the command line wins.
  std::vector<char *> Arguments{argv[0]};
  char Repetitions[] = "--benchmark_repetitions=10";
  char Interleaving[] = "--benchmark_enable_random_interleaving=true";
  char AggregatesOnly[] = "--benchmark_report_aggregates_only=true";
  Arguments.insert(Arguments.end(), {Repetitions, Interleaving, AggregatesOnly});
  Arguments.insert(Arguments.end(), argv + 1, argv + argc);
  int Count = int(Arguments.size());
  Arguments.push_back(nullptr);
  benchmark::Initialize(&Count, Arguments.data());
  if (benchmark::ReportUnrecognizedArguments(Count, Arguments.data())) return 1;
  RatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  benchmark::Shutdown();
  return 0;
}

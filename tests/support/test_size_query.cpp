#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>

#include "SupportFixture.h"
#include "support/Pool.h"
#include "support/SizeQuery.h"

namespace {

// One call of a scripted query: the status, the size it reports back and the
// bytes it writes (within the buffer it was given).
struct Step {
  EFI_STATUS Status;
  UINTN Reported;
  std::vector<uint8_t> Bytes = {};
};

// The defaults suit failing cases, which do not reach the checks of block size and counts.
struct Case {
  const char *Name;
  SizeQueryShape Shape;
  std::vector<Step> Steps;
  EFI_STATUS Expected;
  size_t BlockBytes = 0;  // the block's size on success
  UINTN Bytes = 0, Elements = 0;
  bool FailAllocation = false;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of raw
// bytes.
void PrintTo(const Case &C, std::ostream *Out) { *Out << C.Name; }

// The largest UINTN, so adding, rounding up or multiplying can wrap.
constexpr UINTN kHuge = ~static_cast<UINTN>(0);

class SizeQueryTest : public SupportTest, public ::testing::WithParamInterface<Case> {};

TEST_P(SizeQueryTest, OneSetOfEdgeRules) {
  const Case &C = GetParam();
  std::deque<Step> Steps(C.Steps.begin(), C.Steps.end());
  std::vector<UINTN> SizesGiven;
  if (C.FailAllocation) Firmware.FailNthAllocation(1);
  SizedBlock Result;
  Result.Block = reinterpret_cast<VOID *>(0x1);
  const EFI_STATUS Status = QueryIntoPool(C.Shape, &Result, [&](UINTN *Size, VOID *Buffer) -> EFI_STATUS {
    SizesGiven.push_back(*Size);
    if (Steps.empty()) {
      ADD_FAILURE() << "called once too often";
      return EFI_DEVICE_ERROR;
    }
    const Step S = Steps.front();
    Steps.pop_front();
    if (Buffer != nullptr && !S.Bytes.empty())
      std::memcpy(Buffer, S.Bytes.data(), std::min<size_t>(S.Bytes.size(), *Size * C.Shape.UnitBytes));
    *Size = S.Reported;
    return S.Status;
  });
  EXPECT_EQ(Status, C.Expected);
  EXPECT_TRUE(Steps.empty()) << "calls left over";
  ASSERT_FALSE(SizesGiven.empty());
  EXPECT_EQ(SizesGiven[0], 0u) << "the sizing call gets a size of 0";
  if (EFI_ERROR(Status)) {
    EXPECT_EQ(Result.Block, nullptr);
  } else {
    ASSERT_NE(Result.Block, nullptr);
    EXPECT_EQ(Firmware.BlockAt(Result.Block)->Size, C.BlockBytes);
    EXPECT_EQ(Result.Bytes, C.Bytes);
    EXPECT_EQ(Result.Elements, C.Elements);
    // Behind what was written the block is zero; with FilledWhole, behind
    // what the filling call reported.
    const auto *Bytes = static_cast<const uint8_t *>(Result.Block);
    const size_t Written = C.Shape.FilledWhole ? C.Bytes : C.Steps.back().Bytes.size();
    for (size_t Index = Written; Index < C.BlockBytes; ++Index) EXPECT_EQ(Bytes[Index], 0) << Index;
    PoolFreeAndClear(&Result.Block);
  }
  EXPECT_TRUE(Leaks().empty());
}

const SizeQueryShape kBytes = {1, 1, 0};
const SizeQueryShape kText = {1, 2, 1};       // UTF-16 text with a terminator
const SizeQueryShape kEntries = {24, 24, 0};  // a query that counts 24-byte entries
const SizeQueryShape kWholeText = {1, 2, 1, true};

INSTANTIATE_TEST_SUITE_P(
    Rules, SizeQueryTest,
    ::testing::Values(
        Case{"plain two calls", kBytes, {{EFI_BUFFER_TOO_SMALL, 3}, {EFI_SUCCESS, 3, {1, 2, 3}}}, EFI_SUCCESS, 3, 3, 3},
        Case{"sizing error passed on", kBytes, {{EFI_NOT_FOUND, 0}}, EFI_NOT_FOUND},
        Case{"sizing success hands over nothing", kBytes, {{EFI_SUCCESS, 8}}, EFI_NOT_FOUND},
        Case{"sizing warning is out of contract", kBytes, {{EFI_WARN_STALE_DATA, 8}}, EFI_DEVICE_ERROR},
        Case{"too small for nothing", kBytes, {{EFI_BUFFER_TOO_SMALL, 0}}, EFI_BAD_BUFFER_SIZE},
        Case{"partial element completed with zeros", kText, {{EFI_BUFFER_TOO_SMALL, 5}, {EFI_SUCCESS, 5, {'A', 0, 'B', 0, 'C'}}},
             EFI_SUCCESS, 8, 5, 2},
        Case{"size wraps with the terminator", kText, {{EFI_BUFFER_TOO_SMALL, kHuge}}, EFI_BAD_BUFFER_SIZE},
        Case{"size wraps when rounded", kText, {{EFI_BUFFER_TOO_SMALL, kHuge - 2}}, EFI_BAD_BUFFER_SIZE},
        Case{"count wraps when multiplied", kEntries, {{EFI_BUFFER_TOO_SMALL, kHuge / 8}}, EFI_BAD_BUFFER_SIZE},
        Case{"entries counted", kEntries, {{EFI_BUFFER_TOO_SMALL, 2}, {EFI_SUCCESS, 1}}, EFI_SUCCESS, 48, 24, 1},
        Case{"failed allocation", kBytes, {{EFI_BUFFER_TOO_SMALL, 4}}, EFI_OUT_OF_RESOURCES, 0, 0, 0, true},
        Case{"fill error frees the block", kBytes, {{EFI_BUFFER_TOO_SMALL, 4}, {EFI_DEVICE_ERROR, 4}}, EFI_DEVICE_ERROR},
        Case{"grew between the calls", kBytes, {{EFI_BUFFER_TOO_SMALL, 4}, {EFI_BUFFER_TOO_SMALL, 9}}, EFI_BUFFER_TOO_SMALL},
        Case{"filled more than the block", kBytes, {{EFI_BUFFER_TOO_SMALL, 4}, {EFI_SUCCESS, 5, {1, 2, 3, 4}}}, EFI_DEVICE_ERROR},
        // A warning says the answer may not be accurate: it hands over no block.
        Case{"fill warning is a failure", kBytes, {{EFI_BUFFER_TOO_SMALL, 4}, {EFI_WARN_STALE_DATA, 2, {7, 7}}}, EFI_DEVICE_ERROR},
        Case{"shrank between the calls", kText, {{EFI_BUFFER_TOO_SMALL, 8}, {EFI_SUCCESS, 2, {'Z', 0}}}, EFI_SUCCESS, 10, 2, 1},
        Case{"filled whole: partial element and terminator zeroed", kWholeText,
             {{EFI_BUFFER_TOO_SMALL, 5}, {EFI_SUCCESS, 5, {'A', 0, 'B', 0, 'C'}}}, EFI_SUCCESS, 8, 5, 2},
        Case{"filled whole and shrank: zero behind the filled size", kWholeText,
             {{EFI_BUFFER_TOO_SMALL, 8}, {EFI_SUCCESS, 3, {'Z', 0, 'Y'}}}, EFI_SUCCESS, 10, 3, 1}),
    [](const auto &Info) {
      std::string Name = Info.param.Name;
      for (char &C : Name) if (!std::isalnum(static_cast<unsigned char>(C))) C = '_';
      return Name;
    });

}  // namespace

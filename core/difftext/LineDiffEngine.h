#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <vector>

#include "core/common/IProgressSink.h"
#include "core/difftext/DiffTextProgress.h"
#include "core/difftext/LineIndex.h"
#include "core/common/ProgressThrottle.h"

namespace kovra {

enum class DiffSegmentKind : std::int32_t { Equal = 0, Delete = 1, Insert = 2 };

// A run of lines: Equal pairs LeftCount = RightCount lines; Delete has only left lines and
// RightStart is the right line they go missing before; Insert has only right lines and LeftStart
// is the left line they appear before. The segments of a result tile both sides in order.
struct DiffSegment {
  DiffSegmentKind Kind = DiffSegmentKind::Equal;
  std::int32_t LeftStart = 0;
  std::int32_t LeftCount = 0;
  std::int32_t RightStart = 0;
  std::int32_t RightCount = 0;

  bool operator==(const DiffSegment&) const = default;
};

struct LineDiffOptions {
  std::int32_t ExactLines = 10'000;
  std::int32_t MaxAnchors = 500'000;
  std::int32_t TimeoutMs = 10'000;  // <= 0: no time budget
};

struct LineDiffResult {
  std::vector<DiffSegment> Segments;
  bool TimedOut = false;  // ranges visited after the budget ran out became replacement blocks
};

// Turns two line indexes into segments with bounded effort, comparing lines by hash only. Equal
// prefixes and suffixes of every range are trimmed first; a small changed block (at most
// 2 x ExactLines lines and 25,000,000 table cells) gets an exact longest-common-subsequence walk
// (ties delete first); a larger one is split at lines that occur exactly once on each side,
// chained by a longest increasing subsequence, and the pieces are compared recursively. Past 64
// levels of splitting, without anchors, or once the time budget (counted from the start of Diff)
// is spent, a block becomes its left lines deleted followed by its right lines inserted.
//
// Synchronous, on the caller's thread; progress through a throttle of its own to `sink`
// (may be null). Running out of time is not an error: the result still tiles both sides.
// Failures: OperationCanceledError at the next range, table row or walk step.
class LineDiffEngine {
 public:
  static constexpr std::int64_t kMaxExactCells = 25'000'000;
  static constexpr int kMaxDepth = 64;

  static LineDiffResult Diff(const LineIndex& left, const LineIndex& right,
                             const LineDiffOptions& options,
                             IProgressSink<DiffTextProgress>* sink, std::stop_token stop = {});

  // Whether a block of n by m lines goes to the exact walk.
  static bool CanUseExact(std::int64_t n, std::int64_t m, const LineDiffOptions& options);

  struct Anchor {
    std::int32_t LeftIndex = 0;
    std::int32_t RightIndex = 0;
    bool operator==(const Anchor&) const = default;
  };
  // The longest chain of `anchors` (sorted by LeftIndex) whose RightIndex strictly increases.
  static std::vector<Anchor> LongestIncreasingByRight(const std::vector<Anchor>& anchors);

 private:
  class Context;
};

}  // namespace kovra

#include "core/difftext/LineDiffEngine.h"

#include <algorithm>
#include <unordered_map>

#include "core/common/Cancellation.h"

namespace kovra {

// The state of one Diff call: the growing segment list, the counters of the progress line and
// the time budget.
class LineDiffEngine::Context {
 public:
  Context(const LineIndex& left, const LineIndex& right, const LineDiffOptions& options,
          IProgressSink<DiffTextProgress>* sink, std::stop_token stop)
      : left_(left.Lines),
        right_(right.Lines),
        options_(options),
        stop_(std::move(stop)),
        started_(std::chrono::steady_clock::now()),
        sink_(sink) {}

  void DiffRange(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, int depth);
  void ReportProgress(bool force) {
    DiffTextProgress value;
    value.Phase = DiffTextProgressPhase::Diffing;
    value.Ranges = ranges_;
    value.Anchors = anchors_;
    value.TimedOut = timedOut_;
    throttle_.Forward(sink_, value, force);
  }
  LineDiffResult TakeResult() { return LineDiffResult{std::move(segments_), timedOut_}; }

 private:
  bool HashEquals(std::int32_t i, std::int32_t j) const {
    return left_[static_cast<std::size_t>(i)].Hash == right_[static_cast<std::size_t>(j)].Hash;
  }
  bool HasTimedOut();
  void Add(const DiffSegment& segment);
  void AddReplacement(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    if (b > a) Add({DiffSegmentKind::Delete, a, b - a, c, 0});
    if (d > c) Add({DiffSegmentKind::Insert, b, 0, c, d - c});
  }
  void DiffExact(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
  std::vector<Anchor> FindUniqueAnchors(std::int32_t a, std::int32_t b, std::int32_t c,
                                        std::int32_t d) const;

  const std::vector<LineInfo>& left_;
  const std::vector<LineInfo>& right_;
  const LineDiffOptions options_;
  const std::stop_token stop_;
  const std::chrono::steady_clock::time_point started_;
  IProgressSink<DiffTextProgress>* const sink_;
  ProgressThrottle throttle_{kDiffTextReportIntervalMs};
  std::vector<DiffSegment> segments_;
  std::int32_t ranges_ = 0;
  std::int32_t anchors_ = 0;
  bool timedOut_ = false;
};

LineDiffResult LineDiffEngine::Diff(const LineIndex& left, const LineIndex& right,
                                    const LineDiffOptions& options,
                                    IProgressSink<DiffTextProgress>* sink, std::stop_token stop) {
  Context context(left, right, options, sink, std::move(stop));
  context.DiffRange(0, left.Count(), 0, right.Count(), 0);
  context.ReportProgress(true);
  return context.TakeResult();
}

bool LineDiffEngine::CanUseExact(std::int64_t n, std::int64_t m, const LineDiffOptions& options) {
  if (n < 0 || m < 0) return false;
  const std::int64_t exact = std::max<std::int64_t>(options.ExactLines, 1);
  return n + m <= 2 * exact && n * m <= kMaxExactCells;
}

std::vector<LineDiffEngine::Anchor> LineDiffEngine::LongestIncreasingByRight(
    const std::vector<Anchor>& anchors) {
  std::vector<std::size_t> tails;
  std::vector<std::ptrdiff_t> previous(anchors.size(), -1);
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    std::size_t lo = 0;
    std::size_t hi = tails.size();
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      if (anchors[tails[mid]].RightIndex < anchors[i].RightIndex) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo > 0) previous[i] = static_cast<std::ptrdiff_t>(tails[lo - 1]);
    if (lo == tails.size()) {
      tails.push_back(i);
    } else {
      tails[lo] = i;
    }
  }
  std::vector<Anchor> chain;
  if (tails.empty()) return chain;
  for (auto at = static_cast<std::ptrdiff_t>(tails.back()); at >= 0;
       at = previous[static_cast<std::size_t>(at)]) {
    chain.push_back(anchors[static_cast<std::size_t>(at)]);
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

void LineDiffEngine::Context::DiffRange(std::int32_t a, std::int32_t b, std::int32_t c,
                                        std::int32_t d, int depth) {
  ThrowIfCancellationRequested(stop_);
  ++ranges_;
  ReportProgress(false);
  if (HasTimedOut()) {
    AddReplacement(a, b, c, d);
    return;
  }
  if (a == b && c == d) return;

  std::int32_t prefix = 0;
  while (a + prefix < b && c + prefix < d && HashEquals(a + prefix, c + prefix)) ++prefix;
  if (prefix > 0) {
    Add({DiffSegmentKind::Equal, a, prefix, c, prefix});
    a += prefix;
    c += prefix;
  }
  std::int32_t suffix = 0;
  while (a + suffix < b && c + suffix < d && HashEquals(b - 1 - suffix, d - 1 - suffix)) ++suffix;
  const std::int32_t midB = b - suffix;
  const std::int32_t midD = d - suffix;

  if (a < midB && c < midD) {
    if (depth >= kMaxDepth) {
      AddReplacement(a, midB, c, midD);
    } else if (CanUseExact(midB - a, midD - c, options_)) {
      DiffExact(a, midB, c, midD);
    } else {
      const std::vector<Anchor> anchors = FindUniqueAnchors(a, midB, c, midD);
      anchors_ += static_cast<std::int32_t>(anchors.size());
      ReportProgress(false);
      if (anchors.empty()) {
        AddReplacement(a, midB, c, midD);
      } else {
        for (const Anchor& anchor : anchors) {
          DiffRange(a, anchor.LeftIndex, c, anchor.RightIndex, depth + 1);
          Add({DiffSegmentKind::Equal, anchor.LeftIndex, 1, anchor.RightIndex, 1});
          a = anchor.LeftIndex + 1;
          c = anchor.RightIndex + 1;
        }
        DiffRange(a, midB, c, midD, depth + 1);
      }
    }
  } else if (a < midB) {
    Add({DiffSegmentKind::Delete, a, midB - a, c, 0});
  } else if (c < midD) {
    Add({DiffSegmentKind::Insert, a, 0, c, midD - c});
  }
  if (suffix > 0) Add({DiffSegmentKind::Equal, b - suffix, suffix, d - suffix, suffix});
}

bool LineDiffEngine::Context::HasTimedOut() {
  if (timedOut_) return true;
  if (options_.TimeoutMs <= 0) return false;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - started_)
                           .count();
  if (elapsed < options_.TimeoutMs) return false;
  timedOut_ = true;
  ReportProgress(true);
  return true;
}

void LineDiffEngine::Context::Add(const DiffSegment& segment) {
  if (!segments_.empty()) {
    DiffSegment& last = segments_.back();
    bool merge = false;
    if (last.Kind == segment.Kind) {
      switch (segment.Kind) {
        case DiffSegmentKind::Equal:
          merge = last.LeftStart + last.LeftCount == segment.LeftStart &&
                  last.RightStart + last.RightCount == segment.RightStart;
          break;
        case DiffSegmentKind::Delete:
          merge = last.LeftStart + last.LeftCount == segment.LeftStart &&
                  last.RightStart == segment.RightStart;
          break;
        case DiffSegmentKind::Insert:
          merge = last.LeftStart == segment.LeftStart &&
                  last.RightStart + last.RightCount == segment.RightStart;
          break;
      }
    }
    if (merge) {
      last.LeftCount += segment.LeftCount;
      last.RightCount += segment.RightCount;
      return;
    }
  }
  segments_.push_back(segment);
}

void LineDiffEngine::Context::DiffExact(std::int32_t a, std::int32_t b, std::int32_t c,
                                        std::int32_t d) {
  const std::int64_t n = b - a;
  const std::int64_t m = d - c;
  if (n == 0) {
    if (m > 0) Add({DiffSegmentKind::Insert, a, 0, c, static_cast<std::int32_t>(m)});
    return;
  }
  if (m == 0) {
    Add({DiffSegmentKind::Delete, a, static_cast<std::int32_t>(n), c, 0});
    return;
  }
  if (n * m > kMaxExactCells) {
    AddReplacement(a, b, c, d);
    return;
  }
  // table[x][y]: the longest common subsequence of left lines a + x... and right lines c + y...
  const std::size_t width = static_cast<std::size_t>(m) + 1;
  std::vector<std::int32_t> table(static_cast<std::size_t>(n + 1) * width, 0);
  const auto at = [&](std::int64_t x, std::int64_t y) -> std::int32_t& {
    return table[static_cast<std::size_t>(x) * width + static_cast<std::size_t>(y)];
  };
  for (std::int64_t x = n - 1; x >= 0; --x) {
    ThrowIfCancellationRequested(stop_);
    if (HasTimedOut()) {
      AddReplacement(a, b, c, d);
      return;
    }
    for (std::int64_t y = m - 1; y >= 0; --y) {
      at(x, y) = HashEquals(a + static_cast<std::int32_t>(x), c + static_cast<std::int32_t>(y))
                     ? at(x + 1, y + 1) + 1
                     : std::max(at(x + 1, y), at(x, y + 1));
    }
  }
  std::int32_t x = 0;
  std::int32_t y = 0;
  while (x < n && y < m) {
    ThrowIfCancellationRequested(stop_);
    if (HashEquals(a + x, c + y)) {
      Add({DiffSegmentKind::Equal, a + x, 1, c + y, 1});
      ++x;
      ++y;
    } else if (at(x + 1, y) >= at(x, y + 1)) {
      Add({DiffSegmentKind::Delete, a + x, 1, c + y, 0});
      ++x;
    } else {
      Add({DiffSegmentKind::Insert, a + x, 0, c + y, 1});
      ++y;
    }
  }
  if (x < n) Add({DiffSegmentKind::Delete, a + x, static_cast<std::int32_t>(n) - x, c + y, 0});
  if (y < m) Add({DiffSegmentKind::Insert, a + x, 0, c + y, static_cast<std::int32_t>(m) - y});
}

std::vector<LineDiffEngine::Anchor> LineDiffEngine::Context::FindUniqueAnchors(
    std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) const {
  if (options_.MaxAnchors <= 0) return {};
  const auto maxAnchors = static_cast<std::size_t>(options_.MaxAnchors);
  // Per hash: seen once (with where) or more often. Gives up past MaxAnchors distinct hashes.
  struct Occurrence {
    std::int32_t Count = 0;
    std::int32_t Index = 0;
  };
  const auto count = [&](const std::vector<LineInfo>& lines, std::int32_t from, std::int32_t to,
                         std::unordered_map<std::uint64_t, Occurrence>& table,
                         std::vector<std::uint64_t>* order) {
    table.reserve(std::min(maxAnchors, static_cast<std::size_t>(to - from)));
    for (std::int32_t i = from; i < to; ++i) {
      if (table.size() > maxAnchors) return false;
      const std::uint64_t hash = lines[static_cast<std::size_t>(i)].Hash;
      auto [it, inserted] = table.try_emplace(hash, Occurrence{1, i});
      if (inserted) {
        if (order != nullptr) order->push_back(hash);
      } else {
        it->second.Count = 2;
      }
    }
    return true;
  };
  std::unordered_map<std::uint64_t, Occurrence> leftTable;
  std::vector<std::uint64_t> leftOrder;
  if (!count(left_, a, b, leftTable, &leftOrder)) return {};
  std::unordered_map<std::uint64_t, Occurrence> rightTable;
  if (!count(right_, c, d, rightTable, nullptr)) return {};

  std::vector<Anchor> candidates;
  for (const std::uint64_t hash : leftOrder) {
    const Occurrence& l = leftTable[hash];
    if (l.Count != 1) continue;
    const auto r = rightTable.find(hash);
    if (r == rightTable.end() || r->second.Count != 1) continue;
    candidates.push_back({l.Index, r->second.Index});
  }
  if (candidates.empty()) return {};
  std::sort(candidates.begin(), candidates.end(), [](const Anchor& x, const Anchor& y) {
    return x.LeftIndex != y.LeftIndex ? x.LeftIndex < y.LeftIndex : x.RightIndex < y.RightIndex;
  });
  return LongestIncreasingByRight(candidates);
}

}  // namespace kovra

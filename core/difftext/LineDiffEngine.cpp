#include "core/difftext/LineDiffEngine.h"

#include <algorithm>

#include "core/common/Cancellation.h"

namespace kovra {
namespace {

// Where each line hash of a block occurs on either side: open addressing over a power-of-two
// table kept at most two thirds full. It starts with room for the hashes the caller expects and
// doubles when more come: a block whose sides share most lines needs about half the room of one
// whose lines all differ, and the table is larger than the caches, so its size is what a block
// costs.
// How many lines ahead FindUniqueAnchors asks for the table memory it will look at.
constexpr std::int32_t kLookAhead = 16;

class HashOccurrences {
 public:
  static constexpr std::int32_t kNone = -1;
  static constexpr std::int32_t kMany = -2;
  struct Slot {
    std::uint64_t Hash = 0;
    std::int32_t Left = kNone;
    std::int32_t Right = kNone;
  };

  explicit HashOccurrences(std::size_t expectedHashes) { Allocate(SizeFor(expectedHashes)); }

  // The slot of `hash`, claimed for it when it has none yet; valid until the next call.
  Slot& Find(std::uint64_t hash) {
    std::size_t at = Home(hash);
    while (true) {
      Slot& slot = slots_[at];
      if (IsFree(slot)) {
        if (used_ + 1 > limit_) {
          Grow();
          return Find(hash);
        }
        ++used_;
        slot.Hash = hash;
        return slot;
      }
      if (slot.Hash == hash) return slot;
      at = (at + 1) & mask_;
    }
  }
  // Asks the processor for the memory where `hash` is looked for: the table is larger than its
  // caches, and the lines of a block are looked up in an order the hashes scatter.
  void Prefetch(std::uint64_t hash) const { __builtin_prefetch(&slots_[Home(hash)], 1); }
  template <class Visit>
  void ForEach(Visit visit) const {
    for (const Slot& slot : slots_) visit(slot);
  }

 private:
  static std::size_t SizeFor(std::size_t hashes) {
    std::size_t size = 16;
    while (size < hashes + hashes / 2) size *= 2;
    return size;
  }
  // A claimed slot has a line on at least one side: Find claims a slot only to record one.
  static bool IsFree(const Slot& slot) { return slot.Left == kNone && slot.Right == kNone; }
  // Mixed, since the low bits of the hashes of short lines vary little.
  std::size_t Home(std::uint64_t hash) const {
    return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
  }
  void Allocate(std::size_t size) {
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    limit_ = size / 3 * 2;
    used_ = 0;
  }
  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    Allocate(old.size() * 2);
    for (const Slot& slot : old) {
      if (IsFree(slot)) continue;
      std::size_t at = Home(slot.Hash);
      while (!IsFree(slots_[at])) at = (at + 1) & mask_;
      slots_[at] = slot;
      ++used_;
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t limit_ = 0;  // the most slots claimed before the table doubles
  std::size_t used_ = 0;
};

}  // namespace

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
  // Whether this changed range reads the clock (for the budget and the progress line): the first
  // does and then every kClockEvery-th, since most take far less time than a reading.
  bool ClockDue() { return clockChecks_++ % kClockEvery == 0; }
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
  static constexpr std::uint32_t kClockEvery = 16;
  std::uint32_t clockChecks_ = 0;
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
  // Sides that only gained and lost lines keep their common lines in order: the chain is all of
  // them.
  const auto outOfOrder = std::adjacent_find(
      anchors.begin(), anchors.end(),
      [](const Anchor& x, const Anchor& y) { return x.RightIndex >= y.RightIndex; });
  if (outOfOrder == anchors.end()) return anchors;
  std::vector<std::size_t> tails;
  std::vector<std::ptrdiff_t> previous(anchors.size(), -1);
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    // An anchor beyond the end of the longest chain so far extends it without a search.
    const bool extends =
        tails.empty() || anchors[tails.back()].RightIndex < anchors[i].RightIndex;
    std::size_t lo = extends ? tails.size() : 0;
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
  // Most ranges between neighbouring anchors are empty: they need neither the clock nor a report.
  if (a == b && c == d) return;
  const bool clockDue = ClockDue();
  if (clockDue) ReportProgress(false);
  if ((clockDue || timedOut_) && HasTimedOut()) {
    AddReplacement(a, b, c, d);
    return;
  }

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
  // Per hash, on each side: the one line it occurs on, or that it occurs more often. Each side
  // gives up once more than MaxAnchors distinct hashes are counted before one of its lines.
  // A side gives up before it holds more than MaxAnchors + 1 distinct hashes, which bounds the
  // table however long the block is. Room is made for the left side's hashes: the right side's
  // mostly repeat them when the block is a changed version of the same text.
  const auto held = [&](std::int32_t lines) {
    return std::min(static_cast<std::size_t>(lines), maxAnchors + 1);
  };
  HashOccurrences table(held(b - a));
  const auto count = [&](const std::vector<LineInfo>& lines, std::int32_t from, std::int32_t to,
                         std::int32_t HashOccurrences::Slot::*side) {
    std::size_t distinct = 0;
    for (std::int32_t i = from; i < to; ++i) {
      if (distinct > maxAnchors) return false;
      if (i + kLookAhead < to) {
        table.Prefetch(lines[static_cast<std::size_t>(i + kLookAhead)].Hash);
      }
      HashOccurrences::Slot& slot = table.Find(lines[static_cast<std::size_t>(i)].Hash);
      if (slot.*side == HashOccurrences::kNone) {
        ++distinct;
        slot.*side = i;
      } else {
        slot.*side = HashOccurrences::kMany;
      }
    }
    return true;
  };
  if (!count(left_, a, b, &HashOccurrences::Slot::Left)) return {};
  if (!count(right_, c, d, &HashOccurrences::Slot::Right)) return {};

  // Put in left order from one pass over the table; each candidate's left line is unique.
  std::vector<std::int32_t> rightOf(static_cast<std::size_t>(b - a), HashOccurrences::kNone);
  std::size_t found = 0;
  table.ForEach([&](const HashOccurrences::Slot& slot) {
    if (slot.Left >= 0 && slot.Right >= 0) {
      rightOf[static_cast<std::size_t>(slot.Left - a)] = slot.Right;
      ++found;
    }
  });
  std::vector<Anchor> candidates;
  candidates.reserve(found);
  for (std::size_t k = 0; k < rightOf.size() && candidates.size() < found; ++k) {
    if (rightOf[k] >= 0) candidates.push_back({a + static_cast<std::int32_t>(k), rightOf[k]});
  }
  if (candidates.empty()) return {};
  return LongestIncreasingByRight(candidates);
}

}  // namespace kovra

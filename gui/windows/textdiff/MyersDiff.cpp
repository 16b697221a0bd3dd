#include "gui/windows/textdiff/MyersDiff.h"

#include <algorithm>
#include <limits>

#include "core/common/KovraErrors.h"

namespace kovra::gui {

// One comparison: the two sequences, the change marks the search sets, and the two furthest-
// reaching arrays of the middle-snake search, allocated once for the largest box.
class MyersDiff::Search {
 public:
  Search(std::span<const std::uint32_t> left, std::span<const std::uint32_t> right,
         std::stop_token stop, std::int32_t maxCost)
      : a_(left), b_(right), stop_(stop), maxCost_(maxCost),
        deleted_(left.size(), false), inserted_(right.size(), false) {
    const std::size_t span = left.size() + right.size() + 6;
    forward_.resize(span);
    backward_.resize(span);
  }

  void Solve(std::int32_t aLo, std::int32_t aHi, std::int32_t bLo, std::int32_t bHi) {
    while (aLo < aHi && bLo < bHi && a_[aLo] == b_[bLo]) {
      ++aLo;
      ++bLo;
    }
    while (aLo < aHi && bLo < bHi && a_[aHi - 1] == b_[bHi - 1]) {
      --aHi;
      --bHi;
    }
    if (aLo == aHi || bLo == bHi) {
      MarkAll(aLo, aHi, bLo, bHi);
      return;
    }
    Snake snake;
    const std::int64_t size = std::int64_t{aHi - aLo} + (bHi - bLo);
    // A half as large as the whole box would never end; trimming rules it out, this keeps it so.
    if (!FindMiddleSnake(aLo, aHi, bLo, bHi, snake) ||
        std::int64_t{snake.X0 - aLo} + (snake.Y0 - bLo) >= size ||
        std::int64_t{aHi - snake.X1} + (bHi - snake.Y1) >= size) {
      MarkAll(aLo, aHi, bLo, bHi);
      return;
    }
    Solve(aLo, snake.X0, bLo, snake.Y0);
    Solve(snake.X1, aHi, snake.Y1, bHi);
  }

  std::vector<EditRun> Runs() const {
    std::vector<EditRun> runs;
    const auto n = static_cast<std::int32_t>(a_.size());
    const auto m = static_cast<std::int32_t>(b_.size());
    std::int32_t i = 0;
    std::int32_t j = 0;
    const auto add = [&runs](EditKind kind, std::int32_t left, std::int32_t right) {
      if (!runs.empty() && runs.back().Kind == kind) {
        ++runs.back().Count;
      } else {
        runs.push_back({kind, left, right, 1});
      }
    };
    while (i < n || j < m) {
      if (i < n && deleted_[i]) {
        add(EditKind::Delete, i++, j);
      } else if (j < m && inserted_[j]) {
        add(EditKind::Insert, i, j++);
      } else {
        add(EditKind::Equal, i++, j++);
      }
    }
    return runs;
  }

 private:
  struct Snake {
    std::int32_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  };

  static constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::min() / 2;

  void MarkAll(std::int32_t aLo, std::int32_t aHi, std::int32_t bLo, std::int32_t bHi) {
    std::fill(deleted_.begin() + aLo, deleted_.begin() + aHi, true);
    std::fill(inserted_.begin() + bLo, inserted_.begin() + bHi, true);
  }

  // The furthest x reachable on diagonal k with one more edit from the previous step's array v
  // (indexed from `off`), or kNone when neither a move right nor a move down stays inside the
  // n by m box.
  static std::int32_t Step(const std::vector<std::int32_t>& v, std::int32_t off, std::int32_t k,
                           std::int32_t n, std::int32_t m) {
    const std::int32_t down = v[off + k + 1];
    const std::int32_t fromLeft = v[off + k - 1];
    const std::int32_t right = fromLeft == kNone ? kNone : fromLeft + 1;
    std::int32_t x = kNone;
    if (down != kNone && down - k <= m) x = down;
    if (right != kNone && right <= n) x = std::max(x, right);
    return x;
  }

  // Myers' middle snake of the box: forward paths from its top-left corner and reverse paths from
  // its bottom-right corner grow one edit at a time until they overlap on a diagonal; the last
  // snake of the path that closed the overlap lies on an optimal path and splits the box.
  bool FindMiddleSnake(std::int32_t aLo, std::int32_t aHi, std::int32_t bLo, std::int32_t bHi,
                       Snake& out) {
    const std::int32_t n = aHi - aLo;
    const std::int32_t m = bHi - bLo;
    const std::int32_t delta = n - m;
    const bool odd = (delta & 1) != 0;
    const std::int32_t maxD = (n + m + 1) / 2;
    const std::int32_t off = maxD + 2;
    std::fill(forward_.begin(), forward_.begin() + 2 * off + 1, kNone);
    std::fill(backward_.begin(), backward_.begin() + 2 * off + 1, kNone);
    forward_[off + 1] = 0;
    backward_[off + 1] = 0;
    for (std::int32_t d = 0; d <= maxD; ++d) {
      if (d > maxCost_) return false;
      if (stop_.stop_requested()) throw OperationCanceledError();
      for (std::int32_t k = -d; k <= d; k += 2) {
        std::int32_t x = Step(forward_, off, k, n, m);
        if (x == kNone) {
          forward_[off + k] = kNone;
          continue;
        }
        std::int32_t y = x - k;
        const std::int32_t xs = x;
        const std::int32_t ys = y;
        while (x < n && y < m && a_[aLo + x] == b_[bLo + y]) {
          ++x;
          ++y;
        }
        forward_[off + k] = x;
        const std::int32_t kr = delta - k;
        if (odd && kr >= -(d - 1) && kr <= d - 1 && backward_[off + kr] != kNone &&
            x >= n - backward_[off + kr]) {
          out = {aLo + xs, bLo + ys, aLo + x, bLo + y};
          return true;
        }
      }
      for (std::int32_t kr = -d; kr <= d; kr += 2) {
        std::int32_t xr = Step(backward_, off, kr, n, m);
        if (xr == kNone) {
          backward_[off + kr] = kNone;
          continue;
        }
        std::int32_t yr = xr - kr;
        const std::int32_t xrs = xr;
        const std::int32_t yrs = yr;
        while (xr < n && yr < m && a_[aHi - 1 - xr] == b_[bHi - 1 - yr]) {
          ++xr;
          ++yr;
        }
        backward_[off + kr] = xr;
        const std::int32_t k = delta - kr;
        if (!odd && k >= -d && k <= d && forward_[off + k] != kNone &&
            forward_[off + k] >= n - xr) {
          out = {aHi - xr, bHi - yr, aHi - xrs, bHi - yrs};
          return true;
        }
      }
    }
    return false;
  }

  std::span<const std::uint32_t> a_;
  std::span<const std::uint32_t> b_;
  std::stop_token stop_;
  std::int32_t maxCost_;
  std::vector<bool> deleted_;
  std::vector<bool> inserted_;
  std::vector<std::int32_t> forward_;
  std::vector<std::int32_t> backward_;
};

std::vector<EditRun> MyersDiff::Compute(std::span<const std::uint32_t> left,
                                        std::span<const std::uint32_t> right,
                                        std::stop_token stop, std::int32_t maxCost) {
  constexpr std::size_t kLimit = std::numeric_limits<std::int32_t>::max() / 4;
  if (left.size() > kLimit || right.size() > kLimit) {
    throw ArgumentOutOfRangeError("A line comparison takes at most " + std::to_string(kLimit) +
                                      " lines per side.",
                                  "left");
  }
  Search search(left, right, stop, maxCost);
  search.Solve(0, static_cast<std::int32_t>(left.size()), 0,
               static_cast<std::int32_t>(right.size()));
  return search.Runs();
}

}  // namespace kovra::gui

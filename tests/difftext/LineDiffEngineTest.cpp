#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "DiffTextTestFiles.h"
#include "core/common/KovraErrors.h"
#include "core/difftext/LineDiffEngine.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using test::DiffTextTestFiles;
using K = DiffSegmentKind;

DiffSegment Eq(std::int32_t l, std::int32_t n, std::int32_t r) { return {K::Equal, l, n, r, n}; }
DiffSegment Del(std::int32_t l, std::int32_t n, std::int32_t r) { return {K::Delete, l, n, r, 0}; }
DiffSegment Ins(std::int32_t l, std::int32_t r, std::int32_t n) { return {K::Insert, l, 0, r, n}; }

std::string Show(const std::vector<DiffSegment>& segments) {
  std::string text;
  for (const auto& s : segments) {
    const char* kind = s.Kind == K::Equal ? "Eq" : s.Kind == K::Delete ? "Del" : "Ins";
    text += std::string(kind) + "(" + std::to_string(s.LeftStart) + "," +
            std::to_string(s.LeftCount) + "," + std::to_string(s.RightStart) + "," +
            std::to_string(s.RightCount) + ") ";
  }
  return text;
}

// The result tiles both sides in order, and every Equal segment pairs equal lines.
void ExpectConsistent(const std::string& left, const std::string& right,
                      const std::vector<DiffSegment>& segments, const std::string& label) {
  std::int32_t l = 0;
  std::int32_t r = 0;
  for (const auto& s : segments) {
    ASSERT_EQ(s.LeftStart, l) << label << Show(segments);
    ASSERT_EQ(s.RightStart, r) << label << Show(segments);
    switch (s.Kind) {
      case K::Equal:
        ASSERT_GE(s.LeftCount, 1) << label;
        ASSERT_EQ(s.LeftCount, s.RightCount) << label;
        EXPECT_EQ(left.substr(l, s.LeftCount), right.substr(r, s.RightCount)) << label;
        break;
      case K::Delete:
        ASSERT_GE(s.LeftCount, 1) << label;
        ASSERT_EQ(s.RightCount, 0) << label;
        break;
      case K::Insert:
        ASSERT_GE(s.RightCount, 1) << label;
        ASSERT_EQ(s.LeftCount, 0) << label;
        break;
    }
    l += s.LeftCount;
    r += s.RightCount;
  }
  EXPECT_EQ(l, static_cast<std::int32_t>(left.size())) << label;
  EXPECT_EQ(r, static_cast<std::int32_t>(right.size())) << label;
}

std::int32_t LcsLength(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::int32_t>> t(a.size() + 1, std::vector<std::int32_t>(b.size() + 1));
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      t[i][j] = a[i] == b[j] ? t[i + 1][j + 1] + 1 : std::max(t[i + 1][j], t[i][j + 1]);
    }
  }
  return t[0][0];
}

std::int32_t EqualLines(const std::vector<DiffSegment>& segments) {
  std::int32_t total = 0;
  for (const auto& s : segments) total += s.Kind == K::Equal ? s.LeftCount : 0;
  return total;
}

class LineDiffEngineTest : public ::testing::Test {
 protected:
  LineDiffResult Diff(const std::string& left, const std::string& right,
                      LineDiffOptions options = {}) {
    return LineDiffEngine::Diff(files_.Index("l", DiffTextTestFiles::LinesOf(left)),
                                files_.Index("r", DiffTextTestFiles::LinesOf(right)), options,
                                nullptr);
  }
  DiffTextTestFiles files_;
};

TEST_F(LineDiffEngineTest, SegmentsOfSmallEdits) {
  struct Case {
    std::string left;
    std::string right;
    std::vector<DiffSegment> expected;
  };
  const std::vector<Case> cases = {
      {"", "", {}},
      {"", "ABC", {Ins(0, 0, 3)}},
      {"ABC", "", {Del(0, 3, 0)}},
      {"ABCDE", "ABCDE", {Eq(0, 5, 0)}},
      {"ABC", "AXC", {Eq(0, 1, 0), Del(1, 1, 1), Ins(2, 1, 1), Eq(2, 1, 2)}},
      // Ties delete first.
      {"AB", "BA", {Del(0, 1, 0), Eq(1, 1, 0), Ins(2, 1, 1)}},
      // Consecutive single-line deletions merge; a deletion and an insertion never do.
      {"AXYZB", "AB", {Eq(0, 1, 0), Del(1, 3, 1), Eq(4, 1, 1)}},
      {"AB", "AXYZB", {Eq(0, 1, 0), Ins(1, 1, 3), Eq(1, 1, 4)}},
      {"ABCD", "WXYZ", {Del(0, 4, 0), Ins(4, 0, 4)}},
  };
  for (const auto& c : cases) {
    const auto result = Diff(c.left, c.right);
    EXPECT_EQ(result.Segments, c.expected)
        << c.left << " / " << c.right << ": " << Show(result.Segments);
    EXPECT_FALSE(result.TimedOut);
  }
}

TEST_F(LineDiffEngineTest, CrLfAndLfLinesAreEqual) {
  const auto result = LineDiffEngine::Diff(files_.Index("l", "one\r\ntwo\r\nthree"),
                                           files_.Index("r", "one\ntwo\nthree\n"), {}, nullptr);
  EXPECT_EQ(result.Segments, (std::vector<DiffSegment>{Eq(0, 3, 0)}));
}

TEST_F(LineDiffEngineTest, ExactComparisonIsChosenBySizeAndCellCount) {
  const LineDiffOptions defaults;
  EXPECT_TRUE(LineDiffEngine::CanUseExact(5000, 5000, defaults));
  EXPECT_FALSE(LineDiffEngine::CanUseExact(5000, 6000, defaults));   // 30,000,000 cells
  EXPECT_FALSE(LineDiffEngine::CanUseExact(10001, 10000, defaults));  // more than 20,000 lines
  EXPECT_FALSE(LineDiffEngine::CanUseExact(-1, 3, defaults));
  LineDiffOptions zero;
  zero.ExactLines = 0;
  EXPECT_TRUE(LineDiffEngine::CanUseExact(1, 1, zero));
  EXPECT_FALSE(LineDiffEngine::CanUseExact(2, 1, zero));
}

TEST_F(LineDiffEngineTest, AnchorsSplitLargeBlocksAndCrossingAnchorsKeepTheLongestChain) {
  using A = LineDiffEngine::Anchor;
  // Left order 0 < 1 < 2 < 3, right positions 5, 1, 2, 0: the chain 1, 2 is the longest.
  EXPECT_EQ(LineDiffEngine::LongestIncreasingByRight({A{0, 5}, A{1, 1}, A{2, 2}, A{3, 0}}),
            (std::vector<A>{A{1, 1}, A{2, 2}}));
  EXPECT_EQ(LineDiffEngine::LongestIncreasingByRight({}), std::vector<A>{});

  // With ExactLines 1 every block of more than two lines goes through anchors: the unique lines
  // B and D anchor the comparison, and the blocks between them are replaced.
  LineDiffOptions anchored;
  anchored.ExactLines = 1;
  const auto result = Diff("xBxxDx", "yByyDy", anchored);
  EXPECT_EQ(result.Segments,
            (std::vector<DiffSegment>{Del(0, 1, 0), Ins(1, 0, 1), Eq(1, 1, 1), Del(2, 2, 2),
                                      Ins(4, 2, 2), Eq(4, 1, 4), Del(5, 1, 5), Ins(6, 5, 1)}))
      << Show(result.Segments);

  // Without anchors a large changed block is one replacement.
  LineDiffOptions noAnchors;
  noAnchors.ExactLines = 1;
  noAnchors.MaxAnchors = 0;
  EXPECT_EQ(Diff("ABCD", "WXYZ", noAnchors).Segments,
            (std::vector<DiffSegment>{Del(0, 4, 0), Ins(4, 0, 4)}));
  EXPECT_EQ(Diff("xBxxDx", "yByyDy", noAnchors).Segments,
            (std::vector<DiffSegment>{Del(0, 6, 0), Ins(6, 0, 6)}));
}

TEST_F(LineDiffEngineTest, LongestChainOfRandomAnchorsMatchesAnExhaustiveCount) {
  using A = LineDiffEngine::Anchor;
  std::mt19937 random(271828);
  // In order already, in order but for a few that step back, and scattered.
  for (const int backSteps : {0, 3, 40, 1000}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<A> anchors;
      const auto count = static_cast<std::int32_t>(random() % 200);
      std::int32_t right = 0;
      for (std::int32_t left = 0; left < count; ++left) {
        right += 1 + static_cast<std::int32_t>(random() % 3);
        const bool back = backSteps > 0 && static_cast<int>(random() % 1000) < backSteps;
        anchors.push_back({left * 2, back ? static_cast<std::int32_t>(random() % 400) : right});
      }
      // The longest strictly increasing run by RightIndex, counted over every pair.
      std::vector<std::int32_t> longest(anchors.size(), 1);
      std::int32_t best = 0;
      for (std::size_t i = 0; i < anchors.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
          if (anchors[j].RightIndex < anchors[i].RightIndex) {
            longest[i] = std::max(longest[i], longest[j] + 1);
          }
        }
        best = std::max(best, longest[i]);
      }
      const std::vector<A> chain = LineDiffEngine::LongestIncreasingByRight(anchors);
      const std::string label = "back steps " + std::to_string(backSteps) + " round " +
                                std::to_string(round);
      EXPECT_EQ(static_cast<std::int32_t>(chain.size()), best) << label;
      auto from = anchors.begin();
      for (std::size_t k = 0; k < chain.size(); ++k) {
        from = std::find(from, anchors.end(), chain[k]);
        ASSERT_NE(from, anchors.end()) << label << ": the chain holds an anchor out of order";
        if (k > 0) {
          EXPECT_LT(chain[k - 1].RightIndex, chain[k].RightIndex) << label;
        }
      }
    }
  }
}

TEST_F(LineDiffEngineTest, AnchorsAreFoundWhenTheRightSideHasFarMoreDistinctLinesThanTheLeft) {
  // 40 left lines spread in order among 3,000 distinct right lines: the table of line hashes is
  // made for the left side and has to grow many times over while the right side is counted.
  std::string left;
  std::string right;
  std::vector<std::int32_t> rightOfLeft;
  for (std::int32_t j = 0, i = 0; j < 3000; ++j) {
    if (j % 75 == 30) {
      left += "kept " + std::to_string(i) + "\n";
      right += "kept " + std::to_string(i) + "\n";
      rightOfLeft.push_back(j);
      ++i;
    } else {
      right += "added " + std::to_string(j) + "\n";
    }
  }
  LineDiffOptions anchored;
  anchored.ExactLines = 1;
  const auto result = LineDiffEngine::Diff(files_.Index("l", left), files_.Index("r", right),
                                           anchored, nullptr);
  std::vector<std::int32_t> paired(rightOfLeft.size(), -1);
  std::int32_t l = 0;
  std::int32_t r = 0;
  for (const auto& s : result.Segments) {
    ASSERT_EQ(s.LeftStart, l) << Show(result.Segments);
    ASSERT_EQ(s.RightStart, r) << Show(result.Segments);
    if (s.Kind == K::Equal) {
      for (std::int32_t k = 0; k < s.LeftCount; ++k) paired[s.LeftStart + k] = s.RightStart + k;
    }
    l += s.LeftCount;
    r += s.RightCount;
  }
  EXPECT_EQ(l, 40);
  EXPECT_EQ(r, 3000);
  EXPECT_EQ(paired, rightOfLeft);
}

TEST_F(LineDiffEngineTest, RandomInputsTileBothSidesAndExactBlocksAreMinimal) {
  std::mt19937 random(12345);
  const auto text = [&](std::size_t length, char alphabet) {
    std::string s;
    for (std::size_t i = 0; i < length; ++i) {
      s.push_back(static_cast<char>('A' + random() % static_cast<unsigned>(alphabet)));
    }
    return s;
  };
  LineDiffOptions anchored;
  anchored.ExactLines = 2;
  LineDiffOptions fewAnchors;
  fewAnchors.ExactLines = 3;
  fewAnchors.MaxAnchors = 4;
  for (int round = 0; round < 100; ++round) {
    const std::string left = text(random() % 40, static_cast<char>(2 + round % 20));
    std::string right = left;
    // A few edits keep the sides related, as real revisions are.
    for (int e = 0; e < 1 + round % 5; ++e) {
      const std::size_t at = right.empty() ? 0 : random() % right.size();
      if (random() % 2 == 0 && !right.empty()) {
        right.erase(at, 1 + random() % 3);
      } else {
        right.insert(at, text(1 + random() % 4, 26));
      }
    }
    const std::string label = left + " / " + right + ": ";
    const LineIndex l = files_.Index("l", DiffTextTestFiles::LinesOf(left));
    const LineIndex r = files_.Index("r", DiffTextTestFiles::LinesOf(right));
    const auto exact = LineDiffEngine::Diff(l, r, {}, nullptr);
    ExpectConsistent(left, right, exact.Segments, label + "exact ");
    EXPECT_EQ(EqualLines(exact.Segments), LcsLength(left, right)) << label;
    ExpectConsistent(left, right, LineDiffEngine::Diff(l, r, anchored, nullptr).Segments,
                     label + "anchored ");
    ExpectConsistent(left, right, LineDiffEngine::Diff(l, r, fewAnchors, nullptr).Segments,
                     label + "few anchors ");
  }
}

TEST_F(LineDiffEngineTest, RunningOutOfTimeGivesReplacementBlocksThatStillTile) {
  // Two large sides without unique lines after a common prefix: the exact table takes far longer
  // than the budget of 1 ms, which is checked before every row.
  std::string left;
  std::string right;
  for (int i = 0; i < 3000; ++i) {
    left += static_cast<char>('A' + i % 7);
    right += static_cast<char>('A' + i % 5);
  }
  const LineIndex leftIndex = files_.Index("l", DiffTextTestFiles::LinesOf(left));
  const LineIndex rightIndex = files_.Index("r", DiffTextTestFiles::LinesOf(right));
  LineDiffOptions options;
  options.TimeoutMs = 1;
  test::RecordingSink<DiffTextProgress> sink;
  const auto result = LineDiffEngine::Diff(leftIndex, rightIndex, options, &sink);
  EXPECT_TRUE(result.TimedOut);
  EXPECT_TRUE(sink.values.back().TimedOut);
  ExpectConsistent(left, right, result.Segments, "timed out ");
  // The common prefix "ABCDE" was trimmed before the budget ran out (unless the very first range
  // already came too late); the rest is replaced whole.
  const std::vector<DiffSegment> trimmed{Eq(0, 5, 0), Del(5, 2995, 5), Ins(3000, 5, 2995)};
  const std::vector<DiffSegment> untrimmed{Del(0, 3000, 0), Ins(3000, 0, 3000)};
  EXPECT_TRUE(result.Segments == trimmed || result.Segments == untrimmed)
      << Show(result.Segments);

  // Without a budget the same comparison is exact.
  options.TimeoutMs = 0;
  const auto full = LineDiffEngine::Diff(leftIndex, rightIndex, options, nullptr);
  EXPECT_FALSE(full.TimedOut);
  EXPECT_EQ(EqualLines(full.Segments), LcsLength(left, right));
}

TEST_F(LineDiffEngineTest, CancellationStopsTheComparison) {
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(LineDiffEngine::Diff(files_.Index("l", "a\n"), files_.Index("r", "b\n"), {},
                                    nullptr, stop.get_token()),
               OperationCanceledError);
}

}  // namespace
}  // namespace kovra

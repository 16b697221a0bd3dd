#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/common/KovraErrors.h"
#include "gui/windows/textdiff/MyersDiff.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

std::vector<std::uint32_t> Symbols(const std::string& text) {
  return {text.begin(), text.end()};
}

struct Counts {
  std::int64_t Deleted = 0;
  std::int64_t Inserted = 0;
};

// Checks that the runs tile both sides in order and that equal runs pair equal symbols; returns
// how many elements were deleted and inserted.
Counts CheckScript(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                   const std::vector<EditRun>& runs) {
  Counts counts;
  std::int32_t i = 0;
  std::int32_t j = 0;
  for (const auto& run : runs) {
    EXPECT_GT(run.Count, 0);
    EXPECT_EQ(run.LeftStart, i);
    EXPECT_EQ(run.RightStart, j);
    for (std::int32_t n = 0; n < run.Count; ++n) {
      if (run.Kind == EditKind::Equal) {
        EXPECT_EQ(a.at(i), b.at(j));
        ++i;
        ++j;
      } else if (run.Kind == EditKind::Delete) {
        ++i;
        ++counts.Deleted;
      } else {
        ++j;
        ++counts.Inserted;
      }
    }
  }
  EXPECT_EQ(i, static_cast<std::int32_t>(a.size()));
  EXPECT_EQ(j, static_cast<std::int32_t>(b.size()));
  return counts;
}

// The length of the longest common subsequence by the plain table, the oracle of minimality.
std::int64_t LcsLength(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  std::vector<std::int64_t> row(b.size() + 1, 0);
  for (std::size_t x = 1; x <= a.size(); ++x) {
    std::int64_t diagonal = 0;
    for (std::size_t y = 1; y <= b.size(); ++y) {
      const std::int64_t above = row[y];
      row[y] = a[x - 1] == b[y - 1] ? diagonal + 1 : std::max(row[y], row[y - 1]);
      diagonal = above;
    }
  }
  return row[b.size()];
}

TEST(MyersDiff, ScriptsForHandPickedCasesAreMinimalAndOrdered) {
  struct Case {
    std::string Left;
    std::string Right;
    std::vector<EditRun> Expected;
  };
  const std::vector<Case> cases = {
      {"", "", {}},
      {"abc", "abc", {{EditKind::Equal, 0, 0, 3}}},
      {"", "ab", {{EditKind::Insert, 0, 0, 2}}},
      {"ab", "", {{EditKind::Delete, 0, 0, 2}}},
      {"abc", "axc", {{EditKind::Equal, 0, 0, 1}, {EditKind::Delete, 1, 1, 1},
                      {EditKind::Insert, 2, 1, 1}, {EditKind::Equal, 2, 2, 1}}},
      {"abc", "abxc", {{EditKind::Equal, 0, 0, 2}, {EditKind::Insert, 2, 2, 1},
                       {EditKind::Equal, 2, 3, 1}}},
      {"xabc", "abc", {{EditKind::Delete, 0, 0, 1}, {EditKind::Equal, 1, 0, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Left + " -> " + c.Right);
    const auto a = Symbols(c.Left);
    const auto b = Symbols(c.Right);
    const auto runs = MyersDiff::Compute(a, b);
    EXPECT_EQ(runs, c.Expected);
  }
  // The classic example of the algorithm's paper: distance 5.
  const auto a = Symbols("abcabba");
  const auto b = Symbols("cbabac");
  const auto counts = CheckScript(a, b, MyersDiff::Compute(a, b));
  EXPECT_EQ(counts.Deleted + counts.Inserted, 5);
}

TEST(MyersDiff, RandomScriptsMatchTheLongestCommonSubsequence) {
  std::mt19937 random(20261217);
  for (int round = 0; round < 400; ++round) {
    const auto make = [&random] {
      std::vector<std::uint32_t> s(random() % 40);
      const std::uint32_t alphabet = 1 + random() % 5;
      for (auto& v : s) v = random() % alphabet;
      return s;
    };
    const auto a = make();
    const auto b = make();
    const auto counts = CheckScript(a, b, MyersDiff::Compute(a, b));
    const auto lcs = LcsLength(a, b);
    ASSERT_EQ(counts.Deleted, static_cast<std::int64_t>(a.size()) - lcs) << "round " << round;
    ASSERT_EQ(counts.Inserted, static_cast<std::int64_t>(b.size()) - lcs) << "round " << round;
  }
}

// An independent implementation: GNU diff's minimal mode on files of generated lines must find
// the same numbers of removed and added lines.
TEST(MyersDiff, CountsAgreeWithDiffMinimalOnGeneratedFiles) {
  test::TempDir dir;
  std::mt19937 random(34);
  for (int round = 0; round < 60; ++round) {
    const auto make = [&random] {
      std::vector<std::uint32_t> lines(random() % 300);
      const std::uint32_t alphabet = 2 + random() % 30;
      for (auto& v : lines) v = random() % alphabet;
      // Runs of copied blocks, as real edits leave them.
      if (lines.size() > 20 && random() % 2 == 0) {
        std::copy_n(lines.begin(), 10, lines.end() - 10);
      }
      return lines;
    };
    const auto a = make();
    auto b = make();
    if (round % 3 == 0) {  // mostly equal files with scattered edits
      b = a;
      for (std::size_t n = 0; n < b.size() / 10 + 1 && !b.empty(); ++n) b[random() % b.size()] = 99;
      if (!b.empty()) b.erase(b.begin() + random() % b.size());
    }
    const auto write = [&dir](const std::string& name, const std::vector<std::uint32_t>& lines) {
      std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
      for (const auto v : lines) out << "line " << v << "\n";
    };
    write("a.txt", a);
    write("b.txt", b);
    const auto result =
        test::RunProcess({"/usr/bin/diff", "--minimal", (dir / "a.txt").string(), (dir / "b.txt").string()});
    ASSERT_TRUE(result.exitCode == 0 || result.exitCode == 1) << result.err;
    Counts expected;
    std::size_t start = 0;
    while (start < result.out.size()) {
      const auto end = result.out.find('\n', start);
      const auto line = result.out.substr(start, end - start);
      if (line.starts_with("< ")) ++expected.Deleted;
      if (line.starts_with("> ")) ++expected.Inserted;
      if (end == std::string::npos) break;
      start = end + 1;
    }
    const auto counts = CheckScript(a, b, MyersDiff::Compute(a, b));
    ASSERT_EQ(counts.Deleted, expected.Deleted) << "round " << round;
    ASSERT_EQ(counts.Inserted, expected.Inserted) << "round " << round;
  }
}

TEST(MyersDiff, ABoxBeyondTheCostLimitBecomesOneReplacement) {
  const auto a = Symbols("xabcdefgy");
  const auto b = Symbols("xhijklmny");
  const auto runs = MyersDiff::Compute(a, b, {}, 2);
  const std::vector<EditRun> expected = {{EditKind::Equal, 0, 0, 1},
                                         {EditKind::Delete, 1, 1, 7},
                                         {EditKind::Insert, 8, 1, 7},
                                         {EditKind::Equal, 8, 8, 1}};
  EXPECT_EQ(runs, expected);
  // Within the limit the same inputs keep their minimal script.
  const auto minimal = MyersDiff::Compute(Symbols("abcxdef"), Symbols("abcydef"), {}, 2);
  EXPECT_EQ(minimal.size(), 4u);
}

TEST(MyersDiff, ARequestedStopEndsTheSearch) {
  std::stop_source source;
  source.request_stop();
  EXPECT_THROW(MyersDiff::Compute(Symbols("abc"), Symbols("xyz"), source.get_token()),
               OperationCanceledError);
}

}  // namespace
}  // namespace kovra::gui

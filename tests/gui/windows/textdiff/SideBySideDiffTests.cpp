#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/windows/textdiff/SideBySideDiff.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using K = LineChangeKind;

// A row as "<old kind><old text>|<new kind><new text>", kinds as one letter: U D I F M.
std::vector<std::string> Describe(const SideBySideModel& model) {
  const auto letter = [](K kind) { return std::string(1, "UDIFM"[static_cast<int>(kind)]); };
  const auto text = [](std::u16string_view t) { return std::string(t.begin(), t.end()); };
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < model.Old.size(); ++i) {
    rows.push_back(letter(model.Old[i].Kind) + text(model.Old[i].Text) + "|" +
                   letter(model.New[i].Kind) + text(model.New[i].Text));
  }
  return rows;
}

TEST(SideBySideDiff, RowsPairChangesAndPadWithFillers) {
  struct Case {
    const char16_t* Old;
    const char16_t* New;
    std::vector<std::string> Rows;
  };
  const std::vector<Case> cases = {
      {u"a\nb\n", u"a\nb\n", {"Ua|Ua", "Ub|Ub", "U|U"}},
      {u"", u"x\ny\nz", {"F|Ix", "F|Iy", "F|Iz"}},
      {u"a", u"a\n", {"Ua|Ua", "F|I"}},
      {u"  a\t\nb", u"a\nb  ", {"U  a\t|Ua", "Ub|Ub  "}},
      {u"Name", u"name", {"MName|Mname"}},
      {u"a\nb\nc\nd", u"a\nX\nd", {"Ua|Ua", "Mb|MX", "Dc|F", "Ud|Ud"}},
      {u"a\nd", u"a\nX\nY\nd", {"Ua|Ua", "F|IX", "F|IY", "Ud|Ud"}},
      {u"a\r\nb\rc\nd", u"a\nb\nc\nd", {"Ua|Ua", "Ub|Ub", "Uc|Uc", "Ud|Ud"}},
      {u"a\n\nb", u"a\r\rb", {"Ua|Ua", "U|U", "Ub|Ub"}},
  };
  for (std::size_t n = 0; n < cases.size(); ++n) {
    SCOPED_TRACE(fmt::format("case {}", n));
    const auto model = SideBySideDiff::Build(cases[n].Old, cases[n].New, true);
    EXPECT_EQ(Describe(model), cases[n].Rows);
    ASSERT_EQ(model.Old.size(), model.New.size());
  }
}

TEST(SideBySideDiff, PositionsNumberEachSideAndFillersHaveNone) {
  const auto model = SideBySideDiff::Build(u"a\nb\nc", u"a\nc\nd", true);
  ASSERT_EQ(Describe(model), (std::vector<std::string>{"Ua|Ua", "Db|F", "Uc|Uc", "F|Id"}));
  EXPECT_EQ(model.Old[1].Position, 1);
  EXPECT_EQ(model.New[1].Position, std::nullopt);
  EXPECT_EQ(model.New[3].Position, 2);
  EXPECT_EQ(model.Old[3].Position, std::nullopt);
}

TEST(SideBySideDiff, WhitespaceCountsWhenNotIgnored) {
  const auto model = SideBySideDiff::Build(u"a \nb", u"a\nb", false);
  EXPECT_EQ(Describe(model), (std::vector<std::string>{"Ma |Ma", "Ub|Ub"}));
}

TEST(SideBySideDiff, SplitLinesAndTrimFollowTheLineBreakAndSpaceRules) {
  EXPECT_TRUE(SideBySideDiff::SplitLines(u"").empty());
  EXPECT_EQ(SideBySideDiff::SplitLines(u"\r\n").size(), 2u);
  EXPECT_EQ(SideBySideDiff::SplitLines(u"\n\r").size(), 3u);
  EXPECT_EQ(SideBySideDiff::Trim(u"\u00A0\u3000 x y\t\u2003"), u"x y");
  EXPECT_EQ(SideBySideDiff::Trim(u"   "), u"");
}

TEST(SideBySideDiff, ModifiedLinesSplitIntoWordPieces) {
  const auto [left, right] = SideBySideDiff::SplitWords(u"int count = 1;", u"long count = 2;");
  const auto describe = [](const std::vector<WordPiece>& pieces) {
    std::string out;
    for (const auto& piece : pieces) {
      const std::string text(piece.Text.begin(), piece.Text.end());
      out += piece.Kind == K::Unchanged ? text : fmt::format("[{}]", text);
    }
    return out;
  };
  EXPECT_EQ(describe(left), "[int] count = [1];");
  EXPECT_EQ(describe(right), "[long] count = [2];");
  EXPECT_EQ(left[0].Kind, K::Deleted);
  EXPECT_EQ(right[0].Kind, K::Inserted);
}

}  // namespace
}  // namespace kovra::gui

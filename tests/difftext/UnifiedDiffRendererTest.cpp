#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DiffTextTestFiles.h"
#include "core/common/KovraErrors.h"
#include "core/difftext/LineDiffEngine.h"
#include "core/difftext/UnifiedDiffRenderer.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using test::DiffTextTestFiles;

std::string Numbered(int from, int count, const std::string& prefix = "line") {
  std::string text;
  for (int i = from; i < from + count; ++i) text += prefix + std::to_string(i) + "\n";
  return text;
}

// Lines 0..n-1, with the lines of `changed` replaced.
std::string Edited(int n, const std::vector<int>& changed) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    const bool edit = std::find(changed.begin(), changed.end(), i) != changed.end();
    text += (edit ? "changed" : "line") + std::to_string(i) + "\n";
  }
  return text;
}

std::vector<std::string> Headers(const std::string& text) {
  std::vector<std::string> headers;
  std::size_t at = 0;
  while ((at = text.find("@@ ", at)) != std::string::npos) {
    headers.push_back(text.substr(at, text.find('\n', at) - at));
    at = text.find('\n', at);
  }
  return headers;
}

class UnifiedDiffRendererTest : public ::testing::Test {
 protected:
  UnifiedDiffRenderResult Render(const std::string& left, const std::string& right,
                                 UnifiedDiffOptions options = {},
                                 IProgressSink<DiffTextProgress>* sink = nullptr) {
    const LineIndex l = files_.Index("left", left);
    const LineIndex r = files_.Index("right", right);
    const auto diff = LineDiffEngine::Diff(l, r, {}, nullptr);
    return UnifiedDiffRenderer::Render(l, r, diff.Segments, options, sink);
  }
  DiffTextTestFiles files_;
};

TEST_F(UnifiedDiffRendererTest, HunkHeadersAndContext) {
  struct Case {
    const char* name;
    std::string left;
    std::string right;
    std::int32_t context;
    std::vector<std::string> headers;
  };
  const std::vector<Case> cases = {
      {"one change in the middle of 100 lines", Edited(100, {}), Edited(100, {50}), 3,
       {"@@ -48,7 +48,7 @@"}},
      {"insertion into an empty file", "", "a\nb\n", 3, {"@@ -0,0 +1,2 @@"}},
      {"deletion of all lines", Numbered(0, 5), "", 3, {"@@ -1,5 +0,0 @@"}},
      {"changes 6 lines apart share a hunk", Edited(30, {}), Edited(30, {10, 17}), 3,
       {"@@ -8,14 +8,14 @@"}},
      {"changes 7 lines apart make two hunks", Edited(30, {}), Edited(30, {10, 18}), 3,
       {"@@ -8,7 +8,7 @@", "@@ -16,7 +16,7 @@"}},
      {"context 0", Edited(30, {}), Edited(30, {10, 12}), 0,
       {"@@ -11,1 +11,1 @@", "@@ -13,1 +13,1 @@"}},
      {"a final run of 5 lines joins whole", Edited(10, {}), Edited(10, {4}), 3,
       {"@@ -2,9 +2,9 @@"}},
      {"insertion at the start", "b\nc\n", "a\nb\nc\n", 3, {"@@ -1,2 +1,3 @@"}},
  };
  for (const auto& c : cases) {
    UnifiedDiffOptions options;
    options.ContextLines = c.context;
    const auto result = Render(c.left, c.right, options);
    EXPECT_EQ(Headers(result.Text), c.headers) << c.name << "\n" << result.Text;
    EXPECT_FALSE(result.OutputTruncated) << c.name;
  }
}

TEST_F(UnifiedDiffRendererTest, TheWholeTextOfOneHunk) {
  UnifiedDiffOptions options;
  options.ContextLines = 1;
  options.LeftLabel = "left:@1/a.txt";
  options.RightLabel = "right:./a.txt";
  // CRLF against LF is no difference; the text shown for context is the left file's.
  const auto result = Render("one\r\ntwo\r\nthree\r\nfour\r\n", "one\ntwo\n3\nfour", options);
  EXPECT_EQ(result.Text,
            "--- left:@1/a.txt\n"
            "+++ right:./a.txt\n"
            "@@ -2,3 +2,3 @@\n"
            " two\n"
            "-three\n"
            "+3\n"
            " four\n");
}

TEST_F(UnifiedDiffRendererTest, HunkAndLineLimitsCutTheOutputWithATrailer) {
  const std::string left = Edited(100, {});
  const std::string right = Edited(100, {10, 50, 90});

  UnifiedDiffOptions oneHunk;
  oneHunk.MaxHunks = 1;
  test::RecordingSink<DiffTextProgress> sink;
  const auto hunks = Render(left, right, oneHunk, &sink);
  EXPECT_EQ(Headers(hunks.Text), std::vector<std::string>{"@@ -8,7 +8,7 @@"});
  EXPECT_TRUE(hunks.Text.ends_with(
      "\n... output truncated: max hunks reached (1). Use --max-hunks 0 to print all.\n"));
  EXPECT_TRUE(hunks.MaxHunksReached);
  EXPECT_TRUE(hunks.OutputTruncated);
  EXPECT_FALSE(hunks.MaxOutputLinesReached);
  // The counter is raised before the limit is tested.
  EXPECT_EQ(sink.values.back().Hunks, 2);
  EXPECT_TRUE(sink.values.back().OutputTruncated);

  UnifiedDiffOptions oneLine;
  oneLine.MaxOutputLines = 1;
  const auto line = Render(left, right, oneLine);
  EXPECT_EQ(line.Text,
            "--- left\n... output truncated: max output lines reached (1). Use "
            "--max-output-lines 0 to print all.\n");
  EXPECT_TRUE(line.MaxOutputLinesReached);
  EXPECT_FALSE(line.MaxHunksReached);

  // Cut in the middle of a hunk: exactly the limit's lines, then the trailer.
  UnifiedDiffOptions fiveLines;
  fiveLines.MaxOutputLines = 5;
  const auto five = Render(left, right, fiveLines);
  EXPECT_EQ(five.Text,
            "--- left\n+++ right\n@@ -8,7 +8,7 @@\n line7\n line8\n"
            "... output truncated: max output lines reached (5). Use --max-output-lines 0 to "
            "print all.\n");

  UnifiedDiffOptions unlimited;
  unlimited.MaxHunks = 0;
  unlimited.MaxOutputLines = 0;
  const auto all = Render(left, right, unlimited);
  EXPECT_EQ(Headers(all.Text).size(), 3u);
  EXPECT_FALSE(all.OutputTruncated);
  EXPECT_EQ(all.Text.find("truncated"), std::string::npos);
}

TEST_F(UnifiedDiffRendererTest, InvalidUtf8IsReplacedAndAShortenedFileGivesShortTexts) {
  const LineIndex l = files_.Index("left", "keep\nold \xFF\n");
  const LineIndex r = files_.Index("right", "keep\nnew\n");
  const auto diff = LineDiffEngine::Diff(l, r, {}, nullptr);
  EXPECT_NE(UnifiedDiffRenderer::Render(l, r, diff.Segments, {}, nullptr).Text.find(
                "-old \xEF\xBF\xBD\n"),
            std::string::npos);

  files_.Write("right", "ke");  // the file shrank after it was indexed
  const auto shrunk = UnifiedDiffRenderer::Render(l, r, diff.Segments, {}, nullptr).Text;
  EXPECT_NE(shrunk.find("\n+\n"), std::string::npos) << shrunk;

  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(UnifiedDiffRenderer::Render(l, r, diff.Segments, {}, nullptr, stop.get_token()),
               OperationCanceledError);
}

// Line texts are read back through a window of the file much smaller than these files: hunks
// far apart, a line longer than the window and a line cut by the file's new end all come out
// as the file holds them.
TEST_F(UnifiedDiffRendererTest, LinesFarApartOrLongerThanOneReadComeWhole) {
  const std::string longA(600 * 1024, 'a');
  const std::string longB(600 * 1024, 'b');
  const std::string left = Edited(30'000, {}) + longA + "\n" + Numbered(30'000, 30'000);
  const std::string right =
      Edited(30'000, {5}) + longB + "\n" + Numbered(30'000, 29'999) + "changed59999\n";
  const auto text = Render(left, right).Text;
  EXPECT_EQ(Headers(text), (std::vector<std::string>{"@@ -3,7 +3,7 @@", "@@ -29998,7 +29998,7 @@",
                                                     "@@ -59998,4 +59998,4 @@"}));
  EXPECT_NE(text.find("\n line4\n-line5\n+changed5\n line6\n"), std::string::npos);
  EXPECT_NE(text.find("\n line29999\n-" + longA + "\n+" + longB + "\n line30000\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n line59998\n-line59999\n+changed59999\n"), std::string::npos);

  const LineIndex l = files_.Index("left", left);
  const LineIndex r = files_.Index("right", right);
  const auto diff = LineDiffEngine::Diff(l, r, {}, nullptr);
  // The right file now ends 1,000 bytes into its long line.
  files_.Write("right", Edited(30'000, {5}) + longB.substr(0, 1000));
  const auto cut = UnifiedDiffRenderer::Render(l, r, diff.Segments, {}, nullptr).Text;
  EXPECT_NE(cut.find("\n-" + longA + "\n+" + longB.substr(0, 1000) + "\n line30000\n"),
            std::string::npos);
  EXPECT_NE(cut.find("\n-line59999\n+\n"), std::string::npos);
}

}  // namespace
}  // namespace kovra

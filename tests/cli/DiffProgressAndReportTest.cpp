/*
 * Feeds progress reports and a final result to a hub that draws through a line writer in
 * redirected mode, and compares the text gathered in a captured file after the main steps. A
 * second test runs a table of byte strings through the JSON quoting and compares the whole
 * literals.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/DiffJsonReport.h"
#include "cli/DiffProgressHub.h"
#include "cli/ProgressLineWriter.h"
#include "support/CapturedFile.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using test::CapturedFile;

TEST(DiffProgressHubTest, SkipsTheInitialZeroLineAndEndsWithTheResult) {
  CapturedFile out;
  ProgressLineWriter writer(out.Get(), true);
  DiffProgressHub hub(writer, false, true, "@0", ".");
  DiffProgress start;
  start.Phase = DiffProgressPhase::LoadingRight;
  hub.Report(start);
  EXPECT_EQ(out.Text(), "");
  hub.ReportWorking(false, 1234, 2048);
  EXPECT_EQ(out.Text(), "Working: 1,234 entries 2.0 KiB | Diff: loading-right 0 entries\n");
  hub.FinishWorking(false);
  DiffResult result;
  result.RightOnly = 1;
  // The compared count is the sum of the result's parts: 1 right-only plus 12287 unchanged gives
  // 12,288.
  result.Unchanged = 12287;
  hub.RenderFinalFromResult(result);
  EXPECT_EQ(out.Text(),
            "Working: 1,234 entries 2.0 KiB | Diff: loading-right 0 entries\n"
            "Working: 0 entries 0 B | Diff: loading-right 0 entries\n"
            "Working: 0 entries 0 B | Diff: compared 12,288 R1 L0 C0 U12,287\n");

  // With these arguments the line opens with the snapshot pair instead of the working counts.
  DiffProgressHub snapshots(writer, false, false, "@1", "@0");
  DiffProgress finalizing;
  finalizing.Phase = DiffProgressPhase::Finalizing;
  finalizing.ComparedLeft = 5;
  snapshots.Report(finalizing);
  EXPECT_EQ(snapshots.BuildLine(), "Snapshots: @1 <-> @0 | Diff: finalizing compared 5 R0 L0 C0 U0");
}

TEST(DiffJsonReportTest, EscapesToPureAscii) {
  // Input is read as UTF-8: the four bytes of U+1F600 become the surrogate pair D83D DE00, and the
  // byte FF, which UTF-8 does not allow, becomes U+FFFD.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain/path.txt", "\"plain/path.txt\""},
      {"a\"b<c>d", "\"a\\u0022b\\u003Cc\\u003Ed\""},
      {"&'+`\x7F", "\"\\u0026\\u0027\\u002B\\u0060\\u007F\""},
      {"\n\r\t\b\f\\", "\"\\n\\r\\t\\b\\f\\\\\""},
      {std::string("\x01", 1), "\"\\u0001\""},
      {"caf\xC3\xA9", "\"caf\\u00E9\""},
      {"\xF0\x9F\x98\x80", "\"\\uD83D\\uDE00\""},
      {"bad\xFF", "\"bad\\uFFFD\""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(DiffJsonReport::Quote(input), expected);
}

}  // namespace
}  // namespace kovra

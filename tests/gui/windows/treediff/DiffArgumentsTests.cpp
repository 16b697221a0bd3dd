/*
 * Checks how the inputs of a tree diff become a kovra command line, and the helpers that normalise
 * prefixes, shorten paths and format sizes. A table of cases starts from one valid set of inputs,
 * changes what the case is about and compares the arguments or the refusal message. Cases with two
 * problems fix the order in which the inputs are examined. Paths are treated as exact text, with
 * the slash as separator and the backslash as an ordinary name character outside the check for
 * parent steps.
 */
#include "gui/windows/treediff/DiffArguments.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <functional>

#include "gui/windows/treediff/DiffPathText.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

constexpr const char* kId = "20260101T000000000Z_0190a000-0000-7000-8000-000000000001";
constexpr const char* kOther = "20260102T000000000Z_0190a000-0000-7000-8000-000000000002";

// A complete, valid comparison of a snapshot with the working folder. Cases change only what they
// are about, so a refusal comes from that change.
DiffArgumentInputs Defaults() {
  return DiffArgumentInputs{.WorkspaceRoot = "/w",
                            .LeftSpace = "main",
                            .LeftSnapshotId = kId,
                            .RightIsWorkspace = true,
                            .RightSpace = {},
                            .RightSnapshotId = {},
                            .LimitText = "200",
                            .PrefixText = {},
                            .NoList = true};
}

TEST(DiffArgumentsTest, BuildsTheCommandOrNamesTheFirstProblem) {
  struct Case {
    const char* name;
    std::function<void(DiffArgumentInputs&)> change;
    QStringList arguments;  // empty: refused
    // Cases that succeed leave this out and expect "OK."; refusals give their own text.
    QString message = "OK.";
  };
  // The expected commands are put together from these two parts, with the positional arguments
  // ahead of the options.
  const QStringList workspace{"diff", "main", kId, "."};
  const QStringList tail{"--no-list", "--limit", "200"};
  // Equal space names are given once, before the ids; different ones need --l-space and --r-space,
  // and "main" and "Main" count as different. The limit may be -1, 0 or positive, and a blank one
  // drops the option. When several inputs are wrong, the limit is reported before the prefix and
  // the prefix before the right side.
  const std::vector<Case> cases = {
      {"defaults", [](auto&) {}, workspace + tail},
      {"same space", [](auto& in) { in.RightIsWorkspace = false; in.RightSpace = "main"; in.RightSnapshotId = kOther; },
       QStringList{"diff", "main", kId, kOther} + tail},
      {"other space",
       [](auto& in) { in.RightIsWorkspace = false; in.RightSpace = "dev"; in.RightSnapshotId = kOther; },
       QStringList{"diff", kId, kOther, "--l-space", "main", "--r-space", "dev"} + tail},
      {"spaces differ in case only",
       [](auto& in) { in.RightIsWorkspace = false; in.RightSpace = "Main"; in.RightSnapshotId = kOther; },
       QStringList{"diff", kId, kOther, "--l-space", "main", "--r-space", "Main"} + tail},
      {"selector stays a selector", [](auto& in) { in.LeftSnapshotId = "@0"; },
       QStringList{"diff", "main", "@0", "."} + tail},
      {"unlimited", [](auto& in) { in.LimitText = " -1 "; }, workspace + QStringList{"--no-list", "--limit", "-1"}},
      {"zero limit", [](auto& in) { in.LimitText = "0"; }, workspace + QStringList{"--no-list", "--limit", "0"}},
      {"signed limit", [](auto& in) { in.LimitText = "+5"; }, workspace + QStringList{"--no-list", "--limit", "5"}},
      {"no limit", [](auto& in) { in.LimitText = "  "; }, workspace + QStringList{"--no-list"}},
      {"with list", [](auto& in) { in.NoList = false; }, workspace + QStringList{"--limit", "200"}},
      {"dot slash prefix", [](auto& in) { in.PrefixText = " ./src/ "; }, workspace + tail + QStringList{"--prefix", "src/"}},
      {"rooted prefix", [](auto& in) { in.PrefixText = "/abs/x"; }, workspace + tail + QStringList{"--prefix", "abs/x"}},
      {"dot prefix", [](auto& in) { in.PrefixText = "."; }, workspace + tail},
      {"backslash is a name character", [](auto& in) { in.PrefixText = "a\\b"; },
       workspace + tail + QStringList{"--prefix", "a\\b"}},
      {"no workspace", [](auto& in) { in.WorkspaceRoot = " "; }, {}, "Workspace root is not set."},
      {"no left space", [](auto& in) { in.LeftSpace = ""; }, {}, "Left snapshot space is not set."},
      {"no left snapshot", [](auto& in) { in.LeftSnapshotId = " "; }, {}, "Left snapshot is not set."},
      {"letters", [](auto& in) { in.LimitText = "abc"; }, {}, "Invalid limit."},
      {"fraction", [](auto& in) { in.LimitText = "1.5"; }, {}, "Invalid limit."},
      {"beyond 32 bits", [](auto& in) { in.LimitText = "99999999999"; }, {}, "Invalid limit."},
      {"two signs", [](auto& in) { in.LimitText = "--1"; }, {}, "Invalid limit."},
      {"negative other than unlimited", [](auto& in) { in.LimitText = "-5"; }, {}, "Invalid limit."},
      {"parent step", [](auto& in) { in.PrefixText = "a/../b"; }, {}, "Prefix must not contain '..'."},
      {"backslash parent step", [](auto& in) { in.PrefixText = "..\\x"; }, {}, "Prefix must not contain '..'."},
      {"limit before prefix", [](auto& in) { in.PrefixText = ".."; in.LimitText = "x"; }, {}, "Invalid limit."},
      {"no right space", [](auto& in) { in.RightIsWorkspace = false; in.RightSnapshotId = kOther; }, {}, "Select right space."},
      {"no right snapshot", [](auto& in) { in.RightIsWorkspace = false; in.RightSpace = "dev"; }, {}, "Select right snapshot."},
      {"prefix before right side", [](auto& in) { in.RightIsWorkspace = false; in.PrefixText = "../x"; }, {},
       "Prefix must not contain '..'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so no change carries over to the next one.
    DiffArgumentInputs inputs = Defaults();
    c.change(inputs);
    const DiffArgumentsBuilt built = DiffArguments::TryBuild(inputs, false);
    // An empty expected list stands for a refusal, so a refused build must also return no
    // arguments.
    EXPECT_EQ(built.Ok, !c.arguments.isEmpty());
    EXPECT_EQ(built.Arguments, c.arguments);
    EXPECT_EQ(built.Message, c.message);
  }
}

TEST(DiffArgumentsTest, TheRunAddsJsonRightAfterThePositionalArguments) {
  DiffArgumentInputs inputs = Defaults();
  inputs.RightIsWorkspace = false;
  inputs.RightSpace = "dev";
  inputs.RightSnapshotId = kOther;
  inputs.PrefixText = "docs";
  // The space options still come before --json, and the list, limit and prefix options follow it.
  EXPECT_EQ(DiffArguments::TryBuild(inputs, true).Arguments,
            (QStringList{"diff", kId, kOther, "--l-space", "main", "--r-space", "dev", "--json",
                         "--no-list", "--limit", "200", "--prefix", "docs"}));
  // Asking for JSON does not skip the checks: an invalid limit is refused here as well.
  inputs.LimitText = "x";
  EXPECT_FALSE(DiffArguments::TryBuild(inputs, true).Ok);
}

TEST(DiffPathTextTest, ShowsAndPrefillsPathsByteExact) {
  EXPECT_EQ(DiffPathText::GetDisplayFileName("src/deep/a.txt"), "a.txt");
  EXPECT_EQ(DiffPathText::GetDisplayFileName("a.txt"), "a.txt");
  EXPECT_EQ(DiffPathText::GetDisplayFileName("dir\\x"), "dir\\x");
  EXPECT_EQ(DiffPathText::NormalizePrefixForCli("./"), "");
  // All leading slashes go, but the trailing one stays.
  EXPECT_EQ(DiffPathText::NormalizePrefixForCli("//a/"), "a/");
  // Only a whole segment of two dots counts, not dots inside a name; repeated slashes around it,
  // as in the next check, do not hide it.
  EXPECT_FALSE(DiffPathText::ContainsDotDotSegment("a..b/c"));
  EXPECT_TRUE(DiffPathText::ContainsDotDotSegment("a//..//"));
}

TEST(DiffPathTextTest, FormatsSizesWithTheLargestFittingUnit) {
  // The expected texts are built with the default locale, so separators match on a machine that
  // writes 1,5 instead of 1.5.
  const QLocale locale;
  // The unit is chosen from the byte count before rounding: 1048575 is below 1 MB, so it stays in
  // KB and 1023.999 rounds to 1024. Whole results carry no decimals, 1536 / 1024 gives 1.5, and a
  // negative count is printed without a unit.
  const struct {
    qint64 bytes;
    QString text;
  } cases[] = {
      {-5, "-5"},
      {0, "0 B"},
      {1023, locale.toString(1023) + " B"},
      {1024, "1 KB"},
      {1536, locale.toString(1.5, 'f', 1) + " KB"},
      {1048576, "1 MB"},
      {1073741824LL * 3 / 2, locale.toString(1.5, 'f', 1) + " GB"},
      {1099511627776LL * 2, "2 TB"},
      {1048575, "1024 KB"},
  };
  for (const auto& c : cases) EXPECT_EQ(DiffPathText::FormatBytes(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace kovra::gui

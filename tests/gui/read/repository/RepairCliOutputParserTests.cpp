/*
 * Feeds made-up command output to the repair parser and checks the previews, estimates and loose
 * values it returns. Each report may hold several lines, and the parser goes through the standard
 * output reports in order, passing over the system and error kinds. Fields whose label is absent,
 * or has no value after it, keep their defaults.
 */
#include "gui/run/actions/RepairCliOutputParser.h"

#include <gtest/gtest.h>

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

// The time stays null, as no expectation here depends on it.
CommandOutput Out(const char* text, CommandOutputKind kind = CommandOutputKind::StdOut) {
  return {QDateTime(), kind, QString::fromUtf8(text)};
}

TEST(RepairCliOutputParserTest, ReadsTheDryRunCountsFromEveryStandardOutputLine) {
  // The input mixes "\r\n" ends, blanks around values and a blank before a colon. The 9 on
  // standard error must not replace the 0 read from standard output.
  const RepairDryRunPreview safe = RepairCliOutputParser::ParseDryRun(
      {Out("[run:x] start: kovra repair", CommandOutputKind::System),
       Out("RepairSet: 7\r\nSnapshot:  S1 \r\nSpace: dev"),
       Out("Missing/corrupted normal chunks: 3\r\nRecoverable from repair data : 3\r\nUnrecoverable: 0"),
       Out("Space: main"), Out("Unrecoverable: 9", CommandOutputKind::StdErr)});
  EXPECT_EQ(safe.RepairSetId, "7");
  EXPECT_EQ(safe.SnapshotId, "S1");
  EXPECT_EQ(safe.Space, "main") << "a later line wins";
  EXPECT_EQ(safe.MissingOrCorruptedChunks, 3);
  EXPECT_EQ(safe.RecoverableChunks, 3);
  EXPECT_TRUE(safe.CanRepairSafely());
  EXPECT_TRUE(safe.HasIssues());

  const auto unsafe = RepairCliOutputParser::ParseDryRun(
      {Out("Missing/corrupted normal chunks: 5\nRecoverable from repair data: 4\nUnrecoverable: 1")});
  // One of five chunks cannot be recovered, so the repair is not safe. The next case, with no
  // damaged chunks, is not repairable either, because there is nothing to repair.
  EXPECT_FALSE(unsafe.CanRepairSafely());
  const auto clean = RepairCliOutputParser::ParseDryRun({Out("Missing/corrupted normal chunks: 0")});
  EXPECT_FALSE(clean.CanRepairSafely());
  EXPECT_FALSE(clean.HasIssues());
}

TEST(RepairCliOutputParserTest, CountsBelowAListLongerThanTheRunnerTailAreStillRead) {
  // The actions hand the parser every report of the run; the counts come after the chunk list.
  std::vector<CommandOutput> output{Out("RunId: r-1"), Out("Unrecoverable:")};
  for (int i = 0; i < 5000; ++i) output.push_back(Out("  CHUNK"));
  // Indentation, the blank before the colon and the thousands comma are accepted: "1,024" becomes
  // 1024.
  output.push_back(Out("Missing/corrupted normal chunks: 5001\n  repaired : 1,024"));
  const RepairRunPreview run = RepairCliOutputParser::ParseRun(output);
  EXPECT_EQ(run.RunId, "r-1");
  EXPECT_EQ(run.MissingOrCorruptedChunks, 5001);
  EXPECT_EQ(run.RepairedChunks, 1024);
  // The bare "Unrecoverable:" heading has no number and leaves the count at 0.
  EXPECT_EQ(run.UnrecoverableChunks, 0);
}

TEST(RepairCliOutputParserTest, ReadsTheEstimateAndKeepsDashesForAnUncleanSource) {
  const auto clean = RepairCliOutputParser::ParseEstimate(
      {Out("REPAIR  ESTIMATE for  S9 \nspace: main\nchunks: 12\nsize: 3.0 KB\nmissing chunks: 0\n"
           "corrupted chunks: 0\nEstimated:\nsource logical bytes: 3.1 KB\nsource CAS physical "
           "bytes: 2.0 KB\nrepair shard bytes: 1.0 KB\npadding bytes: 10 B\nsegment padding bytes: "
           "0 B\neffective overhead: 50.0%")});
  EXPECT_EQ(clean.SnapshotId, "S9");
  EXPECT_EQ(clean.SourceChunks, 12);
  // "source logical bytes" (3.1 KB) wins over "size" (3.0 KB); the next case has just "size" and
  // falls back to it.
  EXPECT_EQ(clean.SourceLogicalSizeText, "3.1 KB");
  EXPECT_EQ(clean.EffectiveOverheadText, "50.0%");
  EXPECT_TRUE(clean.SourceIsClean);

  const auto unclean = RepairCliOutputParser::ParseEstimate(
      {Out("Repair estimate for\nsize: 3.0 KB\nmissing chunks: 2\ncorrupted chunks: 1")});
  EXPECT_EQ(unclean.SnapshotId, "");
  EXPECT_EQ(unclean.SourceLogicalSizeText, "3.0 KB");
  // A size that was not printed shows as a dash, not as zero.
  EXPECT_EQ(unclean.RepairShardBytesText, QStringLiteral("\u2014"));
  EXPECT_FALSE(unclean.SourceIsClean);

  const auto none = RepairCliOutputParser::ParseEstimate({Out("x", CommandOutputKind::StdErr)});
  EXPECT_EQ(none.RawOutput, "(no stdout)");
}

TEST(RepairCliOutputParserTest, ReadsLabelsAndLooseNumbers) {
  struct Case {
    const char* line;
    const char* label;
    bool found;
    const char* value;
  };
  const Case labels[] = {
      {"Unrecoverable: 3", "Unrecoverable", true, "3"},
      {"UNRECOVERABLE :  3 ", "Unrecoverable", true, "3"},
      {"Unrecoverable:", "Unrecoverable", false, ""},
      {"Unrecoverable chunks: 3", "Unrecoverable", false, ""},
      {"Unrecoverable", "Unrecoverable", false, ""},
  };
  for (const Case& c : labels) {
    // A fresh value for each case shows that a failed read leaves it empty.
    QString value;
    EXPECT_EQ(RepairCliOutputParser::TryReadPlainValue(c.line, c.label, value), c.found) << c.line;
    EXPECT_EQ(value, QString::fromUtf8(c.value)) << c.line;
  }
  // Separators inside a number are dropped and text after a blank is ignored, but "1-2" gives 0,
  // not 1 or 12.
  const std::pair<const char*, std::int64_t> numbers[] = {
      {"1,234", 1234}, {"1_000 chunks", 1000}, {"12 (of 13)", 12}, {"-5", -5},
      {"1-2", 0},      {"n/a", 0},             {" 7 ", 7},
  };
  for (const auto& [text, number] : numbers) {
    EXPECT_EQ(RepairCliOutputParser::ParseLongLoose(text), number) << text;
  }
}

TEST(RepairCliOutputParserTest, FormatsTheTailWithinItsLineAndCharacterBudget) {
  EXPECT_EQ(RepairCliOutputParser::FormatTail({}, 10, 100), "(no output)");
  const std::vector<CommandOutput> tail{Out("aaaaaaaaaa"), Out("bbbbbbbbbb"), Out("cccccccccc")};
  // A line limit of 0 still shows one line, the last.
  EXPECT_EQ(RepairCliOutputParser::FormatTail(tail, 0, 100), "cccccccccc");
  // Two lines and their break take 21 characters; the third would make 32, above 25. Whole lines
  // are kept from the start, and the marker comes on top of the budget.
  EXPECT_EQ(RepairCliOutputParser::FormatTail(tail, 10, 25), "aaaaaaaaaa\nbbbbbbbbbb\n...(truncated)");
}

}  // namespace
}  // namespace kovra::gui

/*
 * Checks how a diff run's captured output is turned into text for the user. One static function
 * condenses stdout, stderr and the exit code into a single line, and another lays the same inputs
 * out as a full transcript. Neither keeps anything between calls, so their cases can stand in any
 * order. StderrFooterLines does keep state: it joins chunks of stderr into lines, so its Take
 * calls build on each other and Rest reports what is still unfinished.
 */
#include "gui/windows/treediff/DiffRunReport.h"

#include <gtest/gtest.h>

#include <QLocale>

#include "gui/windows/treediff/StderrFooterLines.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

TEST(DiffRunReportTest, AFailureIsSummedUpByItsFirstErrorLine) {
  // Every line here counts as progress, so the search for an error passes over it. When stderr
  // holds nothing else, the message comes from stdout, and when both are blank it falls back to
  // the exit code.
  const QString progress = "Snapshots: @1 <-> @0 | Diff: loading-left\nWorking: 12 entries 4 KB | Diff: working\n"
                           "progress: 50%\nDiff: finalizing compared\n";
  const struct {
    const char* name;
    QString out;
    QString err;
    int code;
    QString message;
  } cases[] = {
      {"not a workspace", "", "Error: This directory is not a Kovra workspace.\n       Please run 'kovra init' first.\n",
       4, "Error: This directory is not a Kovra workspace."},
      {"progress lines first", "", progress + "  \nError: Snapshot not found.\n", 1, "Error: Snapshot not found."},
      {"only progress on stderr", "Error: from stdout\n", progress, 1, "Error: from stdout"},
      {"no output", "", "", 2, "Diff failed. (ExitCode=2)"},
      {"no exit code", "", " \n", -1, "Diff failed. (ExitCode=-1)"},
      {"long line", "", QString(300, u'x') + "\nsecond", 1, QString(220, u'x') + "…"},
      {"carriage returns", "", "\r\rError: a\r", 1, "Error: a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DiffRunReport::BuildShortMessage(c.out, c.err, c.code), c.message);
  }
}

TEST(DiffRunReportTest, ASuccessIsSummedUpByItsCountsOrItsFirstLine) {
  const QLocale locale;
  // The summary form needs all four counts as numbers. If one is missing or unreadable, the first
  // ordinary line is used instead; LeftOnly and RightOnly lines are passed over like headings,
  // hence "Changed: 0".
  const QString counts = "LeftOnly : 0\nRightOnly: 0\nChanged: 0\nUnchanged: 12\n";
  const struct {
    const char* name;
    QString out;
    QString message;
  } cases[] = {
      {"no changes", counts, "No changes."},
      {"grouped counts", "Removed: 1,234\nAdded: 2\nModified: 3\nUnchanged: 4\n",
       "LeftOnly " + locale.toString(1234) + ", RightOnly 2, Changed 3."},
      {"later line wins", counts + "changed: 7\n", "LeftOnly 0, RightOnly 0, Changed 7."},
      {"without unchanged", "Diff\nSpace: main\nLeft: @1\nLeftOnly: 1\nRightOnly: 0\nChanged: 0\n", "Changed: 0"},
      {"not a number", "LeftOnly: x\nRightOnly: 0\nChanged: 0\nUnchanged: 1\n", "Changed: 0"},
      {"only headings", "diff\nspace: main\nleft: a\nright: .\nprefix: (none)\nsummary:\n", "Diff completed."},
      {"empty", "", "Diff completed."},
      {"long line", QString(300, u'y'), QString(220, u'y') + "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DiffRunReport::BuildShortMessage(c.out, "Snapshots: a <-> b | Diff: compared\n", 0), c.message);
  }
}

TEST(DiffRunReportTest, DetailsKeepAllOfAFailureAndNoProgressOfASuccess) {
  const QString err = "Working: 3 entries 1 KB | Diff: working\nSnapshots: a <-> b | Diff: compared\n"
                      "Diff: finalizing compared\nwarning: skipped x\n  indented note  \n\n";
  // Exit code 0 drops the progress lines and trailing blanks but keeps leading indentation. A
  // section with nothing left in it loses its heading too.
  EXPECT_EQ(DiffRunReport::BuildDetails("diff main @0 .", 0, "{\n}\n\n", err),
            "Command:\nkovra diff main @0 .\n\nExitCode: 0\n\nstdout:\n{\n}\n\n"
            "stderr (non-progress):\nwarning: skipped x\n  indented note\n");
  EXPECT_EQ(DiffRunReport::BuildDetails("diff main @0 .", 4, "", "Error: one\nsecond\n"),
            "Command:\nkovra diff main @0 .\n\nExitCode: 4\n\nstderr:\nError: one\nsecond\n");
  EXPECT_EQ(DiffRunReport::BuildDetails("diff", 0, " ", "Diff: compared\n"), "Command:\nkovra diff\n\nExitCode: 0\n\n");
}

TEST(StderrFooterLinesTest, ShowsFinishedLinesAndEveryEightiethCharacterOfAnUnfinishedOne) {
  StderrFooterLines footer;
  EXPECT_EQ(footer.Take("Snapshots: a <-> b | Diff: load"), std::vector<QString>{});
  EXPECT_EQ(footer.Take("ing-left\r\n\n  \r"), std::vector<QString>{"Snapshots: a <-> b | Diff: loading-left"});
  const QString longLine(170, u'z');
  // 100 characters pass the mark at 80 once, and 70 more bring the line to 170, past 160. Each
  // time the line is shown from its start.
  EXPECT_EQ(footer.Take(longLine.left(100)), std::vector<QString>{longLine.left(80)});
  EXPECT_EQ(footer.Take(longLine.mid(100)), std::vector<QString>{longLine.left(160)});
  EXPECT_EQ(footer.Rest(), longLine);
  EXPECT_EQ(footer.Take("\nlast "), std::vector<QString>{longLine});
  EXPECT_EQ(footer.Rest(), "last");
  // A blank unfinished stretch shows nothing.
  StderrFooterLines blank;
  EXPECT_EQ(blank.Take(QString(80, u' ')), std::vector<QString>{});
  EXPECT_EQ(blank.Rest(), "");
}

}  // namespace
}  // namespace kovra::gui

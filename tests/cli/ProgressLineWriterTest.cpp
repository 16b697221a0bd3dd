/*
 * Plays scripted sequences of drawing calls against a progress line writer and compares the exact
 * bytes it produces. Each script runs twice, once on a stream and once on a C file, so both
 * constructors must behave alike. A separate test covers the function that shortens a line to the
 * console width.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/ProgressLineWriter.h"
#include "support/CapturedFile.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

// The calls a script can make. Only the first two use the text that is paired with the step.
enum class Step { Overwrite, WriteFinal, FinishLine, Stop };

// One script with its output. On a terminal of width 12 a line gets at most 11 columns, so "a long
// first line" becomes "a long f..." and "short" is padded with 6 spaces to cover it. Redirected
// output is neither cut nor padded, even if a width is given.
struct WriterCase {
  const char* Name;
  bool Redirected;
  int Width;  // 0: no width probe
  std::vector<std::pair<Step, std::string>> Steps;
  std::string Expected;
};

// Takes the writer by reference because an open line and the stopped state must carry over from
// one step to the next.
void Play(ProgressLineWriter& writer, const WriterCase& c) {
  for (const auto& [step, text] : c.Steps) {
    switch (step) {
      case Step::Overwrite: writer.Overwrite(text); break;
      case Step::WriteFinal: writer.WriteFinal(text); break;
      case Step::FinishLine: writer.FinishLine(); break;
      case Step::Stop: writer.Stop(); break;
    }
  }
}

// An empty function means that no width is known, and then lines are not cut. Otherwise the width
// is captured by value, since the probe outlives this call.
ProgressLineWriter::WidthProbe Probe(int width) {
  if (width == 0) return {};
  return [width] { return width; };
}

// The bytes every command's progress line is made of; the desktop program reads the redirected
// form line by line, so a missing or doubled line end there breaks its parser.
const std::vector<WriterCase> kWriterCases = {
    {"RedirectedEveryDrawingIsOneLine", true, 10,
     {{Step::Overwrite, "a long first line"}, {Step::Overwrite, "short"}, {Step::FinishLine, ""}},
     "a long first line\nshort\n"},
    {"TerminalRewritesOneLineCutToTheWidth", false, 12,
     {{Step::Overwrite, "a long first line"},
      {Step::Overwrite, "short"},
      {Step::FinishLine, ""},
      {Step::Stop, ""},
      {Step::Overwrite, "after stop"}},
     "\ra long f...\rshort      \n"},
    {"TerminalWithoutProbeIsNotCut", false, 0,
     {{Step::Overwrite, "a long first line"}, {Step::Overwrite, "short"}},
     "\ra long first line\rshort            "},
    {"TerminalFinalLineEndsTheLineOnce", false, 0,
     {{Step::Overwrite, "working 1"}, {Step::WriteFinal, "done"}, {Step::FinishLine, ""},
      {Step::Overwrite, "next"}},
     "\rworking 1\rdone\n\rnext"},
    {"RedirectedFinalLineIsAPlainLine", true, 0,
     {{Step::Overwrite, "working 1"}, {Step::WriteFinal, "done"}, {Step::FinishLine, ""}},
     "working 1\ndone\n"},
    {"FinishingWithoutAnOpenLineWritesNothing", false, 0,
     {{Step::FinishLine, ""},
      {Step::Overwrite, "x"},
      {Step::FinishLine, ""},
      {Step::FinishLine, ""}},
     "\rx\n"},
};

class ProgressLineWriterCases : public ::testing::TestWithParam<WriterCase> {};

TEST_P(ProgressLineWriterCases, WritesTheSameBytesToAStreamAndToACFile) {
  const WriterCase& c = GetParam();
  std::ostringstream stream;
  ProgressLineWriter toStream(stream, c.Redirected, Probe(c.Width));
  Play(toStream, c);
  EXPECT_EQ(stream.str(), c.Expected);

  // A fresh writer is needed, as the first one still holds the state its script left behind.
  test::CapturedFile file;
  ProgressLineWriter toFile(file.Get(), c.Redirected, Probe(c.Width));
  Play(toFile, c);
  EXPECT_EQ(file.Text(), c.Expected);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ProgressLineWriterCases, ::testing::ValuesIn(kWriterCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Width 0 means no limit. Width 7 leaves 6 columns, which "abcdef" just fills; width 6 leaves 5,
// so two letters and the dots remain. The dots are kept whole even where the width is too small
// for them, as with 1.
TEST(ProgressLineWriterTest, LinesAreCutToOneColumnLessThanTheConsole) {
  const std::vector<std::tuple<int, std::string>> cases = {
      {0, "abcdef"}, {7, "abcdef"}, {6, "ab..."}, {3, "..."}, {1, "..."}};
  for (const auto& [width, expected] : cases) {
    EXPECT_EQ(ProgressLineWriter::TrimToConsoleWidth("abcdef", width), expected) << width;
  }
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra

#include "cli/progress/ProgressReporter.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/save/SaveProgress.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

ProgressReporter<SaveProgress>::Getters SaveGetters(bool withPath) {
  ProgressReporter<SaveProgress>::Getters g{
      [](const SaveProgress& p) { return p.ProcessedFiles; },
      [](const SaveProgress& p) { return p.TotalFiles; },
      [](const SaveProgress& p) { return p.ProcessedBytes; },
      [](const SaveProgress& p) { return p.TotalBytes; },
      nullptr,
      [](const SaveProgress& p) { return p.IsTotalFinalized; }};
  if (withPath) g.Path = [](const SaveProgress& p) { return p.CurrentFile; };
  return g;
}

SaveProgress P(std::int64_t done, std::int64_t total, std::int64_t doneBytes,
               std::int64_t totalBytes, std::optional<std::string> path = std::nullopt,
               bool final = false) {
  return SaveProgress{done, total, doneBytes, totalBytes, std::move(path), final};
}

TEST(ProgressReporterTest, FormatsLinesAndParts) {
  std::ostringstream out;
  ProgressReporter<SaveProgress> r("Saving (CAS).", SaveGetters(false), out, true);
  EXPECT_EQ(r.FormatLine(3, 10, 0, 0, std::nullopt, false),
            "Saving (CAS). scanning.  done 3  found 10");
  EXPECT_EQ(r.FormatLine(10, 10, 1572864, 10485760, std::string("a\nb"), true),
            "Saving (CAS). completed.  done 10  found 10  1.5/10.0 MiB  a b");
  const std::string longPath(100, 'x');
  EXPECT_EQ(r.FormatLine(1, 2, 0, 0, longPath, false),
            "Saving (CAS). scanning.  done 1  found 2  ..." + std::string(69, 'x'));
  EXPECT_EQ(ProgressReporter<SaveProgress>::FormatBytesPart(0, 0), "");
  EXPECT_EQ(ProgressReporter<SaveProgress>::FormatBytesPart(512, 0), "512.0/512.0 B");
  EXPECT_EQ(ProgressReporter<SaveProgress>::GetTopSegment("./a/b"), "a");
  EXPECT_EQ(ProgressReporter<SaveProgress>::GetTopSegment("file"), "file");
  EXPECT_EQ(ProgressReporter<SaveProgress>::GetTopSegment("a\\b"), "a");
  EXPECT_EQ(ProgressReporter<SaveProgress>::GetTopSegment("  "), std::nullopt);
}

TEST(ProgressReporterTest, ThrottlesButFollowsTopFolderChanges) {
  std::ostringstream out;
  std::int64_t now = 0;
  ProgressReporter<SaveProgress> r("Saving (scoped).", SaveGetters(true), out, true,
                                   [&now] { return now; });
  r.Report(P(0, 0, 0, 0));
  EXPECT_EQ(out.str(), "");
  r.Report(P(1, 5, 10, 50, "a/x"));
  now = 199;
  r.Report(P(2, 5, 20, 50, "a/y"));
  r.Report(P(3, 5, 30, 50, "b/z"));
  now = 398;
  r.Report(P(4, 5, 40, 50, "b/w"));
  now = 399;
  r.Report(P(5, 5, 50, 50, "b/v"));
  EXPECT_EQ(out.str(),
            "Saving (scoped). scanning.  done 1  found 5  10.0/50.0 B  a/x\n"
            "Saving (scoped). scanning.  done 3  found 5  30.0/50.0 B  b/z\n"
            "Saving (scoped). scanning.  done 5  found 5  50.0/50.0 B  b/v\n");
}

TEST(ProgressReporterTest, RedirectedFinalLinesAreNotRepeated) {
  std::ostringstream out;
  ProgressReporter<SaveProgress> r("Saving (CAS).", SaveGetters(false), out, true);
  r.Report(P(10, 10, 100, 100, std::nullopt, true));
  r.Report(P(10, 10, 100, 100, std::nullopt, true));
  r.FlushCompletedLine();
  EXPECT_EQ(out.str(), "Saving (CAS). completed.  done 10  found 10  100.0/100.0 B\n");

  std::ostringstream empty;
  ProgressReporter<SaveProgress> onlyEmptyFiles("Saving (CAS).", SaveGetters(false), empty, true);
  onlyEmptyFiles.Report(P(2, 2, 0, 0, std::nullopt, true));
  onlyEmptyFiles.FlushCompletedLine();
  EXPECT_EQ(empty.str(), "Saving (CAS). completed.  done 2  found 2\n");

  std::ostringstream none;
  ProgressReporter<SaveProgress> silent("Saving (CAS).", SaveGetters(false), none, true);
  silent.FlushCompletedLine();
  EXPECT_EQ(none.str(), "");
}

TEST(ProgressReporterTest, TerminalLinesAreRewrittenInPlace) {
  std::ostringstream out;
  ProgressReporter<SaveProgress> r("T.", SaveGetters(true), out, false);
  r.Report(P(1, 20, 0, 0, "aaaa/1"));
  r.Report(P(2, 20, 0, 0, "b/2"));
  r.FlushCompletedLine();
  const std::string first = "T. scanning.  done 1  found 20  aaaa/1";
  const std::string second = "T. scanning.  done 2  found 20  b/2";
  EXPECT_EQ(out.str(), "\r" + first + "\r" + second + std::string(first.size() - second.size(), ' ') +
                           "\rT. completed.  done 2  found 20  b/2\n");
}

}  // namespace
}  // namespace kovra

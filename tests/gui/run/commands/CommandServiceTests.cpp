#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <filesystem>
#include <fstream>

#include "core/common/KovraErrors.h"
#include "gui/run/commands/CommandLineFormatter.h"
#include "gui/run/commands/CommandService.h"
#include "gui/run/commands/CommandStartError.h"
#include "gui/run/commands/CommandStreamDecoder.h"
#include "gui/support/BlockingCommand.h"
#include "support/TempDir.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using namespace std::chrono_literals;
using test::ReadFile;
using test::TempDir;

CommandLine Shell(const QString& script, std::optional<CommandOutputOptions> options = {}) {
  CommandLine cmd;
  cmd.FileName = QStringLiteral("/bin/sh");
  cmd.ArgumentList = {QStringLiteral("-c"), script};
  cmd.OutputOptions = options;
  return cmd;
}

CommandOutputOptions Unbatched(CommandReadMode mode = CommandReadMode::Line) {
  CommandOutputOptions options;
  options.ReadMode = mode;
  options.ProgressFlushInterval = 0ms;
  return options;
}

QStringList Texts(const std::vector<CommandOutput>& items, CommandOutputKind kind) {
  QStringList texts;
  for (const CommandOutput& item : items) {
    if (item.Kind == kind) texts.append(item.Text);
  }
  return texts;
}

QString RunPrefix(const CommandResult& result) {
  return QStringLiteral("[run:%1] ").arg(result.RunId.toString(QUuid::WithoutBraces));
}

TEST(CommandServiceTest, KeepsTheNewestItemsOfTheRunWithItsOwnStartAndExitLines) {
  struct Case {
    int requested;
    int lines;
    std::size_t kept;
  };
  // A capacity below 100 is raised to 100; items beyond the capacity push out the oldest.
  for (const Case c : {Case{50, 150, 100}, Case{100, 150, 100}, Case{500, 10, 12}}) {
    CommandService service(c.requested);
    const CommandResult result = test::RunToEnd(
        service,
        Shell(QStringLiteral("i=1; while [ $i -le %1 ]; do echo line$i; i=$((i+1)); done").arg(c.lines)), {},
        {});
    ASSERT_EQ(result.Tail.size(), c.kept) << c.requested;
    EXPECT_EQ(result.Tail.back().Kind, CommandOutputKind::System);
    EXPECT_TRUE(result.Tail.back().Text.startsWith(RunPrefix(result) + QStringLiteral("exit=0 elapsed=")));
    EXPECT_EQ(result.Tail[result.Tail.size() - 2].Text, QStringLiteral("line%1").arg(c.lines));
    if (c.kept < static_cast<std::size_t>(c.lines)) {
      EXPECT_EQ(result.Tail.front().Text, QStringLiteral("line%1").arg(c.lines - c.kept + 2));
    } else {
      EXPECT_EQ(result.Tail.front().Text,
                RunPrefix(result) + QStringLiteral("start: /bin/sh -c \"i=1; while [ $i -le %1 ]; "
                                                   "do echo line$i; i=$((i+1)); done\"")
                                        .arg(c.lines));
    }
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_FALSE(result.WasCancelled);
    EXPECT_FALSE(service.IsRunning());
  }
}

TEST(CommandServiceTest, AnEmptyArgumentListStartsTheChildWithoutArgumentsAndKeepsTheBlank) {
  CommandService service(100);
  CommandLine cmd;
  cmd.FileName = QStringLiteral("/bin/true");
  const CommandResult result = test::RunToEnd(service, cmd, {}, {});
  ASSERT_EQ(result.Tail.size(), 2u);
  EXPECT_EQ(result.Tail[0].Text, RunPrefix(result) + QStringLiteral("start: /bin/true "));
  EXPECT_EQ(result.ExitCode, 0);
}

TEST(CommandServiceTest, PassesArgumentsWorkingFolderAndEnvironmentWithoutAShell) {
  TempDir folder;
  ::setenv("KOVRA_TEST_REMOVED", "present", 1);
  CommandLine cmd = Shell(QStringLiteral(
      "pwd; printf '[%s]' \"$0\" \"$1\"; echo; echo \"${KOVRA_TEST_SET}|${KOVRA_TEST_REMOVED-unset}\""));
  cmd.ArgumentList << QStringLiteral("a b;$(echo no)") << QString();
  cmd.WorkingDirectory = QString::fromStdString(folder.Str());
  cmd.Environment = {{QStringLiteral("KOVRA_TEST_SET"), QStringLiteral("value")},
                     {QStringLiteral("KOVRA_TEST_REMOVED"), std::nullopt}};
  CommandService service(100);
  const CommandResult result = test::RunToEnd(service, cmd, {}, {});
  ::unsetenv("KOVRA_TEST_REMOVED");
  EXPECT_EQ(Texts(result.Tail, CommandOutputKind::StdOut),
            QStringList({QString::fromStdString(std::filesystem::canonical(folder.Path()).string()),
                         QStringLiteral("[a b;$(echo no)][]"), QStringLiteral("value|unset")}));
}

TEST(CommandServiceTest, BatchesConsecutiveItemsOfOneKindAndReportsEachAloneWithoutInterval) {
  const QString script = QStringLiteral("printf 'a\\nb\\nc\\n'; echo x >&2");
  {
    std::vector<CommandOutput> reports;
    CommandService service(100);
    const CommandResult result =
        test::RunToEnd(service, Shell(script), [&](const CommandOutput& o) { reports.push_back(o); }, {});
    const QStringList out = Texts(reports, CommandOutputKind::StdOut);
    ASSERT_EQ(out, QStringList({QStringLiteral("a\nb\nc")}));
    EXPECT_EQ(Texts(reports, CommandOutputKind::StdErr), QStringList({QStringLiteral("x")}));
    // The merged report carries the time of its first line.
    const auto first = std::find_if(result.Tail.begin(), result.Tail.end(),
                                    [](const CommandOutput& o) { return o.Text == "a"; });
    const auto merged = std::find_if(reports.begin(), reports.end(), [](const CommandOutput& o) {
      return o.Kind == CommandOutputKind::StdOut;
    });
    EXPECT_EQ(merged->Timestamp, first->Timestamp);
  }
  {
    std::vector<CommandOutput> reports;
    CommandService service(100);
    const CommandResult result = test::RunToEnd(service, Shell(script, Unbatched()),
                                                [&](const CommandOutput& o) { reports.push_back(o); }, {});
    EXPECT_EQ(reports, result.Tail);
    EXPECT_EQ(reports.size(), 6u);
  }
}

TEST(CommandOutputBatcherTest, MergesRunsOfOneKindAndAddsALineFeedOnlyWhereNoneEndsTheText) {
  std::vector<CommandOutput> reports;
  CommandOutputBatcher batcher([&](const CommandOutput& o) { reports.push_back(o); }, 10'000ms, 1000);
  const QDateTime first = QDateTime::currentDateTime();
  const auto add = [&](CommandOutputKind kind, const char* text) {
    batcher.Add(CommandOutput{reports.empty() ? first : first.addSecs(1), kind, QString::fromUtf8(text)});
  };
  add(CommandOutputKind::StdOut, "one\n");
  add(CommandOutputKind::StdOut, "two");
  add(CommandOutputKind::StdOut, "three\r");
  add(CommandOutputKind::StdOut, "");
  add(CommandOutputKind::StdOut, "four");
  add(CommandOutputKind::StdErr, "err");
  EXPECT_TRUE(reports.empty());
  batcher.Dispose();
  add(CommandOutputKind::StdErr, "after");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].Text, QStringLiteral("one\ntwo\nthree\rfour"));
  EXPECT_EQ(reports[0].Timestamp, first);
  EXPECT_EQ(reports[1], (CommandOutput{first, CommandOutputKind::StdErr, "err"}));
}

TEST(CommandOutputBatcherTest, FlushesEarlyAtTheThreshold) {
  std::vector<CommandOutput> reports;
  CommandOutputBatcher batcher([&](const CommandOutput& o) { reports.push_back(o); }, 10'000ms, 1000);
  for (int i = 0; i < 999; ++i) batcher.Add({QDateTime::currentDateTime(), CommandOutputKind::StdOut, "x"});
  EXPECT_TRUE(reports.empty());
  batcher.Add({QDateTime::currentDateTime(), CommandOutputKind::StdOut, "x"});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].Text.count(QLatin1Char('x')), 1000);
}

TEST(CommandServiceTest, DecodesACharacterSplitAcrossTwoReadsWhole) {
  // The child writes "x" and the first byte of "é", then waits on a pipe that the test opens only
  // once it has seen the "x", so the two bytes of "é" arrive in separate reads.
  TempDir folder;
  const std::string fifo = (folder / "gate").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  QString text;
  CommandService service(100);
  const CommandResult result =
      test::RunToEnd(service,
                     Shell(QStringLiteral("printf 'x\\303'; read _ < '%1'; printf '\\251y\\n'")
                               .arg(QString::fromStdString(fifo)),
                           Unbatched(CommandReadMode::Chunk)),
                     [&](const CommandOutput& o) {
                       if (o.Kind != CommandOutputKind::StdOut) return;
                       text += o.Text;
                       if (o.Text == QStringLiteral("x")) std::ofstream(fifo) << "go\n";
                     },
                     {});
  EXPECT_EQ(text, QStringLiteral("x\u00e9y\n"));
  EXPECT_EQ(result.ExitCode, 0);
}

TEST(CommandStreamDecoderTest, CutsLinesAtEveryTerminatorAcrossPieces) {
  struct Case {
    const char* name;
    std::vector<QByteArray> pieces;
    QStringList lines;
  };
  const Case cases[] = {
      {"split character", {"x\xC3", "\xA9y\n"}, {"x\u00e9y"}},
      {"CR LF split", {"a\r", "\nb\r\n"}, {"a", "b"}},
      {"lone CR and empty lines", {"a\rb\n\n", "\n"}, {"a", "b", "", ""}},
      {"unterminated last line", {"a\nb"}, {"a", "b"}},
      {"cut character at the end", {"a\n\xC3"}, {"a", "\uFFFD"}},
      {"invalid byte", {"a\xFF" "b\n"}, {"a\uFFFD" "b"}},
  };
  for (const Case& c : cases) {
    CommandStreamDecoder decoder(CommandReadMode::Line, QStringConverter::Utf8);
    QStringList lines;
    const auto sink = [&](const QString& line) { lines.append(line); };
    for (const QByteArray& piece : c.pieces) decoder.Feed(piece, sink);
    decoder.Finish(sink);
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

TEST(CommandStreamDecoderTest, CutsChunksAt4096Characters) {
  CommandStreamDecoder decoder(CommandReadMode::Chunk, QStringConverter::Utf8);
  std::vector<qsizetype> sizes;
  const auto sink = [&](const QString& chunk) { sizes.push_back(chunk.size()); };
  decoder.Feed(QByteArray(10'000, 'a'), sink);
  decoder.Finish(sink);
  EXPECT_EQ(sizes, (std::vector<qsizetype>{4096, 4096, 1808}));
}

TEST(CommandServiceTest, CancelWritesACancelLineClosesStandardInputAndWaitsForTheChild) {
  // The child records what arrives on its standard input and exits by itself, with its own
  // code: the runner never kills it.
  TempDir folder;
  const QString received = QString::fromStdString((folder / "stdin").string());
  struct Case {
    int childExit;
    bool cancelled;
  };
  for (const Case c : {Case{7, true}, Case{130, true}, Case{0, false}}) {
    std::stop_source source;
    CommandService service(100);
    const CommandResult result = test::RunToEnd(
        service,
        Shell(QStringLiteral("echo ready; cat > '%1'; echo late; exit %2").arg(received).arg(c.childExit),
              Unbatched()),
        [&](const CommandOutput& o) {
          if (o.Text == QStringLiteral("ready")) source.request_stop();
        },
        source.get_token());
    EXPECT_EQ(ReadFile(received.toStdString()), "cancel\n");
    EXPECT_EQ(result.ExitCode, c.childExit);
    EXPECT_EQ(result.WasCancelled, c.cancelled) << c.childExit;
    // Output after the cancel is not collected.
    EXPECT_FALSE(Texts(result.Tail, CommandOutputKind::StdOut).contains(QStringLiteral("late")));
    const QString last = result.Tail.back().Text;
    if (c.cancelled) {
      EXPECT_TRUE(last.startsWith(RunPrefix(result) + QStringLiteral("canceled elapsed="))) << last.toStdString();
    } else {
      // Finished with 0 while the cancel was on its way: completed.
      EXPECT_TRUE(last.startsWith(RunPrefix(result) + QStringLiteral("exit=0 elapsed="))) << last.toStdString();
    }
  }
}

TEST(CommandServiceTest, AnAlreadyCancelledTokenStillStartsTheChildAndSendsTheCancelLine) {
  TempDir folder;
  const QString received = QString::fromStdString((folder / "stdin").string());
  std::stop_source source;
  source.request_stop();
  CommandService service(100);
  const CommandResult result =
      test::RunToEnd(service, Shell(QStringLiteral("echo early; cat > '%1'; exit 130").arg(received)), {},
                     source.get_token());
  EXPECT_EQ(ReadFile(received.toStdString()), "cancel\n");
  EXPECT_TRUE(result.WasCancelled);
  EXPECT_EQ(result.ExitCode, 130);
  EXPECT_TRUE(Texts(result.Tail, CommandOutputKind::StdOut).isEmpty());
  EXPECT_TRUE(result.Tail.back().Text.contains(QStringLiteral("] canceled elapsed=")));
}

TEST(CommandServiceTest, ExitCode130WithoutACancelCountsAsCancelledWithTheExitLine) {
  CommandService service(100);
  const CommandResult result = test::RunToEnd(service, Shell(QStringLiteral("exit 130")), {}, {});
  EXPECT_TRUE(result.WasCancelled);
  EXPECT_TRUE(result.Tail.back().Text.startsWith(RunPrefix(result) + QStringLiteral("exit=130 elapsed=")));
  // A cancel that comes after the exit changes nothing.
  std::stop_source late;
  const CommandResult completed =
      test::RunToEnd(service, Shell(QStringLiteral("exit 3")), {}, late.get_token());
  late.request_stop();
  EXPECT_FALSE(completed.WasCancelled);
  EXPECT_EQ(completed.ExitCode, 3);
}

TEST(CommandServiceTest, AMissingProgramFailsWithTheStartErrorAfterTheStartLine) {
  TempDir folder;
  const QString missing = QString::fromStdString((folder / "no-such-program").string());
  std::vector<CommandOutput> reports;
  CommandService service(100);
  CommandLine cmd;
  cmd.FileName = missing;
  cmd.ArgumentList = {QStringLiteral("x")};
  EXPECT_THROW(test::RunToEnd(service, cmd, [&](const CommandOutput& o) { reports.push_back(o); }, {}),
               CommandStartError);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].Text.endsWith(QStringLiteral("] start: ") + missing + QStringLiteral(" x")));
  EXPECT_FALSE(service.IsRunning());
  // The runner takes the next run.
  EXPECT_EQ(test::RunToEnd(service, Shell(QStringLiteral("exit 0")), {}, {}).ExitCode, 0);
}

TEST(CommandServiceTest, RefusesASecondRunWhileOneRunsAndLeavesItsTailAlone) {
  CommandService service(100);
  std::string refusal;
  const CommandResult result =
      test::RunToEnd(service, Shell(QStringLiteral("echo one; echo two"), Unbatched()),
                     [&](const CommandOutput& o) {
                       if (o.Text != QStringLiteral("one")) return;
                       EXPECT_TRUE(service.IsRunning());
                       try {
                         test::RunToEnd(service, Shell(QStringLiteral("exit 0")), {}, {});
                       } catch (const InvalidOperationError& error) {
                         refusal = error.what();
                       }
                     },
                     {});
  EXPECT_EQ(refusal, "A command is already running.");
  EXPECT_EQ(Texts(result.Tail, CommandOutputKind::StdOut), QStringList({"one", "two"}));
  EXPECT_EQ(result.Tail.size(), 4u);
  CommandLine blank;
  blank.FileName = QStringLiteral("  ");
  EXPECT_THROW(test::RunToEnd(service, blank, {}, {}), ArgumentError);
}

TEST(CommandLineFormatterTest, QuotesOnlyWhatNeedsQuotesForDisplay) {
  EXPECT_EQ(CommandLineFormatter::Format({"plain", "two words", "", "say\"hi", "back\\slash"}),
            QStringLiteral("plain \"two words\" \"\" \"say\\\"hi\" back\\slash"));
  EXPECT_EQ(CommandLineFormatter::QuoteForDisplay(QStringLiteral("a\\ b")), QStringLiteral("\"a\\\\ b\""));
  EXPECT_EQ(CommandLineFormatter::Format({}), QString());
  EXPECT_EQ(CommandLineFormatter::FormatElapsed(1250ms), QStringLiteral("00:00:01.2500000"));
  EXPECT_EQ(CommandLineFormatter::FormatElapsed(std::chrono::hours(49) + 2s), QStringLiteral("2.01:00:02"));
}

TEST(CommandServiceTest, ResolvesKovraToTheProgramBesideTheExecutable) {
  const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/cli/kovra");
  ASSERT_TRUE(QFileInfo(beside).isFile()) << "the fake kovra is copied beside the test program";
  EXPECT_EQ(CommandService::ResolveFileName(QStringLiteral("KOVRA")), beside);
  EXPECT_EQ(CommandService::ResolveFileName(QStringLiteral("kovra.exe")), beside);
  EXPECT_EQ(CommandService::ResolveFileName(QStringLiteral("./kovra")), QStringLiteral("./kovra"));
  EXPECT_EQ(CommandService::ResolveFileName(QStringLiteral("kovrax")), QStringLiteral("kovrax"));
}

// An installed bin folder holds kovra right beside the desktop program; the build tree's
// cli/kovra still wins where both are there.
TEST(CommandServiceTest, ResolvesKovraBesideAnInstalledProgramWhenNoCliFolderIsThere) {
  TempDir folder;
  const QString dir = QString::fromStdString(folder.Str());
  EXPECT_EQ(CommandService::ResolveFileName(QStringLiteral("kovra"), dir), QStringLiteral("kovra"));
  test::WriteFile(folder / "kovra", "#!/bin/sh\n");
  EXPECT_EQ(CommandService::ResolveFileName(QStringLiteral("kovra"), dir), dir + QStringLiteral("/kovra"));
  test::WriteFile(folder / "cli/kovra", "#!/bin/sh\n");
  EXPECT_EQ(CommandService::ResolveFileName(QStringLiteral("kovra"), dir), dir + QStringLiteral("/cli/kovra"));
}

}  // namespace
}  // namespace kovra::gui

#include "gui/run/commands/CommandRun.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "core/common/KovraErrors.h"
#include "gui/run/commands/CommandService.h"
#include "gui/run/commands/CommandStartError.h"
#include "gui/support/Eventually.h"
#include "support/TempDir.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using namespace std::chrono_literals;
using test::ReadFile;
using test::TempDir;

CommandLine ShellRun(const QString& script) {
  CommandLine cmd;
  cmd.FileName = QStringLiteral("/bin/sh");
  cmd.ArgumentList = {QStringLiteral("-c"), script};
  CommandOutputOptions options;
  options.ProgressFlushInterval = 0ms;
  cmd.OutputOptions = options;
  return cmd;
}

// Waits in the test's own loop until the run has reported its end, and returns that report.
CommandResult AwaitFinished(QSignalSpy& finished) {
  EXPECT_TRUE(test::Eventually([&] { return finished.count() > 0; }));
  EXPECT_EQ(finished.count(), 1);
  return finished.isEmpty() ? CommandResult{} : finished.takeFirst().at(0).value<CommandResult>();
}

template <typename Error>
bool Holds(const CommandResult& result) {
  try {
    if (result.Error) std::rethrow_exception(result.Error);
  } catch (const Error&) {
    return true;
  } catch (...) {
  }
  return false;
}

TEST(CommandRunTest, StartReturnsAtOnceAndFinishedComesLaterWithTheOutcome) {
  struct Case {
    const char* script;
    int exitCode;
    bool cancelled;
  };
  for (const Case c : {Case{"echo out; echo err >&2; exit 0", 0, false}, Case{"echo out; exit 3", 3, false},
                       Case{"echo out; exit 130", 130, true}}) {
    CommandService service(100);
    CommandRun run(service, ShellRun(QString::fromUtf8(c.script)));
    QSignalSpy finished(&run, &CommandRun::Finished);
    QStringList reported;
    QObject::connect(&run, &CommandRun::OutputReady, &run,
                     [&](const CommandOutput& output) { reported << output.Text; });
    run.Start();
    // Nothing of the run is handled inside Start: the caller's loop drives it.
    EXPECT_EQ(finished.count(), 0) << c.script;
    EXPECT_TRUE(run.IsRunning());
    EXPECT_TRUE(service.IsRunning());
    const CommandResult result = AwaitFinished(finished);
    EXPECT_FALSE(result.Error) << c.script;
    EXPECT_EQ(result.ExitCode, c.exitCode) << c.script;
    EXPECT_EQ(result.WasCancelled, c.cancelled) << c.script;
    EXPECT_FALSE(service.IsRunning());
    EXPECT_TRUE(reported.contains(QStringLiteral("out"))) << c.script;
    ASSERT_FALSE(result.Tail.empty());
    EXPECT_EQ(result.Tail.back().Text, reported.back());
  }
}

TEST(CommandRunTest, ARunThatGetsNoChildFinishesWithTheErrorOutsideStart) {
  TempDir folder;
  CommandService service(100);
  CommandRun blocker(service, ShellRun(QStringLiteral("read line")));
  QSignalSpy blockerFinished(&blocker, &CommandRun::Finished);
  blocker.Start();

  struct Case {
    QString fileName;
    bool refusedAsBusy;
  };
  CommandLine missing;
  missing.FileName = QString::fromStdString((folder / "no-such-program").string());
  for (const Case& c : {Case{QStringLiteral("  "), false}, Case{QStringLiteral("/bin/true"), true}}) {
    CommandLine cmd;
    cmd.FileName = c.fileName;
    CommandRun run(service, cmd);
    QSignalSpy finished(&run, &CommandRun::Finished);
    run.Start();
    EXPECT_EQ(finished.count(), 0);
    const CommandResult result = AwaitFinished(finished);
    EXPECT_EQ(Holds<InvalidOperationError>(result), c.refusedAsBusy) << c.fileName.toStdString();
    EXPECT_EQ(Holds<ArgumentError>(result), !c.refusedAsBusy) << c.fileName.toStdString();
    EXPECT_FALSE(result.ExitCode);
    // The running run keeps the service and its tail.
    EXPECT_TRUE(service.IsRunning());
    EXPECT_TRUE(result.Tail.empty());
  }
  blocker.Cancel();
  EXPECT_EQ(AwaitFinished(blockerFinished).ExitCode, 0);

  CommandRun run(service, missing);
  QSignalSpy finished(&run, &CommandRun::Finished);
  run.Start();
  const CommandResult result = AwaitFinished(finished);
  EXPECT_TRUE(Holds<CommandStartError>(result));
  ASSERT_EQ(result.Tail.size(), 1u);
  EXPECT_TRUE(result.Tail[0].Text.endsWith(QStringLiteral("] start: ") + missing.FileName + u' '));
  EXPECT_FALSE(service.IsRunning());
}

TEST(CommandRunTest, CancelAsksTheChildThroughStandardInputAndNeverKillsIt) {
  TempDir folder;
  const QString received = QString::fromStdString((folder / "stdin").string());
  const QString after = QString::fromStdString((folder / "after").string());
  struct Case {
    bool beforeStart;
  };
  for (const Case c : {Case{false}, Case{true}}) {
    CommandService service(100);
    CommandRun run(service, ShellRun(QStringLiteral("echo ready; cat > '%1'; echo done > '%2'; exit 130")
                                         .arg(received, after)));
    QSignalSpy finished(&run, &CommandRun::Finished);
    if (c.beforeStart) {
      run.Cancel();
    } else {
      QObject::connect(&run, &CommandRun::OutputReady, &run, [&](const CommandOutput& output) {
        if (output.Text == QStringLiteral("ready")) run.Cancel();
      });
    }
    run.Start();
    const CommandResult result = AwaitFinished(finished);
    EXPECT_EQ(ReadFile(received.toStdString()), "cancel\n");
    // The child went on after its standard input closed: it ended on its own.
    EXPECT_EQ(ReadFile(after.toStdString()), "done\n");
    EXPECT_TRUE(result.WasCancelled);
    EXPECT_EQ(result.ExitCode, 130);
    EXPECT_TRUE(result.Tail.back().Text.contains(QStringLiteral("] canceled elapsed=")));
  }
}

TEST(CommandRunTest, AFinishedHandlerMayStartTheNextRunOfTheSameService) {
  CommandService service(100);
  CommandRun first(service, ShellRun(QStringLiteral("echo first")));
  CommandRun second(service, ShellRun(QStringLiteral("echo second")));
  QSignalSpy secondFinished(&second, &CommandRun::Finished);
  QObject::connect(&first, &CommandRun::Finished, &first, [&] { second.Start(); });
  first.Start();
  const CommandResult result = AwaitFinished(secondFinished);
  EXPECT_FALSE(result.Error);
  EXPECT_EQ(result.ExitCode, 0);
  // The tail is the second run's alone.
  EXPECT_EQ(result.Tail.size(), 3u);
  EXPECT_EQ(result.Tail[1].Text, QStringLiteral("second"));
}

TEST(CommandRunTest, ARunDestroyedWhileItsChildLivesCancelsAndWaitsForIt) {
  TempDir folder;
  const QString received = QString::fromStdString((folder / "stdin").string());
  CommandService service(100);
  {
    CommandRun run(service, ShellRun(QStringLiteral("cat > '%1'; exit 130").arg(received)));
    run.Start();
  }
  EXPECT_EQ(ReadFile(received.toStdString()), "cancel\n");
  EXPECT_FALSE(service.IsRunning());
}

TEST(CommandRunTest, AServiceDestroyedWhileItsRunGoesCancelsTheChildAndReportsAbandoned) {
  TempDir folder;
  const QString received = QString::fromStdString((folder / "stdin").string());
  auto service = std::make_unique<CommandService>(100);
  CommandRun run(*service, ShellRun(QStringLiteral("cat > '%1'; exit 130").arg(received)));
  QSignalSpy finished(&run, &CommandRun::Finished);
  QSignalSpy abandoned(&run, &CommandRun::Abandoned);
  run.Start();
  service.reset();
  EXPECT_EQ(ReadFile(received.toStdString()), "cancel\n");
  EXPECT_EQ(abandoned.count(), 1);
  EXPECT_FALSE(run.IsRunning());
  // Nothing reports an end to a caller that has gone, now or later.
  QTest::qWait(0);
  EXPECT_EQ(finished.count(), 0);
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra::gui

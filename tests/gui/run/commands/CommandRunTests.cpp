#include "gui/run/commands/CommandRun.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <cerrno>
#include <filesystem>
#include <csignal>
#include <memory>
#include <string>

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

// What the program's log (Qt's warning output) received while it lived.
class LogCapture {
 public:
  LogCapture() { previous_ = qInstallMessageHandler(&LogCapture::Take); }
  ~LogCapture() {
    qInstallMessageHandler(previous_);
    Lines().clear();
  }
  static QStringList& Lines() {
    static QStringList lines;
    return lines;
  }

 private:
  static void Take(QtMsgType, const QMessageLogContext&, const QString& text) { Lines() << text; }
  QtMessageHandler previous_ = nullptr;
};

bool ProcessGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Nobody waits for a run whose service or own object goes while its child lives: the child gets
// the cancel request and the caller goes on at once, whether the child stops or not. A child that
// obeys stops on its own; one that ignores its standard input is killed after the stop grace, and
// the log says so.
TEST(CommandRunTest, ARunThatGoesWhileItsChildLivesAsksItToStopAndNeverWaitsForIt) {
  enum class Going { Run, Service };
  struct Case {
    const char* name;
    Going going;
    bool obeys;
  };
  const Case cases[] = {{"run destroyed, child obeys", Going::Run, true},
                        {"service destroyed, child obeys", Going::Service, true},
                        {"run destroyed, child ignores its input", Going::Run, false},
                        {"service destroyed, child ignores its input", Going::Service, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    const QString received = QString::fromStdString((folder / "stdin").string());
    const QString pidFile = QString::fromStdString((folder / "pid").string());
    LogCapture log;
    // A child that obeys is never killed, however slowly a loaded machine lets it stop; one that
    // ignores its input is, after a short grace.
    auto service = std::make_unique<CommandService>(
        100, c.obeys ? std::chrono::milliseconds(test::kHangLimit) : 200ms);
    auto run = std::make_unique<CommandRun>(
        *service, ShellRun(c.obeys ? QStringLiteral("echo $$ > '%1'; cat > '%2'; exit 130").arg(pidFile, received)
                                   : QStringLiteral("echo $$ > '%1'; exec sleep 600").arg(pidFile)));
    QSignalSpy abandoned(run.get(), &CommandRun::Abandoned);
    QSignalSpy finished(run.get(), &CommandRun::Finished);
    run->Start();
    // The shell writes its pid with a line feed: a whole line means the child is at its work.
    const auto written = [&] {
      return std::filesystem::exists(pidFile.toStdString()) && ReadFile(pidFile.toStdString()).ends_with('\n');
    };
    ASSERT_TRUE(test::Eventually(written));
    const pid_t pid = std::stoi(ReadFile(pidFile.toStdString()));
    if (c.going == Going::Service) {
      service.reset();
      EXPECT_EQ(abandoned.count(), 1);
      EXPECT_FALSE(run->IsRunning());
    } else {
      run.reset();
      // The slot stays taken while the child stops: it may still hold the repository's lock.
      EXPECT_TRUE(service->IsRunning());
    }
    // Back here at once: a child that ignores the request still runs.
    if (!c.obeys) {
      EXPECT_FALSE(ProcessGone(pid));
    }
    EXPECT_TRUE(test::Eventually([&] { return ProcessGone(pid); }));
    if (service) {
      EXPECT_TRUE(test::Eventually([&] { return !service->IsRunning(); }));
    }
    if (c.obeys) {
      EXPECT_EQ(ReadFile(received.toStdString()), "cancel\n");
      EXPECT_TRUE(LogCapture::Lines().isEmpty()) << LogCapture::Lines().join('\n').toStdString();
    } else {
      ASSERT_EQ(LogCapture::Lines().size(), 1);
      const QString line = LogCapture::Lines().front();
      EXPECT_TRUE(line.contains(QStringLiteral("/bin/sh -c"))) << line.toStdString();
      EXPECT_TRUE(line.contains(QStringLiteral("killed: the child (pid %1) did not stop within 200 ms").arg(pid)))
          << line.toStdString();
    }
    // Nothing reports an end to a caller that has gone, now or later.
    QTest::qWait(0);
    EXPECT_EQ(finished.count(), 0);
  }
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra::gui

#include "gui/run/commands/CommandRun.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <filesystem>
#include <optional>

#include "core/common/KovraErrors.h"
#include "gui/run/commands/CommandService.h"
#include "gui/run/commands/CommandStartError.h"
#include "gui/support/Eventually.h"
#include "support/TempDir.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using namespace std::chrono_literals;

CommandLine RunShell(const QString& script) {
  CommandLine cmd;
  cmd.FileName = QStringLiteral("/bin/sh");
  cmd.ArgumentList = {QStringLiteral("-c"), script};
  CommandOutputOptions options;
  options.ProgressFlushInterval = 0ms;
  cmd.OutputOptions = options;
  return cmd;
}

// A run on its own service, its reports recorded.
struct RecordedRun {
  explicit RecordedRun(const CommandLine& cmd) : run(service, cmd) {
    QObject::connect(&run, &CommandRun::OutputReady, [this](const CommandOutput& output) { outputs.push_back(output); });
    QObject::connect(&run, &CommandRun::Finished, [this](const CommandResult& result) {
      ++finishedCount;
      this->result = result;
    });
  }
  bool WaitForEnd() { return test::Eventually([this] { return result.has_value(); }, 20000); }

  CommandService service{100};
  CommandRun run;
  std::vector<CommandOutput> outputs;
  std::optional<CommandResult> result;
  int finishedCount = 0;
};

TEST(CommandRunTest, StartReturnsAtOnceAndTheEndArrivesOnceWithTheOutputBeforeIt) {
  struct Case {
    QString script;
    int exitCode;
    bool cancelled;
    QStringList out;
  };
  const Case cases[] = {
      {"echo one; echo two >&2; echo three; exit 3", 3, false, {"one", "three"}},
      {"echo done", 0, false, {"done"}},
      // A child that exits with 130 by itself counts as cancelled.
      {"exit 130", 130, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script.toStdString());
    RecordedRun recorded(RunShell(c.script));
    recorded.run.Start();
    EXPECT_FALSE(recorded.result.has_value()) << "Finished never comes from inside Start";
    EXPECT_TRUE(recorded.run.IsRunning());
    EXPECT_TRUE(recorded.service.IsRunning());
    ASSERT_TRUE(recorded.WaitForEnd());
    EXPECT_EQ(recorded.finishedCount, 1);
    EXPECT_FALSE(recorded.service.IsRunning()) << "the service is free again when Finished arrives";
    EXPECT_FALSE(recorded.result->Error);
    EXPECT_EQ(recorded.result->ExitCode, c.exitCode);
    EXPECT_EQ(recorded.result->WasCancelled, c.cancelled);
    QStringList out;
    for (const CommandOutput& item : recorded.outputs) {
      if (item.Kind == CommandOutputKind::StdOut) out << item.Text;
    }
    EXPECT_EQ(out, c.out);
    // The runner's own lines open and close the tail, as with a blocking run.
    ASSERT_GE(recorded.result->Tail.size(), 2u);
    EXPECT_TRUE(recorded.result->Tail.front().Text.contains("] start: /bin/sh -c "));
    EXPECT_TRUE(recorded.result->Tail.back().Text.contains(QStringLiteral("] exit=%1 elapsed=").arg(c.exitCode)));
  }
}

TEST(CommandRunTest, CancelWritesTheCancelLineAndTheRunEndsCancelled) {
  test::TempDir dir;
  const QString seen = QString::fromStdString((dir.Path() / "stdin").string());
  for (const bool beforeStart : {false, true}) {
    SCOPED_TRACE(beforeStart ? "cancelled before the start" : "cancelled while running");
    RecordedRun recorded(RunShell("echo ready; cat > '" + seen + "'; exit 130"));
    if (beforeStart) recorded.run.Cancel();
    recorded.run.Start();
    if (!beforeStart) {
      ASSERT_TRUE(test::Eventually([&] { return !recorded.outputs.empty(); }, 10000));
      recorded.run.Cancel();
    }
    ASSERT_TRUE(recorded.WaitForEnd());
    EXPECT_TRUE(recorded.result->WasCancelled);
    EXPECT_EQ(recorded.result->ExitCode, 130);
    EXPECT_EQ(test::ReadFile(dir.Path() / "stdin"), "cancel\n");
    EXPECT_TRUE(recorded.result->Tail.back().Text.contains("] canceled elapsed="));
  }
}

TEST(CommandRunTest, ARunWithoutAChildEndsWithItsErrorLater) {
  CommandService busy(100);
  CommandRun holder(busy, RunShell("cat > /dev/null"));
  holder.Start();
  CommandLine blank = RunShell("true");
  blank.FileName = QStringLiteral("  ");
  CommandLine missing = RunShell("true");
  missing.FileName = QStringLiteral("/nonexistent/kovra");
  struct Case {
    std::string name;
    CommandService* service;
    CommandLine cmd;
    std::function<void(const std::exception_ptr&)> check;
  };
  const auto expect = []<typename Error>(const std::exception_ptr& error, const char* text, Error*) {
    try {
      std::rethrow_exception(error);
    } catch (const Error& failure) {
      if (text != nullptr) EXPECT_STREQ(failure.what(), text);
      return;
    } catch (...) {
    }
    ADD_FAILURE() << "another error";
  };
  const Case cases[] = {
      {"a blank program", nullptr, blank,
       [&](const std::exception_ptr& e) { expect(e, "FileName is required.", static_cast<ArgumentError*>(nullptr)); }},
      {"a busy service", &busy, RunShell("true"),
       [&](const std::exception_ptr& e) {
         expect(e, "A command is already running.", static_cast<InvalidOperationError*>(nullptr));
       }},
      {"a program that cannot start", nullptr, missing,
       [&](const std::exception_ptr& e) { expect(e, nullptr, static_cast<CommandStartError*>(nullptr)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandService own(100);
    CommandService& service = c.service != nullptr ? *c.service : own;
    std::optional<CommandResult> result;
    CommandRun run(service, c.cmd);
    QObject::connect(&run, &CommandRun::Finished, [&](const CommandResult& r) { result = r; });
    run.Start();
    EXPECT_FALSE(result.has_value());
    ASSERT_TRUE(test::Eventually([&] { return result.has_value(); }));
    ASSERT_TRUE(result->Error);
    EXPECT_FALSE(result->ExitCode.has_value());
    c.check(result->Error);
    if (c.service == nullptr) EXPECT_FALSE(own.IsRunning());
  }
  EXPECT_TRUE(busy.IsRunning()) << "a refused run leaves the running one alone";
  holder.Cancel();
  EXPECT_TRUE(test::Eventually([&] { return !busy.IsRunning(); }, 10000));
}

TEST(CommandRunTest, ARunDestroyedWhileItsChildLivesCancelsItAndReportsNothing) {
  test::TempDir dir;
  const QString seen = QString::fromStdString((dir.Path() / "stdin").string());
  CommandService service(100);
  int reports = 0;
  {
    auto* parent = new QObject();
    auto* run = new CommandRun(service, RunShell("echo ready; cat > '" + seen + "'"), parent);
    QObject::connect(run, &CommandRun::Finished, [&] { ++reports; });
    run->Start();
    ASSERT_TRUE(test::Eventually([&] { return QFileInfo::exists(seen); }, 10000));
    delete parent;
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(reports, 0);
  EXPECT_EQ(test::ReadFile(dir.Path() / "stdin"), "cancel\n") << "the child was asked to stop and waited for";
  EXPECT_FALSE(service.IsRunning());
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra::gui

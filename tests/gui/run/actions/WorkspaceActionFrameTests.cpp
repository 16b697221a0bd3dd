#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <optional>

#include "gui/kit/dialogs/UserMessages.h"
#include "gui/run/actions/WorkspaceCommandRunner.h"
#include "gui/run/actions/WorkspaceDeleteAction.h"
#include "gui/run/actions/WorkspaceGcAction.h"
#include "gui/run/actions/WorkspaceSaveAction.h"
#include "gui/run/actions/WorkspaceVerifyAction.h"
#include "gui/run/actions/ActionTestFixture.h"
#include "gui/support/ActionOutcome.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using test::ActionTest;
using R = MessageWindowResult;

class WorkspaceActionFrameTest : public ActionTest {};

TEST_F(WorkspaceActionFrameTest, RunsEachActionWithItsArgumentsInTheWorkingFolder) {
  struct Case {
    const char* name;
    std::function<bool(WorkspaceActionFrameTest&)> run;
    QStringList argv;
    QString progressTitle;
    QString resultTitle;
  };
  const Case cases[] = {
      {"save full without space",
       [](auto& t) { return test::Outcome([&](ActionDone done) { WorkspaceSaveAction(t.commands_).TrySave(&t.owner_, t.Workspace(), " ", true, std::move(done)); }); },
       {"save", "--full"}, "Saving (Full scan)...", "Save completed"},
      {"save in a space",
       [](auto& t) { return test::Outcome([&](ActionDone done) { WorkspaceSaveAction(t.commands_).TrySave(&t.owner_, t.Workspace(), " dev ", false, std::move(done)); }); },
       {"save", "--space", "dev"}, "Saving...", "Save completed"},
      {"verify newest",
       [](auto& t) { return test::Outcome([&](ActionDone done) { WorkspaceVerifyAction(t.commands_).TryVerify(&t.owner_, t.Workspace(), "", " ", std::move(done)); }); },
       {"verify", "@0"}, "Verifying...", "Verify completed"},
      {"verify trimmed",
       [](auto& t) {
         return test::Outcome([&](ActionDone done) { WorkspaceVerifyAction(t.commands_).TryVerify(&t.owner_, t.Workspace(), " dev ", " S1 ", std::move(done)); });
       },
       {"verify", "--space", "dev", "S1"}, "Verifying...", "Verify completed"},
      {"delete after yes",
       [](auto& t) {
         t.driver_.Answer(R::Yes);
         return test::Outcome([&](ActionDone done) { WorkspaceDeleteAction(t.commands_).TryDelete(&t.owner_, t.Workspace(), " main ", " S1 ", std::move(done)); });
       },
       {"delete", "S1", "--space", "main"}, "Deleting...", "Delete completed"},
      {"gc", [](auto& t) { return test::Outcome([&](ActionDone done) { WorkspaceGcAction(t.commands_).TryGc(&t.owner_, t.Workspace(), std::move(done)); }); },
       {"gc", "--vacuum"}, "Running GC...", "GC completed"},
  };
  for (const Case& c : cases) {
    const int before = kovra_.Runs();
    const std::size_t messages = driver_.Messages.size();
    EXPECT_TRUE(c.run(*this)) << c.name;
    ASSERT_EQ(kovra_.Runs(), before + 1) << c.name;
    EXPECT_EQ(kovra_.Argv(before + 1), c.argv) << c.name;
    EXPECT_EQ(std::filesystem::path(kovra_.Cwd(before + 1).toStdString()),
              std::filesystem::canonical(workspace_.Path()))
        << c.name;
    EXPECT_EQ(driver_.ProgressTitles.back(), c.progressTitle) << c.name;
    ASSERT_GT(driver_.Messages.size(), messages) << c.name;
    const auto& result = driver_.Messages.back();
    EXPECT_EQ(result.Title, c.resultTitle) << c.name;
    EXPECT_EQ(result.Icon, MessageWindowIcon::Info) << c.name;
    EXPECT_TRUE(result.Details.startsWith("Working folder:\n" + Workspace() + "\n\nCommand:\nkovra " +
                                          c.argv.join(' ') + "\n\nTAIL (truncated):\n[run:"))
        << c.name << ": " << result.Details.toStdString();
    EXPECT_TRUE(!driver_.Progress.back() || !driver_.Progress.back()->isVisible())
        << c.name << ": the progress dialog closed itself";
  }
}

TEST_F(WorkspaceActionFrameTest, ReportsFailureWithTheExitCodeAndKeepsTheProgressDialogOpen) {
  kovra_.SetStdout("line one\nline two\n");
  kovra_.SetExit(6);
  EXPECT_FALSE(test::Outcome([&](ActionDone done) { WorkspaceVerifyAction(commands_).TryVerify(&owner_, Workspace(), "", "", std::move(done)); }));
  ASSERT_EQ(driver_.Messages.size(), 1u);
  EXPECT_EQ(driver_.Messages[0].Title, "Verify failed");
  EXPECT_EQ(driver_.Messages[0].Message, "'kovra verify' returned exit code 6.");
  EXPECT_EQ(driver_.Messages[0].Icon, MessageWindowIcon::Error);
  EXPECT_TRUE(driver_.Messages[0].Details.contains("line one\nline two\n[run:"));
  ASSERT_TRUE(driver_.Progress.back());
  EXPECT_EQ(driver_.Progress.back()->TitleText()->text(), "Verify failed (exit code 6)");
  EXPECT_TRUE(driver_.Progress.back()->CloseButton()->isVisible());
  EXPECT_TRUE(driver_.Progress.back()->Log().contains("line two"));
}

TEST_F(WorkspaceActionFrameTest, CancelWritesTheCancelLineAndReportsACancelledRun) {
  kovra_.WaitForStdin();
  kovra_.SetExit(130);
  driver_.OnProgress = [](ProgressWindow& window) { window.CancelButton()->click(); };
  EXPECT_FALSE(test::Outcome([&](ActionDone done) { WorkspaceSaveAction(commands_).TrySave(&owner_, Workspace(), "", false, std::move(done)); }));
  EXPECT_EQ(kovra_.Stdin(), "cancel\n");
  ASSERT_EQ(driver_.Messages.size(), 1u);
  EXPECT_EQ(driver_.Messages[0].Title, "Save canceled");
  EXPECT_EQ(driver_.Messages[0].Message, "The command was canceled.");
  EXPECT_EQ(driver_.Messages[0].Icon, MessageWindowIcon::Warning);
  // The message tells of the cancellation: no progress dialog stays behind it.
  ASSERT_EQ(driver_.Progress.size(), 1u);
  EXPECT_TRUE(driver_.Progress.back().isNull() || !driver_.Progress.back()->isVisible());
}

TEST_F(WorkspaceActionFrameTest, AnExitOf130WithoutCancelIsReportedAsCancelled) {
  kovra_.SetExit(130);
  EXPECT_FALSE(test::Outcome([&](ActionDone done) { WorkspaceGcAction(commands_).TryGc(&owner_, Workspace(), std::move(done)); }));
  EXPECT_EQ(driver_.Titles(), QStringList{"GC canceled"});
}

TEST_F(WorkspaceActionFrameTest, ARunThatFinishesWithZeroWhileCancelIsPressedCompleted) {
  kovra_.WaitForStdin();
  driver_.OnProgress = [](ProgressWindow& window) { window.CancelButton()->click(); };
  EXPECT_TRUE(test::Outcome([&](ActionDone done) { WorkspaceGcAction(commands_).TryGc(&owner_, Workspace(), std::move(done)); }));
  EXPECT_EQ(driver_.Titles(), QStringList{"GC completed"});
}

TEST_F(WorkspaceActionFrameTest, ASecondRunOnTheSameRunnerIsReportedAsAnUnexpectedError) {
  kovra_.WaitForStdin();
  kovra_.SetExit(130);
  bool inner = true;
  driver_.OnProgress = [&](ProgressWindow& window) {
    if (driver_.Progress.size() == 1) {
      inner = test::Outcome([&](ActionDone done) { WorkspaceGcAction(commands_).TryGc(&owner_, Workspace(), std::move(done)); });
      window.CancelButton()->click();
    }
  };
  EXPECT_FALSE(test::Outcome([&](ActionDone done) { WorkspaceVerifyAction(commands_).TryVerify(&owner_, Workspace(), "", "", std::move(done)); }));
  EXPECT_FALSE(inner);
  ASSERT_GE(driver_.Messages.size(), 2u);
  EXPECT_EQ(driver_.Messages[0].Title, "GC error");
  EXPECT_EQ(driver_.Messages[0].Details, "A command is already running.");
  EXPECT_EQ(driver_.Messages[1].Title, "Verify canceled");
}

// A window that closes mid-run lets its child go, and the child may hold the repository's lock
// while it stops: a command asked for meanwhile, here in another window's runner, waits for it
// and says so, then runs, instead of failing on our own child's lock.
TEST_F(WorkspaceActionFrameTest, ARunAskedForWhileAnAbandonedChildStopsWaitsForItThenRuns) {
  // The first run reads its cancel, then keeps going until the test lets it end.
  kovra_.SetHook("if [ \"$1\" = 1 ]; then cat > /dev/null; flock \"$KOVRA_FAKE_DIR/held\" true; fi\n");
  kovra_.Hold();
  CommandService closing(100);
  CommandLine save;
  save.FileName = QStringLiteral("kovra");
  save.ArgumentList = {QStringLiteral("save")};
  save.WorkingDirectory = Workspace();
  std::unique_ptr<CommandRun> abandoned = closing.Prepare(save);
  abandoned->Start();
  ASSERT_TRUE(test::Eventually([&] { return kovra_.Runs() == 1; }));
  abandoned.reset();
  EXPECT_TRUE(closing.IsRunning());

  QPointer<ProgressWindow> progress;
  driver_.OnProgress = [&](ProgressWindow& window) { progress = &window; };
  std::optional<bool> outcome;
  WorkspaceSaveAction(commands_).TrySave(&owner_, Workspace(), "", false, [&](bool ok) { outcome = ok; });
  ASSERT_TRUE(test::Eventually([&] { return !progress.isNull(); }));
  EXPECT_EQ(progress->TitleText()->text(), "Waiting for the previous command to stop…");
  EXPECT_TRUE(commands_.IsRunning());
  // Still waiting: nothing has started the second child.
  QTest::qWait(0);
  EXPECT_EQ(kovra_.Runs(), 1);
  EXPECT_FALSE(outcome.has_value());

  kovra_.Release();
  ASSERT_TRUE(test::Eventually([&] { return outcome.has_value(); }));
  EXPECT_TRUE(*outcome);
  EXPECT_EQ(kovra_.Runs(), 2);
  EXPECT_EQ(kovra_.Argv(2), QStringList{"save"});
  EXPECT_EQ(driver_.Titles().back(), "Save completed");
  EXPECT_FALSE(closing.IsRunning());
}

TEST_F(WorkspaceActionFrameTest, AChildThatCannotStartIsReportedAsFailedToStart) {
  WorkspaceCommandRun run;
  run.Commands = &commands_;
  run.Owner = &owner_;
  run.WorkspacePath = Workspace() + "/gone";
  run.Arguments = {"gc"};
  EXPECT_FALSE(test::Outcome([&](ActionDone done) { WorkspaceCommandRunner::Start(run, std::move(done)); }));
  ASSERT_EQ(driver_.Messages.size(), 1u);
  EXPECT_EQ(driver_.Messages[0].Title, "Failed to start kovra");
  EXPECT_EQ(driver_.Messages[0].Message, "The 'kovra' command could not be started.");
  EXPECT_TRUE(driver_.Messages[0].Details.endsWith("Make sure the CLI is installed and available in PATH."));
  EXPECT_EQ(driver_.Progress.back()->TitleText()->text(), "Failed to start");
}

TEST_F(WorkspaceActionFrameTest, ChecksTheWorkingFolderBeforeAnything) {
  test::TempDir plain;
  const std::pair<QString, QString> cases[] = {
      {" ", "No working folder"},
      {QString::fromStdString(plain.Str()), "Not initialized"},
      {QString::fromStdString(plain.Str() + "/gone"), "Folder not found"},
  };
  for (const auto& [folder, title] : cases) {
    driver_.Messages.clear();
    EXPECT_FALSE(test::Outcome([&](ActionDone done) { WorkspaceSaveAction(commands_).TrySave(&owner_, folder, "", false, std::move(done)); }));
    EXPECT_EQ(driver_.Titles(), QStringList{title});
  }
  test::WriteFile(plain.Path() / ".kovra", "a file, not a folder");
  EXPECT_FALSE(UserMessages::WorkspaceLooksInitialized(QString::fromStdString(plain.Str())));
  EXPECT_EQ(kovra_.Runs(), 0);
}

TEST_F(WorkspaceActionFrameTest, DeleteRunsNothingUnlessTheAnswerIsYes) {
  const std::pair<std::function<void()>, QStringList> refusals[] = {
      {[&] { driver_.Answer(R::No); }, {"Confirm delete"}},
      {[&] { driver_.Answer(R::Cancel); }, {"Confirm delete"}},
  };
  for (const auto& [answer, titles] : refusals) {
    driver_.Messages.clear();
    answer();
    EXPECT_FALSE(test::Outcome([&](ActionDone done) { WorkspaceDeleteAction(commands_).TryDelete(&owner_, Workspace(), "main", "S1", std::move(done)); }));
    EXPECT_EQ(driver_.Titles(), titles);
  }
  const auto& confirm = driver_.Messages[0];
  EXPECT_EQ(confirm.Buttons, MessageWindowButtons::YesNo);
  EXPECT_EQ(confirm.DefaultResult, R::No);
  EXPECT_TRUE(confirm.Details.endsWith("It NEVER deletes CAS chunk files (.zst)."));
  driver_.Messages.clear();
  EXPECT_FALSE(test::Outcome([&](ActionDone done) { WorkspaceDeleteAction(commands_).TryDelete(&owner_, Workspace(), " ", " ", std::move(done)); }));
  EXPECT_EQ(driver_.Messages.at(0).Message, "No space is selected.");
  driver_.Messages.clear();
  EXPECT_FALSE(test::Outcome([&](ActionDone done) { WorkspaceDeleteAction(commands_).TryDelete(&owner_, Workspace(), "main", " ", std::move(done)); }));
  EXPECT_EQ(driver_.Messages.at(0).Message, "No snapshot is selected.");
  // A confirmation that cannot be shown refuses.
  QWidget* none = nullptr;
  EXPECT_FALSE(test::Outcome([&](ActionDone done) { WorkspaceDeleteAction(commands_).TryDelete(none, Workspace(), "main", "S1", std::move(done)); }));
  EXPECT_EQ(kovra_.Runs(), 0);
}

}  // namespace
}  // namespace kovra::gui

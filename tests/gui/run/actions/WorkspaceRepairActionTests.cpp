#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <fmt/format.h>
#include <functional>

#include "gui/run/actions/ActionTestFixture.h"
#include "gui/run/actions/RepairCommandRunner.h"
#include "gui/run/actions/WorkspaceRepairAction.h"
#include "gui/support/ActionOutcome.h"
#include "support/ChildProcess.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using test::ActionTest;
using R = MessageWindowResult;
using Icon = MessageWindowIcon;

// What `kovra repair run` prints, with the dry run's three counts and the run's "Repaired".
std::string RunReport(int damaged, int recoverable, int unrecoverable) {
  return "Repair run\n\nRepairSet: 7\nSnapshot: S1\nSpace: dev\n\nMissing/corrupted normal chunks: " +
         std::to_string(damaged) + "\r\nRecoverable from repair data: " + std::to_string(recoverable) +
         "\r\nUnrecoverable: " + std::to_string(unrecoverable) + "\nRepaired: " +
         std::to_string(recoverable) + "\n";
}

const char* const kCleanEstimate =
    "Repair estimate for S1\n\nSource:\n  space: dev\n  chunks: 1234\n  size: 4.00 MiB\n\n"
    "Clean check:\n  missing chunks: 0\n  corrupted chunks: 0\n\nEstimated:\n"
    "  source logical bytes: 4.50 MiB\n  source CAS physical bytes: 2.00 MiB\n"
    "  repair shard bytes: 512.00 KiB\n  padding bytes: 10 B\n  segment padding bytes: 0 B\n"
    "  effective overhead: 25.00 %\n";

const char* const kDirtyEstimate =
    "Repair estimate for S1\n\nSource:\n  space: dev\n  chunks: 3\n  size: 30 B\n\n"
    "Clean check:\n  missing chunks: 1\n  corrupted chunks: 0\n\nsource snapshot is not clean.\n";

// Starts an operation and waits for the flag it hands over.
bool Done(const std::function<void(ActionDone)>& start) { return test::Outcome(start); }

// Starts an operation and waits for the preview it hands over.
template <typename Preview>
std::optional<Preview> Await(const std::function<void(std::function<void(std::optional<Preview>)>)>& start) {
  return test::AwaitOutcome<std::optional<Preview>>(start);
}

class WorkspaceRepairActionTest : public ActionTest {
 public:
  WorkspaceRepairAction repair_{commands_};
};

// Each operation with a space and selector in blanks: the exact command line, the progress
// title and the dialogs in order (the driver answers OK to every confirmation).
TEST_F(WorkspaceRepairActionTest, RunsEachOperationWithItsArgumentsAndDialogs) {
  struct Case {
    const char* name;
    std::function<bool(WorkspaceRepairActionTest&)> run;
    std::vector<QStringList> argv;
    QStringList progressTitles;
    QStringList messageTitles;
  };
  const Case cases[] = {
      {"estimate with confirmation",
       [](auto& t) {
         return Await<RepairEstimatePreview>([&](auto done) {
                  t.repair_.TryEstimateWithConfirmation(&t.owner_, t.Workspace(), " dev ", " S1 ", done);
                })
             .has_value();
       },
       {{"repair", "estimate", "--space", "dev", "S1"}},
       {"Estimating repair data..."},
       {"Repair Data Estimate", "Repair estimate completed"}},
      {"estimate alone shows no result",
       [](auto& t) {
         return Await<RepairEstimatePreview>(
                    [&](auto done) { t.repair_.TryEstimate(&t.owner_, t.Workspace(), " ", "@0", done); })
             .has_value();
       },
       {{"repair", "estimate", "--space", "main", "@0"}},
       {"Estimating repair data..."},
       {}},
      {"prepare with confirmation runs no estimate",
       [](auto& t) {
         return Done([&](ActionDone done) {
           t.repair_.TryPrepareWithConfirmation(&t.owner_, t.Workspace(), " dev ", " S1 ", done);
         });
       },
       {{"repair", "prepare", "--space", "dev", "S1"}},
       {"Preparing repair data..."},
       {"Prepare Repair Data", "Repair data prepared"}},
      {"verify",
       [](auto& t) {
         return Done(
             [&](ActionDone done) { t.repair_.TryVerifyRepair(&t.owner_, t.Workspace(), "", "S1", done); });
       },
       {{"repair", "verify", "--space", "main", "S1"}},
       {"Verifying repair data..."},
       {"Repair verify completed"}},
      {"dry run shows no result",
       [](auto& t) {
         return Await<RepairDryRunPreview>(
                    [&](auto done) { t.repair_.TryDryRun(&t.owner_, t.Workspace(), " dev ", " S1 ", done); })
             .has_value();
       },
       {{"repair", "run", "--space", "dev", "--dry-run", "S1"}},
       {"Repair dry run..."},
       {}},
      {"repair after a safe dry run",
       [](auto& t) {
         return Await<RepairRunPreview>([&](auto done) {
                  t.repair_.TryRepairMissingChunks(&t.owner_, t.Workspace(), " dev ", " S1 ", done);
                })
             .has_value();
       },
       {{"repair", "run", "--space", "dev", "--dry-run", "S1"}, {"repair", "run", "--space", "dev", "S1"}},
       {"Repair dry run...", "Repairing missing chunks..."},
       {"Repair Missing Chunks", "Repair completed"}},
      {"prune dry run",
       [](auto& t) {
         return Done(
             [&](ActionDone done) { t.repair_.TryPruneDryRun(&t.owner_, t.Workspace(), " dev ", done); });
       },
       {{"repair", "prune", "--space", "dev", "--dry-run"}},
       {"Checking repair prune..."},
       {"Repair prune dry run completed"}},
      {"prune",
       [](auto& t) {
         return Done([&](ActionDone done) {
           t.repair_.TryPruneWithConfirmation(&t.owner_, t.Workspace(), "\t", done);
         });
       },
       {{"repair", "prune", "--space", "main"}},
       {"Pruning repair data..."},
       {"Prune Repair Data", "Repair prune completed"}},
      {"clear dry run",
       [](auto& t) {
         return Done([&](ActionDone done) {
           t.repair_.TryClearCurrentSpaceDryRun(&t.owner_, t.Workspace(), "dev", done);
         });
       },
       {{"repair", "clear", "--space", "dev", "--dry-run"}},
       {"Checking repair clear..."},
       {"Repair clear dry run completed"}},
      {"clear",
       [](auto& t) {
         return Done([&](ActionDone done) {
           t.repair_.TryClearCurrentSpaceWithConfirmation(&t.owner_, t.Workspace(), " ", done);
         });
       },
       {{"repair", "clear", "--space", "main", "--force"}},
       {"Clearing repair data..."},
       {"Clear Repair Data", "Repair clear completed"}},
  };
  kovra_.SetStdout(std::string(kCleanEstimate) + RunReport(2, 2, 0));
  for (const Case& c : cases) {
    const int before = kovra_.Runs();
    driver_.Messages.clear();
    driver_.ProgressTitles.clear();
    EXPECT_TRUE(c.run(*this)) << c.name;
    ASSERT_EQ(kovra_.Runs(), before + static_cast<int>(c.argv.size())) << c.name;
    for (std::size_t i = 0; i < c.argv.size(); ++i) {
      EXPECT_EQ(kovra_.Argv(before + 1 + static_cast<int>(i)), c.argv[i]) << c.name;
      EXPECT_EQ(std::filesystem::path(kovra_.Cwd(before + 1).toStdString()),
                std::filesystem::canonical(workspace_.Path()))
          << c.name;
    }
    EXPECT_EQ(QStringList(driver_.ProgressTitles.begin(), driver_.ProgressTitles.end()), c.progressTitles)
        << c.name;
    EXPECT_EQ(driver_.Titles(), c.messageTitles) << c.name;
    EXPECT_TRUE(!driver_.Progress.back() || !driver_.Progress.back()->isVisible())
        << c.name << ": the progress dialog closed itself";
    if (!driver_.Messages.empty()) {
      EXPECT_EQ(driver_.Messages.back().Icon, Icon::Info) << c.name;
    }
  }
}

TEST_F(WorkspaceRepairActionTest, ReportsTheEstimateAndTheRepairWithTheirCounts) {
  kovra_.SetStdout(kCleanEstimate);
  const auto estimate = Await<RepairEstimatePreview>(
      [&](auto done) { repair_.TryEstimateWithConfirmation(&owner_, Workspace(), "dev", "S1", done); });
  ASSERT_TRUE(estimate);
  EXPECT_EQ(estimate->SourceChunks, 1234);
  const QString head = "Working folder:\n" + Workspace() + "\n\nSpace:\ndev\n\nSnapshot:\nS1\n\n";
  ASSERT_EQ(driver_.Messages.size(), 2u);
  EXPECT_EQ(driver_.Messages[0].Details, head + "No repair data will be written.");
  // The output as the parser reads it: one line per output line, blank lines left out.
  EXPECT_EQ(driver_.Messages[1].Message, "Repair data estimate finished successfully.");
  EXPECT_EQ(driver_.Messages[1].Details.toStdString(),
            (head + "Source chunks: " + QLocale().toString(1234) +
                "\nSource logical size: 4.50 MiB\nSource CAS physical bytes: 2.00 MiB\n"
                "Estimated repair shard bytes: 512.00 KiB\nPadding bytes: 10 B\nSegment padding bytes: 0 B\n"
                "Estimated overhead: 25.00 %\nMissing chunks: 0\nCorrupted chunks: 0\nSource clean: yes\n\n"
                "STDOUT:\n" + QString(kCleanEstimate).replace("\n\n", "\n").chopped(1))
                .toStdString());

  driver_.Messages.clear();
  kovra_.SetStdout(RunReport(3, 3, 0));
  const auto repaired = Await<RepairRunPreview>(
      [&](auto done) { repair_.TryRepairMissingChunks(&owner_, Workspace(), "dev", "S1", done); });
  ASSERT_TRUE(repaired);
  EXPECT_EQ(repaired->RepairedChunks, 3);
  EXPECT_EQ(repaired->RepairSetId, "7");
  ASSERT_EQ(driver_.Messages.size(), 2u);
  EXPECT_EQ(driver_.Messages[0].Message, "Restore recoverable chunks into normal repository storage?");
  EXPECT_TRUE(driver_.Messages[0].Details.startsWith(
      head + "Missing/corrupted chunks:\n3\n\nRecoverable:\n3\n\nUnrecoverable:\n0\n\nThis writes recovered "
             "chunks into normal repository storage.\nNo snapshots will be deleted.\n\nDry-run output:\n"
             "Repair run\n"));
  EXPECT_TRUE(driver_.Messages[1].Details.startsWith(
      "Working folder:\n" + Workspace() + "\n\nCommand:\nkovra repair run --space dev S1\n\n"
      "Missing/corrupted chunks:\n3\nRecoverable:\n3\nUnrecoverable:\n0\nRepaired:\n3\n\nTAIL (truncated):\n[run:"))
      << driver_.Messages[1].Details.toStdString();
}

TEST_F(WorkspaceRepairActionTest, RepairsOnlyWhenTheDryRunFoundDamageThatIsAllRecoverable) {
  std::string longList;
  for (int i = 0; i < 2500; ++i) longList += fmt::format("  {} (missing)\n", i);
  struct Case {
    const char* name;
    std::string dryRun;
    QString title;
    QString message;
    Icon icon;
  };
  const Case cases[] = {
      {"nothing damaged", RunReport(0, 0, 0), "Repair Missing Chunks", "No missing or corrupted chunks were found.",
       Icon::Info},
      {"one chunk unrecoverable", RunReport(2, 2, 1), "Repair blocked",
       "Some chunks are unrecoverable. GUI repair was not started.", Icon::Warning},
      {"nothing recoverable", RunReport(2, 0, 0), "Repair Missing Chunks", "No recoverable chunks were found.",
       Icon::Info},
      // The counts come before a chunk list longer than the runner's tail keeps.
      {"counts ahead of a long list", RunReport(2, 2, 1) + "\nUnrecoverable:\n" + longList, "Repair blocked",
       "Some chunks are unrecoverable. GUI repair was not started.", Icon::Warning},
  };
  kovra_.SetExit(6);
  for (const Case& c : cases) {
    const int before = kovra_.Runs();
    driver_.Messages.clear();
    kovra_.SetStdout(c.dryRun);
    EXPECT_FALSE(Await<RepairRunPreview>([&](auto done) {
      repair_.TryRepairMissingChunks(&owner_, Workspace(), "dev", "S1", done);
    })) << c.name;
    EXPECT_EQ(kovra_.Runs(), before + 1) << c.name << ": only the dry run ran";
    ASSERT_EQ(driver_.Messages.size(), 1u) << c.name;
    EXPECT_EQ(driver_.Messages[0].Title, c.title) << c.name;
    EXPECT_EQ(driver_.Messages[0].Message, c.message) << c.name;
    EXPECT_EQ(driver_.Messages[0].Icon, c.icon) << c.name;
  }
  EXPECT_TRUE(driver_.Messages[0].Details.startsWith(
      "Missing/corrupted chunks: 2\nRecoverable: 2\nUnrecoverable: 1\n\nUse the CLI for advanced partial repair "
      "if needed.\n\nRepair run\n"));
}

// Which exit codes each run takes as a success, and how a failure is reported.
TEST_F(WorkspaceRepairActionTest, ReportsFailedExitCodesPerOperation) {
  struct Case {
    const char* name;
    int exit;
    std::string stdoutText;
    std::function<bool(WorkspaceRepairActionTest&)> run;
    bool succeeds;
    QStringList titles;
    QString lastMessage;
  };
  const Case cases[] = {
      {"estimate of a source that is not clean",
       6,
       kDirtyEstimate,
       [](auto& t) {
         return Await<RepairEstimatePreview>([&](auto done) {
                  t.repair_.TryEstimateWithConfirmation(&t.owner_, t.Workspace(), "", "S1", done);
                })
             .has_value();
       },
       true,
       {"Repair Data Estimate", "Repair estimate completed with warnings"},
       "The selected snapshot has missing or corrupted chunks. Prepare repair data only after resolving the "
       "source CAS issues."},
      {"estimate exit 4",
       4,
       "",
       [](auto& t) {
         return Await<RepairEstimatePreview>(
                    [&](auto done) { t.repair_.TryEstimate(&t.owner_, t.Workspace(), "", "S1", done); })
             .has_value();
       },
       false,
       {"Repair estimate failed"},
       "'kovra repair estimate' returned exit code 4."},
      {"prepare exit 6",
       6,
       "",
       [](auto& t) {
         return Done(
             [&](ActionDone done) { t.repair_.TryPrepare(&t.owner_, t.Workspace(), "", "S1", done); });
       },
       false,
       {"Repair prepare failed"},
       "'kovra repair prepare' returned exit code 6."},
      {"verify of broken repair data",
       6,
       "",
       [](auto& t) {
         return Done(
             [&](ActionDone done) { t.repair_.TryVerifyRepair(&t.owner_, t.Workspace(), "", "S1", done); });
       },
       false,
       {"Repair verify failed"},
       "'kovra repair verify' returned exit code 6."},
      {"dry run without a repair set stops the repair",
       4,
       "RepairSet not found.\n",
       [](auto& t) {
         return Await<RepairRunPreview>([&](auto done) {
                  t.repair_.TryRepairMissingChunks(&t.owner_, t.Workspace(), "", "S1", done);
                })
             .has_value();
       },
       false,
       {"Repair dry run failed"},
       "'kovra repair run --dry-run' returned exit code 4."},
      {"a real repair that exits with 6 failed",
       6,
       RunReport(1, 1, 0),
       [](auto& t) {
         return Await<RepairRunPreview>([&](auto done) {
                  t.repair_.TryRepairMissingChunks(&t.owner_, t.Workspace(), "", "S1", done);
                })
             .has_value();
       },
       false,
       {"Repair Missing Chunks", "Repair run failed"},
       "'kovra repair run' returned exit code 6."},
      {"prune dry run exit 2",
       2,
       "",
       [](auto& t) {
         return Done([&](ActionDone done) { t.repair_.TryPruneDryRun(&t.owner_, t.Workspace(), "", done); });
       },
       false,
       {"Repair prune dry run failed"},
       "'kovra repair prune --dry-run' returned exit code 2."},
      {"clear exit 3",
       3,
       "",
       [](auto& t) {
         return Done([&](ActionDone done) {
           t.repair_.TryClearCurrentSpaceWithConfirmation(&t.owner_, t.Workspace(), "", done);
         });
       },
       false,
       {"Clear Repair Data", "Repair clear failed"},
       "'kovra repair clear --force' returned exit code 3."},
  };
  for (const Case& c : cases) {
    driver_.Messages.clear();
    kovra_.SetExit(c.exit);
    kovra_.SetStdout(c.stdoutText);
    EXPECT_EQ(c.run(*this), c.succeeds) << c.name;
    EXPECT_EQ(driver_.Titles(), c.titles) << c.name;
    ASSERT_FALSE(driver_.Messages.empty()) << c.name;
    EXPECT_EQ(driver_.Messages.back().Message, c.lastMessage) << c.name;
    if (c.succeeds) {
      EXPECT_EQ(driver_.Messages.back().Icon, Icon::Warning) << c.name;
      EXPECT_TRUE(driver_.Messages.back().Details.contains("\nSource clean: no\n\nSTDOUT:\n")) << c.name;
      continue;
    }
    EXPECT_EQ(driver_.Messages.back().Icon, Icon::Error) << c.name;
    EXPECT_EQ(driver_.Progress.back()->TitleText()->text(),
              c.titles.back() + " (exit code " + QString::number(c.exit) + ")")
        << c.name;
    EXPECT_TRUE(driver_.Progress.back()->CloseButton()->isVisible()) << c.name;
  }
  EXPECT_TRUE(driver_.Messages.back().Details.contains("\n\nCommand:\nkovra repair clear --space main --force\n\n"
                                                       "TAIL (truncated):\n[run:"));
}

TEST_F(WorkspaceRepairActionTest, ChecksTheFolderAndTheSnapshotBeforeAnything) {
  test::TempDir plain;
  const QString bare = QString::fromStdString(plain.Str());
  struct Case {
    QString folder;
    QString selector;
    QString title;
    QString message;
  };
  const Case cases[] = {
      {" ", "S1", "No working folder", "Select a working folder first."},
      {bare + "/gone", "S1", "Folder not found", "The working folder no longer exists."},
      {bare, "S1", "Not initialized", "This folder is not a Kovra workspace.\nNo '.kovra' was found."},
      {Workspace(), " ", "Prepare Repair Data", "Select a snapshot first."},
  };
  for (const Case& c : cases) {
    driver_.Messages.clear();
    EXPECT_FALSE(Done([&](ActionDone done) {
      repair_.TryPrepareWithConfirmation(&owner_, c.folder, "", c.selector, done);
    })) << c.title.toStdString();
    ASSERT_EQ(driver_.Messages.size(), 1u) << c.title.toStdString();
    EXPECT_EQ(driver_.Messages[0].Title, c.title);
    EXPECT_EQ(driver_.Messages[0].Message, c.message);
  }
  EXPECT_EQ(driver_.Messages[0].Details, "Repair data is prepared and verified per source snapshot.");
  const std::pair<std::function<bool()>, QString> titled[] = {
      {[&] {
         return Await<RepairEstimatePreview>([&](auto done) {
                  repair_.TryEstimateWithConfirmation(&owner_, Workspace(), "", "", done);
                })
             .has_value();
       },
       "Repair Data Estimate"},
      {[&] {
         return Await<RepairEstimatePreview>(
                    [&](auto done) { repair_.TryEstimate(&owner_, Workspace(), "", "", done); })
             .has_value();
       },
       "Repair estimate"},
      {[&] {
         return Done([&](ActionDone done) { repair_.TryVerifyRepair(&owner_, Workspace(), "", "", done); });
       },
       "Repair verify"},
      {[&] {
         return Await<RepairDryRunPreview>(
                    [&](auto done) { repair_.TryDryRun(&owner_, Workspace(), "", "", done); })
             .has_value();
       },
       "Repair dry run"},
      {[&] {
         return Await<RepairRunPreview>(
                    [&](auto done) { repair_.TryRepairMissingChunks(&owner_, Workspace(), "", "", done); })
             .has_value();
       },
       "Repair Missing Chunks"},
  };
  for (const auto& [run, title] : titled) {
    driver_.Messages.clear();
    EXPECT_FALSE(run());
    EXPECT_EQ(driver_.Titles(), QStringList{title});
  }
  driver_.Messages.clear();
  EXPECT_FALSE(Done([&](ActionDone done) { repair_.TryPruneDryRun(&owner_, bare, "main", done); }));
  EXPECT_EQ(driver_.Messages.at(0).Details, "Working folder:\n" + bare + "\n\nRun Workspace -> Initialize first.");
  EXPECT_EQ(kovra_.Runs(), 0);
}

// Declining runs nothing; Enter gives the default, which confirms only the repair and the prune;
// without a window to ask in, nothing that needs a confirmation runs.
TEST_F(WorkspaceRepairActionTest, RunsNothingThatWasNotConfirmed) {
  kovra_.SetStdout(RunReport(1, 1, 0));
  struct Case {
    const char* name;
    std::function<bool(QWidget*)> run;
    R enterGives;
    Icon icon;
    int runsBeforeConfirmation;
  };
  const Case cases[] = {
      {"estimate",
       [&](QWidget* o) {
         return Await<RepairEstimatePreview>(
                    [&](auto done) { repair_.TryEstimateWithConfirmation(o, Workspace(), "", "S1", done); })
             .has_value();
       },
       R::Cancel, Icon::Question, 0},
      {"prepare",
       [&](QWidget* o) {
         return Done(
             [&](ActionDone done) { repair_.TryPrepareWithConfirmation(o, Workspace(), "", "S1", done); });
       },
       R::Cancel, Icon::Question, 0},
      {"repair",
       [&](QWidget* o) {
         return Await<RepairRunPreview>(
                    [&](auto done) { repair_.TryRepairMissingChunks(o, Workspace(), "", "S1", done); })
             .has_value();
       },
       R::Ok, Icon::Question, 1},
      {"prune",
       [&](QWidget* o) {
         return Done([&](ActionDone done) { repair_.TryPruneWithConfirmation(o, Workspace(), "", done); });
       },
       R::Ok, Icon::Warning, 0},
      {"clear",
       [&](QWidget* o) {
         return Done([&](ActionDone done) {
           repair_.TryClearCurrentSpaceWithConfirmation(o, Workspace(), "", done);
         });
       },
       R::Cancel, Icon::Warning, 0},
  };
  for (const Case& c : cases) {
    const int before = kovra_.Runs();
    driver_.Messages.clear();
    driver_.Answer(R::Cancel);
    EXPECT_FALSE(c.run(&owner_)) << c.name;
    EXPECT_EQ(kovra_.Runs(), before + c.runsBeforeConfirmation) << c.name;
    ASSERT_EQ(driver_.Messages.size(), 1u) << c.name;
    EXPECT_EQ(driver_.Messages[0].Buttons, MessageWindowButtons::OkCancel) << c.name;
    EXPECT_EQ(driver_.Messages[0].DefaultResult, c.enterGives) << c.name;
    EXPECT_EQ(driver_.Messages[0].Icon, c.icon) << c.name;

    driver_.Messages.clear();
    EXPECT_FALSE(c.run(nullptr)) << c.name << " without a window";
    EXPECT_EQ(kovra_.Runs(), before + 2 * c.runsBeforeConfirmation) << c.name << " without a window";
    EXPECT_TRUE(driver_.Messages.empty()) << c.name;
  }
  EXPECT_TRUE(Done([&](ActionDone done) { repair_.TryVerifyRepair(nullptr, Workspace(), "", "S1", done); }))
      << "no confirmation needed";
  EXPECT_TRUE(driver_.Messages.empty());
}

TEST_F(WorkspaceRepairActionTest, ACancelledPruneClosesTheDialogAndReportsIt) {
  kovra_.WaitForStdin();
  kovra_.SetExit(130);
  driver_.OnProgress = [](ProgressWindow& window) { window.CancelButton()->click(); };
  EXPECT_FALSE(
      Done([&](ActionDone done) { repair_.TryPruneWithConfirmation(&owner_, Workspace(), "dev", done); }));
  EXPECT_EQ(kovra_.Stdin(), "cancel\n");
  EXPECT_EQ(driver_.Titles(), (QStringList{"Prune Repair Data", "Repair prune canceled"}));
  EXPECT_EQ(driver_.Messages[1].Message, "The command was canceled.");
  EXPECT_EQ(driver_.Messages[1].Icon, Icon::Warning);
  ASSERT_EQ(driver_.Progress.size(), 1u);
  EXPECT_TRUE(driver_.Progress.back().isNull() || !driver_.Progress.back()->isVisible());
}

TEST_F(WorkspaceRepairActionTest, ReportsAChildThatCannotStartAndARefusedSecondRun) {
  const RepairRunTexts texts{"Checking repair prune...", "Repair prune dry run canceled",
                             "Repair prune dry run failed", "repair prune --dry-run", false};
  EXPECT_FALSE(test::AwaitOutcome<std::optional<RepairCommandRun>>([&](RepairRunDone done) {
    RepairCommandRunner::Start(commands_, &owner_, Workspace() + "/gone", {"repair"}, texts, done);
  }));
  ASSERT_EQ(driver_.Messages.size(), 1u);
  EXPECT_EQ(driver_.Messages[0].Title, "Failed to start kovra");
  EXPECT_TRUE(driver_.Messages[0].Details.endsWith("\n\nMake sure the CLI is installed and available in PATH."));
  EXPECT_EQ(driver_.Progress.back()->TitleText()->text(), "Failed to start");

  driver_.Messages.clear();
  kovra_.WaitForStdin();
  kovra_.SetExit(130);
  std::optional<bool> inner;
  driver_.OnProgress = [&](ProgressWindow& window) {
    if (driver_.Progress.size() == 2) {
      repair_.TryPruneDryRun(&owner_, Workspace(), "", [&](bool pruned) { inner = pruned; });
      window.CancelButton()->click();
    }
  };
  EXPECT_FALSE(Done([&](ActionDone done) { repair_.TryVerifyRepair(&owner_, Workspace(), "", "S1", done); }));
  ASSERT_TRUE(test::Eventually([&] { return inner.has_value(); }));
  EXPECT_FALSE(*inner);
  // The refusal and the cancelled run's end are reported in whichever order their events come.
  ASSERT_EQ(driver_.Messages.size(), 2u);
  const bool refusalFirst = driver_.Messages[0].Title == "Repair prune dry run failed";
  const auto& refusal = driver_.Messages[refusalFirst ? 0 : 1];
  EXPECT_EQ(refusal.Title, "Repair prune dry run failed");
  EXPECT_EQ(refusal.Message, "An unexpected error occurred while running the repair command.");
  EXPECT_TRUE(refusal.Details.contains("A command is already running."));
  EXPECT_EQ(driver_.Messages[refusalFirst ? 1 : 0].Title, "Repair verify canceled");
  EXPECT_EQ(kovra_.Runs(), 1);
}

// The desktop program's repair road with the real kovra: prepare repair data, lose one chunk
// file to damage, repair it from the dry run's go-ahead, and verify the repair data and the files.
TEST(WorkspaceRepairActionEndToEndTest, PrepareDamageRepairVerify) {
  test::TempDir folder;
  test::FakeKovra kovra;
  kovra.PassThrough();
  test::DialogDriver driver;
  QWidget owner;
  owner.show();
  CommandService commands(2000);
  WorkspaceRepairAction repair(commands);
  const QString workspace = QString::fromStdString(folder.Str());
  const std::string content(300000, 'k');
  test::WriteFile(folder.Path() / "data/big.bin", content);
  test::WriteFile(folder.Path() / "notes.txt", "a small file");
  ASSERT_EQ(test::RunKovra({"init"}, {.workingDirectory = folder.Path()}).exitCode, 0);
  ASSERT_EQ(test::RunKovra({"save"}, {.workingDirectory = folder.Path()}).exitCode, 0);

  ASSERT_TRUE(
      Done([&](ActionDone done) { repair.TryPrepareWithConfirmation(&owner, workspace, "", "@0", done); }));
  std::vector<std::filesystem::path> chunks;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path() / ".kovra/store/cas")) {
    if (entry.is_regular_file() && entry.path().extension() == ".zst") chunks.push_back(entry.path());
  }
  ASSERT_FALSE(chunks.empty());
  std::filesystem::remove(chunks.front());
  test::WriteFile(chunks.front(), "not a zstd frame");

  const auto repaired = Await<RepairRunPreview>(
      [&](auto done) { repair.TryRepairMissingChunks(&owner, workspace, " ", "@0", done); });
  ASSERT_TRUE(repaired);
  EXPECT_EQ(repaired->MissingOrCorruptedChunks, 1);
  EXPECT_EQ(repaired->RepairedChunks, 1);
  EXPECT_EQ(repaired->Space, "main");
  EXPECT_TRUE(Done([&](ActionDone done) { repair.TryVerifyRepair(&owner, workspace, "main", "@0", done); }));
  EXPECT_EQ(test::RunKovra({"validate", "@0"}, {.workingDirectory = folder.Path()}).exitCode, 0);
  EXPECT_EQ(driver.Titles(), (QStringList{"Prepare Repair Data", "Repair data prepared", "Repair Missing Chunks",
                                          "Repair completed", "Repair verify completed"}));
}


// A failed run's dialog stays open above the window that ran it, and closes with that window.
TEST_F(WorkspaceRepairActionTest, AFailedRunsDialogClosesWithTheWindowThatRanIt) {
  QDialog window(&owner_);
  window.show();
  kovra_.SetStderr("Error: 1 chunk is damaged.\n");
  kovra_.SetExit(6);
  EXPECT_FALSE(Done([&](ActionDone done) { repair_.TryVerifyRepair(&window, Workspace(), "", "S1", done); }));
  ASSERT_FALSE(driver_.Progress.empty());
  const QPointer<ProgressWindow> failed = driver_.Progress.back();
  ASSERT_TRUE(failed && failed->isVisible());
  EXPECT_EQ(failed->parentWidget(), &window);
  window.close();
  EXPECT_TRUE(test::Eventually([&] { return failed.isNull() || !failed->isVisible(); }));
}

}  // namespace
}  // namespace kovra::gui

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <stop_token>
#include <string>
#include <vector>

#include "cli/repair/RepairClearCommand.h"
#include "cli/repair/RepairFailureReport.h"
#include "cli/repair/RepairPruneCommand.h"
#include "cli/repair/RepairReportWriter.h"
#include "cli/repair/RepairRunCommand.h"
#include "cli/repair/RepairVerifyCommand.h"
#include "core/common/KovraErrors.h"
#include "core/repair/database/RepairMutationRollbackScope.h"
#include "core/repair/operations/RepairRunService.h"
#include "support/GoldenText.h"
#include "support/PreparedRepairWorkspace.h"

// The run, verify, prune and clear subcommands called in this process: their cancel messages,
// the rollback report of a failed undo, and the caps of the long lists in their blocks.
namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

// Standard output and standard error go to strings, and the current directory is `folder`, until
// destruction.
class CapturedRun {
 public:
  explicit CapturedRun(const fs::path& folder)
      : previousFolder_(fs::current_path()),
        previousOut_(std::cout.rdbuf(out_.rdbuf())),
        previousErr_(std::cerr.rdbuf(err_.rdbuf())) {
    fs::current_path(folder);
  }
  ~CapturedRun() {
    std::cout.rdbuf(previousOut_);
    std::cerr.rdbuf(previousErr_);
    fs::current_path(previousFolder_);
  }
  std::string Out() const { return out_.str(); }
  std::string Err() const { return err_.str(); }

 private:
  std::ostringstream out_, err_;
  fs::path previousFolder_;
  std::streambuf* previousOut_;
  std::streambuf* previousErr_;
};

using Subcommand = int (*)(const std::vector<std::string>&, std::stop_token);

TEST(RepairSubcommandReportTest, EachSubcommandNamesItsCancel) {
  const test::PreparedRepairWorkspace prepared;
  const struct {
    Subcommand run;
    std::vector<std::string> args;
    std::string message;
  } rows[] = {
      {&RepairVerifyCommand::Run, {"@0"}, "Repair verify was canceled.\n"},
      {&RepairRunCommand::Run, {"--dry-run", "@0"}, "Repair dry-run was canceled.\n"},
      {&RepairRunCommand::Run, {"@0"}, "Repair run was canceled.\n"},
      {&RepairPruneCommand::Run, {}, "Repair prune was canceled.\n"},
      {&RepairPruneCommand::Run, {"--dry-run"}, "Repair prune was canceled.\n"},
      {&RepairClearCommand::Run, {"--all-spaces", "--force"}, "Repair clear was canceled.\n"},
  };
  std::stop_source stop;
  stop.request_stop();
  for (const auto& row : rows) {
    const CapturedRun captured(prepared.Workspace().Root());
    EXPECT_EQ(row.run(row.args, stop.get_token()), 130) << row.message;
    EXPECT_EQ(captured.Out(), "") << row.message;
    EXPECT_TRUE(captured.Err().ends_with(row.message)) << captured.Err();
  }
}

TEST(RepairSubcommandReportTest, AFailedUndoIsReportedWithBothFailures) {
  RepairMutationRollbackScope scope;
  scope.RegisterRollback(
      [] { throw FileNotFoundError("Normal CAS backup not found. Missing file: '/q/A.zst'."); });
  scope.RegisterRollback([] { throw IoError("The disk is full."); });
  try {
    RepairRunService::AbortOrThrowCombined(
        scope, std::make_exception_ptr(IoError("Access to the path '/c/B.zst' is denied.")));
    FAIL() << "the failed undo went unreported";
  } catch (const AggregateError& e) {
    ASSERT_TRUE(RepairFailureReport::IsRollbackFailure(e));
    std::ostringstream err;
    RepairFailureReport::PrintRollbackFailure(err, e);
    EXPECT_EQ(err.str(), test::GoldenText("repair_rollback_failure.txt", {}, err.str()));
  }
}

TEST(RepairSubcommandReportTest, LongListsShowFiftyEntriesAndHowManyMore) {
  RepairRunResult run;
  run.RepairSet = RepairSetRow{};
  for (int i = 0; i < 120; ++i) {
    run.Results.push_back({fmt::format("{:064X}", i), 1, "missing", true, true, std::nullopt});
  }
  run.Results.push_back({std::string(64, 'F'), 1, "corrupted", false, false, "no group"});
  const std::string text = RepairReportWriter::FormatRun(run);
  EXPECT_NE(
      text.find(fmt::format("  {:064X} (missing) repaired\n  ... 70 more\n\nUnrecoverable:\n  "
                            "{} (corrupted)\n    reason: no group\n",
                            49, std::string(64, 'F'))),
      std::string::npos)
      << text;
  EXPECT_EQ(text.find(fmt::format("{:064X}", 50)), std::string::npos);

  RepairPruneResult prune;
  prune.DryRun = true;
  for (int i = 0; i < 51; ++i) prune.OrphanRepairGroupIds.push_back(i + 1);
  EXPECT_NE(
      RepairReportWriter::FormatPrune(prune).find("Orphan RepairGroups: 51\n  RepairGroup 1\n"),
      std::string::npos);
  EXPECT_NE(RepairReportWriter::FormatPrune(prune).find("  RepairGroup 50\n  ... 1 more\n"),
            std::string::npos);
}

}  // namespace
}  // namespace kovra

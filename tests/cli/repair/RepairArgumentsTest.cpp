/*
 * Runs the kovra program in three kinds of directory and checks its exit code, standard output and
 * standard error, then calls the RepairArguments parsers directly for rules that need no
 * repository. A command line that breaks the syntax gives exit code 2 with the usage after the
 * message. A malformed snapshot selector also gives 2 but no usage, and a missing snapshot,
 * workspace or manifest gives 4. The direct calls write their messages to a string stream and
 * return a struct whose ExitCode is empty when the arguments were accepted.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/repair/RepairArguments.h"
#include "core/common/KovraConfig.h"
#include "support/ChildProcess.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

// The refusals of `kovra repair` and its subcommands: the message, the usage after it, the exit
// code, and that parsing comes before the workspace check.
namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::ProcessOptions;
using test::RunKovra;

// Comparisons append this directly to the expected message, so stray text between the message and
// the usage makes a test fail.
const std::string kUsageStart = "Usage:\n  kovra repair estimate [--space <space>]";
const std::string kUsageEnd =
    "  - Source snapshots must remain available for repair to be valid.\n";

// Workspace holds one saved snapshot, NoManifest has just an empty .kovra folder, and Outside has
// no .kovra at all.
enum class Place { Workspace, NoManifest, Outside };

// One refused command line, with the directory it runs in and what it must leave behind.
struct Case {
  Place place;
  std::vector<std::string> args;
  int exitCode;
  // Standard error up to the usage; without usage, its end (after any progress lines).
  std::string err;
  // Chooses the comparison: true wants err and the usage at the very start of standard error and
  // the usage's last line at its end, false wants err at the end.
  bool usage = true;
};

// Each row runs as its own process, so the rows cover the whole way from the command line to the
// exit code.
TEST(RepairArgumentsTest, RefusalsOfTheCommandLineAndTheWorkspace) {
  test::SnapshotWorkspace w;
  test::WriteFile(w / "a.txt", "a\n");
  // Exactly one snapshot is saved, which is why '@5' is answered with "Max is '@0'" below.
  w.Save();
  test::TempDir noManifest;
  // The folder alone is enough to pass the workspace check, so the commands get as far as looking
  // for manifest.db.
  fs::create_directories(noManifest / ".kovra");
  test::TempDir outside;

  // Zero, a negative number and a word that is no number share this one message.
  const std::string positive = "Error: --parallel must be a positive integer.\n"
                               "       Example: --parallel 4\n";
  const std::string notWorkspace = "Error: This directory is not a Kovra workspace.\n"
                                   "       Please run 'kovra init' first.\n";
  // Several rows fix how names are read. "Foo" is reported as 'foo', " Estimate " and "PREPARE"
  // are recognised because they get as far as the --parallel check, and --PARALLEL counts as a
  // second --parallel. A blank selector is treated like a missing one. In the Outside directory,
  // status --x gives 2 while plain status gives 4, which shows the order of the two checks.
  const std::vector<Case> cases{
      {Place::Workspace, {"repair"}, 2, "Error: Missing repair subcommand.\n"},
      {Place::Workspace, {"repair", "Foo"}, 2, "Error: Unknown repair subcommand 'foo'.\n"},
      {Place::Workspace, {"repair", ""}, 2, "Error: Unknown repair subcommand ''.\n"},
      {Place::Workspace, {"repair", "estimate", "--parallel", "0", "@0"}, 2, positive},
      {Place::Workspace, {"repair", " Estimate ", "--parallel", "-3", "@0"}, 2, positive},
      {Place::Workspace, {"repair", "PREPARE", "--parallel", "x", "@0"}, 2, positive},
      {Place::Workspace, {"repair", "estimate", "@0", "--parallel"}, 2,
       "Error: --parallel requires a value.\n       Example: --parallel 4\n"},
      {Place::Workspace, {"repair", "prepare", "--parallel", "2", "--PARALLEL", "3", "@0"}, 2,
       "Error: --parallel can be specified only once.\n"},
      {Place::Workspace, {"repair", "estimate", "@0", "@1"}, 2, "Error: Too many arguments.\n"},
      {Place::Workspace, {"repair", "estimate", "-x", "@0"}, 2, "Error: Unknown option '-x'.\n"},
      {Place::Workspace, {"repair", "estimate", "--help"}, 2,
       "Error: Unknown option '--help'.\n"},
      {Place::Workspace, {"repair", "prepare"}, 2, "Error: Snapshot selector is required.\n"},
      {Place::Workspace, {"repair", "prepare", "  "}, 2,
       "Error: Snapshot selector is required.\n"},
      {Place::Workspace, {"repair", "estimate", "@0", "--space"}, 2,
       "Error: --space requires a value.\n"},
      {Place::Workspace, {"repair", "estimate", "--space", "a", "--Space", "b", "@0"}, 2,
       "Error: --space can be specified only once.\n"},
      {Place::Workspace, {"repair", "status", "extra"}, 2, "Error: Unknown argument 'extra'.\n"},
      {Place::Workspace, {"repair", "status", "--help"}, 2,
       "Error: Unknown argument '--help'.\n"},
      {Place::Workspace, {"repair", "status", "--space", " "}, 2,
       "Error: --space requires a non-blank value.\n"},
      {Place::Workspace, {"repair", "estimate", "@x"}, 2,
       "Error: Invalid snapshot selector '@x'. Use '@0' for latest, '@1' for previous, etc.\n",
       false},
      {Place::Workspace, {"repair", "estimate", "@-1"}, 2,
       "Error: Invalid snapshot selector '@-1'. '@N' must be >= 0.\n", false},
      {Place::Workspace, {"repair", "estimate", "@5"}, 4,
       "Error: Snapshot selector '@5' is out of range for space 'main'. Max is '@0'.\n", false},
      {Place::Workspace, {"repair", "prepare", "--space", "nope", "@0"}, 4,
       "Error: No snapshots found for space 'nope'.\n", false},
      {Place::Workspace, {"repair", "prepare", "ffff"}, 4,
       "Error: Snapshot 'ffff' not found in space 'main'.\n", false},
      {Place::Outside, {"repair", "prune", "--dry-run"}, 4, notWorkspace, false},
      {Place::Outside, {"repair", "clear", "--all-spaces", "--force"}, 4, notWorkspace, false},
      {Place::NoManifest, {"repair", "run", "--dry-run", "@0"}, 4,
       "Error: ManifestDB not found in this workspace.\n       Expected at: " +
           (noManifest / ".kovra/store/manifests/manifest.db").string() +
           "\n       Please run 'kovra save' first.\n",
       false},
      {Place::Outside, {"repair", "estimate", "@0"}, 4, notWorkspace, false},
      {Place::Outside, {"repair", "status"}, 4, notWorkspace, false},
      {Place::Outside, {"repair", "status", "--x"}, 2, "Error: Unknown argument '--x'.\n"},
      {Place::NoManifest, {"repair", "prepare", "@0"}, 4,
       "Error: ManifestDB not found in this workspace.\n       Expected at: " +
           (noManifest / ".kovra/store/manifests/manifest.db").string() +
           "\n       Please run 'kovra save' first.\n",
       false},
  };
  for (const Case& c : cases) {
    ProcessOptions options;
    options.workingDirectory = c.place == Place::Workspace    ? w.Root()
                               : c.place == Place::NoManifest ? noManifest.Path()
                                                              : outside.Path();
    const auto r = RunKovra(c.args, options);
    // The arguments are printed with every failure, since the loop gives no other hint of which
    // row failed.
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << label << "\n" << r.err;
    // Refusals belong on standard error alone, so a caller that reads standard output gets
    // nothing.
    EXPECT_EQ(r.out, "") << label;
    if (c.usage) {
      // rfind with position 0 can match at the start only, so this is a prefix test.
      EXPECT_EQ(r.err.rfind(c.err + kUsageStart, 0), 0u) << label << "\n" << r.err;
      EXPECT_TRUE(r.err.ends_with(kUsageEnd)) << label << "\n" << r.err;
    } else {
      EXPECT_TRUE(r.err.ends_with(c.err)) << label << "\n" << r.err;
    }
  }

  // Without manifest.db, status goes on: there is nothing to list.
  ProcessOptions options;
  // The same directory made prepare and run fail with 4 above. The commands below accept it,
  // because a missing manifest.db does not stop status or a dry run of prune or clear.
  options.workingDirectory = noManifest.Path();
  const auto status = RunKovra({"repair", "status"}, options);
  EXPECT_EQ(status.exitCode, 0) << status.err;
  EXPECT_EQ(status.out, "Repair status\n\nNo RepairSet found.\n");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"repair", "prune", "--dry-run"}, {"repair", "clear", "--all-spaces", "--dry-run"}}) {
    const auto r = RunKovra(args, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The newlines on both sides make sure the sentence stands on a line of its own.
    EXPECT_NE(r.out.find("\nNo repair data was deleted.\n"), std::string::npos) << r.out;
  }
}

// The three ways to ask for help must give the same opening on standard output with exit code 0,
// unlike --help after a subcommand, which is refused.
TEST(RepairArgumentsTest, HelpAndTheParallelNote) {
  test::SnapshotWorkspace w;
  test::WriteFile(w / "a.txt", "a\n");
  w.Save();
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"repair", "--help"}, {"repair", "-h"}, {"help", "repair"}}) {
    ProcessOptions options;
    options.workingDirectory = w.Root();
    const auto r = RunKovra(args, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Prepare, inspect, and run repair data for normal CAS objects.\n\n" +
                              kUsageStart,
                          0),
              0u)
        << r.out;
  }

  // The expected limit is computed as at least 1, so the test fits the machine it runs on. With 8
  // processors the note reads "clamped to 8 (cpu=8)". The value 4096 has to exceed the processor
  // count for a note to appear.
  const int cpu = std::max(1, KovraConfig::AvailableProcessorCount());
  const auto r = w.Kovra({"repair", "estimate", "--parallel", "4096", "@0"});
  // Too large a value is lowered and the run goes on, whereas zero or a negative one is refused.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.rfind("Note: --parallel 4096 is clamped to " + std::to_string(cpu) +
                            " (cpu=" + std::to_string(cpu) + ").\n",
                        0),
            0u)
      << r.err;
  // The report must show the lowered number, so the limit reaches the run itself and not just the
  // note.
  EXPECT_NE(r.out.find("  clean check parallel: " + std::to_string(cpu) + "\n"),
            std::string::npos)
      << r.out;
  // Without the option nothing is clamped, so no note may appear.
  const auto plain = w.Kovra({"repair", "estimate", "@0"});
  EXPECT_EQ(plain.err.find("Note:"), std::string::npos) << plain.err;
}

// run, prune and clear are parsed here for the subcommands that use these rules.
TEST(RepairArgumentsTest, RunPruneAndClearRules) {
  // A command line for ParseClear, without the leading "repair clear", and the message it should
  // cause.
  struct ClearCase {
    std::vector<std::string> args;
    std::string error;  // empty: accepted
  };
  const std::string scope =
      "Error: repair clear requires exactly one scope: --space <space> or --all-spaces.\n";
  const std::string action =
      "Error: repair clear requires exactly one action: --dry-run or --force.\n";
  // The scope is checked before the action: --space a --all-spaces breaks both rules and gets the
  // scope message. A blank --space counts as no scope. Repeating --dry-run is accepted, but
  // repeating --space is an error.
  const std::vector<ClearCase> clears{
      {{"--dry-run"}, scope},
      {{"--space", "a", "--all-spaces", "--dry-run"}, scope},
      {{"--space", "a", "--all-spaces"}, scope},
      {{"--space", " ", "--force"}, scope},
      {{"--space", "", "--dry-run"}, scope},
      {{"--space", "a", "--space", "b", "--force"}, "Error: --space can be specified only once.\n"},
      {{"--all-spaces"}, action},
      {{"--all-spaces", "--dry-run", "--force"}, action},
      {{"--all-spaces", "--dry-run", "--dry-run"}, ""},
      {{"--SPACE", "a", "--Force"}, ""},
      {{"--space", "a", "--force", "extra"}, "Error: Unknown argument 'extra'.\n"},
  };
  for (const auto& c : clears) {
    std::ostringstream err;
    const auto parsed = RepairArguments::ParseClear(c.args, err);
    const std::string label = ::testing::PrintToString(c.args);
    if (c.error.empty()) {
      // ExitCode is an optional, so this demands that no code was set at all; a stored 0 would
      // fail too.
      EXPECT_FALSE(parsed.ExitCode) << label << err.str();
      EXPECT_EQ(err.str(), "") << label;
    } else {
      EXPECT_EQ(parsed.ExitCode, 2) << label;
      EXPECT_EQ(err.str().rfind(c.error + kUsageStart, 0), 0u) << label << "\n" << err.str();
    }
  }
  std::ostringstream clearErr;
  // The fields are, in order, the space, all spaces, dry run, force and the exit code. The
  // parentheses around the braces are needed because the macro would otherwise split its arguments
  // at the commas.
  EXPECT_EQ(RepairArguments::ParseClear({"--space", "a", "--dry-run"}, clearErr),
            (RepairArguments::Clear{"a", false, true, false, std::nullopt}));
  // A blank --space is dropped instead of clashing with --all-spaces, so the scope is valid and
  // the space stays empty.
  EXPECT_EQ(RepairArguments::ParseClear({"--space", "  ", "--all-spaces", "--dry-run"}, clearErr),
            (RepairArguments::Clear{std::nullopt, true, true, false, std::nullopt}));

  std::ostringstream pruneErr;
  // The option is still recognised, so its user is told what to type instead of getting the
  // general message for an unknown argument.
  EXPECT_EQ(RepairArguments::ParsePrune({"--apply"}, pruneErr).ExitCode, 2);
  EXPECT_EQ(pruneErr.str().rfind("Error: --apply was removed. Use 'repair prune' to delete orphan "
                                 "repair data or 'repair prune --dry-run' to preview it.\n",
                                 0),
            0u);
  std::ostringstream pruneOk;
  // An accepted prune keeps the space name as given and leaves the exit code empty.
  EXPECT_EQ(RepairArguments::ParsePrune({"--dry-run", "--space", "dev"}, pruneOk),
            (RepairArguments::Prune{"dev", true, std::nullopt}));

  std::ostringstream runErr;
  // An option by itself does not make a run: the selector is still required.
  EXPECT_EQ(RepairArguments::ParseRun({"--dry-run"}, runErr).ExitCode, 2);
  EXPECT_EQ(runErr.str().rfind("Error: Snapshot selector is required.\n", 0), 0u);
  std::ostringstream runOk;
  // The option may follow the selector and be written in capitals, while the selector is kept as
  // typed.
  EXPECT_EQ(RepairArguments::ParseRun({"@1", "--DRY-RUN"}, runOk),
            (RepairArguments::Run{"@1", std::nullopt, true, std::nullopt}));
  std::ostringstream verifyErr;
  // The second argument says whether --parallel is allowed. With false, even the valid value 2 and
  // a good selector are refused, and the message names the subcommand as the reason.
  EXPECT_EQ(RepairArguments::ParseSnapshot({"--parallel", "2", "@0"}, false, verifyErr).ExitCode,
            2);
  EXPECT_EQ(verifyErr.str().rfind(
                "Error: --parallel is not valid for this repair subcommand.\n" + kUsageStart, 0),
            0u)
      << verifyErr.str();
}

}  // namespace
}  // namespace kovra

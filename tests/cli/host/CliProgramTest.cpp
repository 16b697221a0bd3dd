#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/host/CliVersion.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace kovra::test {
namespace KOVRA_UNITY_ID {

std::string ExpectedUsage() {
  return "Kovra CLI(" + CliVersion::Text() +
         ")\n"
         "\n"
         "Usage:\n"
         "  kovra <command> [options]\n"
         "  kovra help <command>\n"
         "\n"
         "Commands:\n"
         "  activity   Show and maintain the local operation activity history.\n"
         "  autonote   Write a note of what changed between two snapshots into the newer one's "
         "note.\n"
         "  autosave   Create a snapshot only when the workspace changed since the latest one.\n"
         "  config     Show/Init/Set/Validate .kovra/config.json.\n"
         "  delete     Delete a snapshot and its manifest-db entry. This command does not "
         "delete CAS chunk files.\n"
         "  diff       Show diff between two snapshots, or snapshot vs working folder.\n"
         "  diff-file  Check one file by size and content hash.\n"
         "  diff-text  Show a unified text diff for one file.\n"
         "  extract    Extract a compact snapshot into an external output directory.\n"
         "  fuse       Fuse two CAS snapshots into a new snapshot.\n"
         "  gc         Garbage-collect unreachable CAS objects and maintain cache DBs.\n"
         "  history    List/Show/Resolve snapshot history under .kovra/snapshots/<space>/\n"
         "  init       Initialize a Kovra workspace in the current directory.\n"
         "  note       List/Show/Edit snapshot notes.\n"
         "  repair     Prepare, inspect, and run repair data for normal CAS objects.\n"
         "  restore    Restore files from a selected snapshot without deleting extra files.\n"
         "  save       Create a snapshot in the current workspace.\n"
         "  space      List/Create/Use/Rename/Current/Delete spaces under "
         ".kovra/snapshots/<space>/\n"
         "  validate   Validate snapshot content against manifest.db hashes.\n"
         "  verify     Verify snapshot integrity based on ManifestDB + CAS.\n"
         "  version    Show the Kovra CLI version.\n"
         "\n"
         "Run 'kovra <command> --help' for command-specific usage.\n";
}

const std::string kVersionUsage =
    "Usage:\n"
    "    kovra version\n"
    "    kovra version --json\n"
    "\n"
    "Description:\n"
    "    Shows the current Kovra CLI version.\n"
    "\n"
    "Options:\n"
    "    --json\n"
    "        Output machine-readable JSON.";

std::string ExpectedVersionHelp() {
  return "Show the Kovra CLI version.\n\n" + kVersionUsage + "\n";
}

ProcessOptions WorkingIn(const std::filesystem::path& directory) {
  ProcessOptions options;
  options.workingDirectory = directory;
  return options;
}

struct DispatchCase {
  std::vector<std::string> args;
  int exitCode;
  std::string out;
  std::string err;
};

TEST(CliProgramTest, DispatchesHelpFormsAndUnknownWords) {
  const std::vector<DispatchCase> cases = {
      {{}, 0, ExpectedUsage(), ""},
      {{"help"}, 0, ExpectedUsage(), ""},
      {{"HELP"}, 0, ExpectedUsage(), ""},
      {{"-h"}, 0, ExpectedUsage(), ""},
      {{"--help"}, 0, ExpectedUsage(), ""},
      {{"HELP", "version"}, 0, ExpectedVersionHelp(), ""},
      {{"help", "VERSION", "ignored"}, 0, ExpectedVersionHelp(), ""},
      {{"version", "-h"}, 0, ExpectedVersionHelp(), ""},
      {{"Version", "--help", "x"}, 0, ExpectedVersionHelp(), ""},
      {{"version", "help"}, 0, ExpectedVersionHelp(), ""},
      {{"help", "nosuch"}, 2, ExpectedUsage(), "Unknown command: nosuch\n"},
      {{"--version"}, 2, ExpectedUsage(), "Unknown command: --version\n"},
      {{"-H"}, 2, ExpectedUsage(), "Unknown command: -H\n"},
      {{"vers"}, 2, ExpectedUsage(), "Unknown command: vers\n"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    const auto result = RunKovra(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
}

TEST(CliProgramTest, VersionPrintsPlainTextOrJson) {
  const std::string version = CliVersion::Text();
  const std::vector<DispatchCase> cases = {
      {{"version"}, 0, "Kovra CLI " + version + "\n", ""},
      {{"VERSION", "--json"}, 0, "{\n  \"version\": \"" + version + "\"\n}\n", ""},
      {{"version", "--JSON"}, 0, "{\n  \"version\": \"" + version + "\"\n}\n", ""},
      {{"version", "--json", "--json"}, 2, "Use:\n" + kVersionUsage + "\n",
       "unknown option: --json --json\n"},
      {{"version", "-H"}, 2, "Use:\n" + kVersionUsage + "\n", "unknown option: -H\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const auto result = RunKovra(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
}

TEST(CliProgramTest, VersionRunsWhileAnotherProcessHoldsTheLock) {
  TempDir workspace;
  WriteFile(workspace / ".kovra" / ".lock", "");
  const auto result = RunProcess({"/usr/bin/flock", "-n", (workspace / ".kovra" / ".lock").string(),
                                  KovraBinary(), "version"},
                                 WorkingIn(workspace.Path()));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "Kovra CLI " + CliVersion::Text() + "\n");
}

TEST(CliProgramTest, RunsWithStandardInputClosed) {
  // CI and service managers may start the program without any standard input at all.
  const auto result =
      RunProcess({"/bin/sh", "-c", "exec <&- && exec \"$0\" version", KovraBinary()});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "Kovra CLI " + CliVersion::Text() + "\n");
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace kovra::test

/*
 * Runs the probe executable as a real child process and checks what is visible from outside: exit
 * code, output streams, lock file and crash reports. The fixture gives each test its own workspace
 * and data folder, and InWorkspace() points the child at both. Commands that end by themselves go
 * through RunProcess. Tests that must act while a command is running use InteractiveProcess and
 * read "ready" before they cancel it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/InteractiveProcess.h"
#include "support/TempDir.h"

// The host run as its own process with test commands (tests/hostprobe): "wait" prints "ready" and
// waits for cancellation, "run [code]" and "nolock [code]" return at once (the latter without the
// repository lock), "throw" and "thread-throw" fail. Its recorder prints one "recorded ..." line.
namespace kovra::test {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::ContainsRegex;
using ::testing::MatchesRegex;

const std::string kLockMessage = "Another Kovra process is already running for this repository.";

// Leaves the environment alone, so a test that calls this directly runs without the XDG_DATA_HOME
// redirect of InWorkspace().
ProcessOptions In(const fs::path& directory, std::optional<std::string> input = std::nullopt) {
  ProcessOptions options;
  options.workingDirectory = directory;
  options.input = std::move(input);
  return options;
}

// Takes the list by value so the program path can go in front without changing the caller's copy:
// {"run", "7"} becomes path, "run", "7".
std::vector<std::string> Probe(std::vector<std::string> args) {
  args.insert(args.begin(), KOVRA_HOST_PROBE_PATH);
  return args;
}

class CliHostProcessTest : public ::testing::Test {
 protected:
  // The .kovra folder is what makes the directory a workspace; without it the host takes no lock
  // and records nothing.
  CliHostProcessTest() { fs::create_directories(workspace_ / ".kovra"); }
  std::string LockPath() const { return (workspace_ / ".kovra" / ".lock").string(); }
  ProcessOptions InWorkspace() const {
    ProcessOptions options = In(workspace_.Path());
    // Keeps crash reports inside the test's own data folder. CrashFolder() is built from the same
    // "share" path, so the two must change together.
    options.environment["XDG_DATA_HOME"] = (data_ / "share").string();
    return options;
  }
  // Nothing creates "share" up front, which lets a test put a plain file in its place.
  fs::path CrashFolder() const { return data_ / "share" / "kovra" / "crash"; }

  TempDir workspace_;
  TempDir data_;
};

TEST_F(CliHostProcessTest, HeldLockEndsWithExitThreeAndLeavesTheFileAlone) {
  WriteFile(LockPath(), "holder\n");
  // flock holds the lock while the command it started runs, so the probe meets a lock held by its
  // own parent. flock then passes on the probe's exit code.
  const auto result =
      RunProcess({"/usr/bin/flock", "-n", LockPath(), KOVRA_HOST_PROBE_PATH, "run"}, InWorkspace());
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.err, kLockMessage + "\nLock: " + LockPath() + "\n");
  EXPECT_THAT(result.out, Not(HasSubstr("ran run")));
  EXPECT_THAT(result.out, HasSubstr("recorded exit=3 result=failed error=" + kLockMessage));
  // Unchanged content shows that the losing process did not overwrite the holder's details.
  EXPECT_EQ(ReadFile(LockPath()), "holder\n");

  const auto unlocked =
      RunProcess({"/usr/bin/flock", "-n", LockPath(), KOVRA_HOST_PROBE_PATH, "nolock"},
                 InWorkspace());
  EXPECT_EQ(unlocked.exitCode, 0);
  EXPECT_THAT(unlocked.out, HasSubstr("ran nolock"));
}

TEST_F(CliHostProcessTest, LockFileHoldsByteOrderMarkAndThreeLinesAndIsFreeWhenRecorded) {
  // The old content is longer than the new, so any leftover bytes would break the full match on
  // the text below.
  WriteFile(LockPath(), std::string(500, 'x'));
  const auto result = RunProcess(Probe({"run", "7"}), InWorkspace());
  EXPECT_EQ(result.exitCode, 7);
  // A nonzero return counts as failed even with no error text, and args=2 counts the command name
  // along with its code.
  EXPECT_THAT(result.out, HasSubstr("recorded exit=7 result=failed error=<none> args=2 lock=free"));
  const std::string bytes = ReadFile(LockPath());
  // Stops the test here on a short file, because substr(3) throws when fewer than three bytes
  // exist.
  ASSERT_GE(bytes.size(), 3u);
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_THAT(bytes.substr(3), MatchesRegex("pid=[0-9]+\nhost=[^\n]+\nstarted_utc=[0-9]{4}-"
                                            "[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\."
                                            "[0-9]{7}Z\n"));
}

// A lock file that is not a regular file is an ordinary failure that names it, never a crash,
// and nothing it points to is touched.
TEST_F(CliHostProcessTest, LockFileThatIsNoRegularFileIsAnOrdinaryError) {
  WriteFile(workspace_ / "victim.txt", "keep me");
  const struct {
    std::string kind;
    // Deferred so that each obstacle is created only after the previous one has been removed.
    std::function<void()> plant;
    std::string message;
  } cases[] = {
      {"link", [&] { fs::create_symlink(workspace_ / "victim.txt", LockPath()); },
       "Error: The repository lock file '" + LockPath() +
           "' is a symbolic link. Remove it and run the command again.\n"},
      {"dangling link", [&] { fs::create_symlink(workspace_ / "nowhere", LockPath()); },
       "Error: The repository lock file '" + LockPath() +
           "' is a symbolic link. Remove it and run the command again.\n"},
      {"folder", [&] { fs::create_directory(LockPath()); },
       "Error: Could not open the repository lock file '" + LockPath() + "': Is a directory.\n"},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(LockPath().c_str(), 0600), 0); },
       "Error: The repository lock file '" + LockPath() +
           "' is not a regular file. Remove it and run the command again.\n"},
  };
  for (const auto& c : cases) {
    // Removes a symbolic link itself, not its target, so victim.txt survives to the final check.
    // On the first pass there is nothing to remove, which is not an error.
    fs::remove_all(LockPath());
    c.plant();
    const auto result = RunProcess(Probe({"run"}), InWorkspace());
    EXPECT_EQ(result.exitCode, 1) << c.kind;
    EXPECT_EQ(result.err, c.message) << c.kind;
    EXPECT_THAT(result.out, Not(HasSubstr("ran run"))) << c.kind;
    EXPECT_FALSE(fs::exists(CrashFolder())) << c.kind;
  }
  // Opening the lock through the planted link and writing to it would have changed this file.
  EXPECT_EQ(ReadFile(workspace_ / "victim.txt"), "keep me");
}

TEST_F(CliHostProcessTest, OutsideAWorkspaceNoLockIsTakenAndNothingRecorded) {
  TempDir elsewhere;
  const auto result = RunProcess(Probe({"run"}), In(elsewhere.Path()));
  EXPECT_EQ(result.exitCode, 0);
  // The exact comparison also rules out a "recorded" line.
  EXPECT_EQ(result.out, "ran run with 0 argument(s)\n");
  EXPECT_FALSE(fs::exists(elsewhere / ".kovra"));
}

TEST_F(CliHostProcessTest, RunInSubfolderLocksTheEnclosingRepositoryUntilCanceled) {
  fs::create_directories(workspace_ / "a" / "b");
  ProcessOptions options = InWorkspace();
  options.workingDirectory = workspace_ / "a" / "b";
  InteractiveProcess probe(Probe({"wait"}), options);
  // Without this wait the lock checks could run before the child has taken the lock.
  ASSERT_EQ(probe.ReadLine(), "ready");

  // With -n flock gives up at once and exits 1 if the lock is held; otherwise it returns the 0 of
  // /bin/true. The same call after the cancellation therefore shows the lock was released.
  EXPECT_EQ(RunProcess({"/usr/bin/flock", "-n", LockPath(), "/bin/true"}).exitCode, 1);
  const auto second = RunProcess(Probe({"run"}), options);
  EXPECT_EQ(second.exitCode, 3);

  probe.WriteInput("cancel\n");
  const auto result = probe.Wait();
  // 130 is the shell convention of 128 plus signal number 2 (SIGINT), used here although the
  // request came through standard input.
  EXPECT_EQ(result.exitCode, 130);
  EXPECT_EQ(result.err, "Canceled.\n");
  EXPECT_THAT(result.out, HasSubstr("recorded exit=130 result=canceled error=Canceled."));
  EXPECT_EQ(RunProcess({"/usr/bin/flock", "-n", LockPath(), "/bin/true"}).exitCode, 0);
}

TEST_F(CliHostProcessTest, CancelLinesOnStandardInputCancel) {
  // The inputs cover surrounding spaces, letter case, a CRLF ending, the Ctrl+C character, a last
  // line without a newline, and unrelated lines before the one that counts.
  for (const std::string input : {"cancel\n", "  Ctrl+C  \n", "CANCEL\r\n", "\x03\n",
                                  "other\ncancel", "cancel now\nctrl+c\n"}) {
    SCOPED_TRACE(input);
    const auto result = RunProcess(Probe({"wait"}), In(workspace_.Path(), input));
    EXPECT_EQ(result.exitCode, 130);
    EXPECT_EQ(result.err, "Canceled.\n");
  }
}

TEST_F(CliHostProcessTest, OtherLinesLetTheCommandComplete) {
  // Both lines come close but must not match: one has an extra word, the other a hyphen instead of
  // a plus sign.
  const auto completed = RunProcess(Probe({"run"}), In(workspace_.Path(), "cancel now\nctrl-c\n"));
  EXPECT_EQ(completed.exitCode, 0);
  EXPECT_THAT(completed.out, HasSubstr("recorded exit=0 result=success"));
}

TEST_F(CliHostProcessTest, InterruptSignalCancelsTheCommand) {
  InteractiveProcess probe(Probe({"wait"}), InWorkspace());
  ASSERT_EQ(probe.ReadLine(), "ready");
  probe.Signal(SIGINT);
  // A second interrupt must not change the outcome, so the exit code and the single "Canceled."
  // line stay the same.
  probe.Signal(SIGINT);
  const auto result = probe.Wait();
  EXPECT_EQ(result.exitCode, 130);
  EXPECT_EQ(result.err, "Canceled.\n");
  EXPECT_THAT(result.out, HasSubstr("recorded exit=130 result=canceled"));
}

// Returns the rest of the line after the marker, or an empty string if the marker is absent. With
// the 14-character marker at 10 and the newline at 40, the path starts at 24 and has 40 - 10 - 14
// = 16 characters.
std::string ReportPathFrom(const std::string& err) {
  const std::string marker = "Crash report: ";
  const auto at = err.find(marker);
  if (at == std::string::npos) return {};
  return err.substr(at + marker.size(), err.find('\n', at) - at - marker.size());
}

// The origin is spliced into a regular expression, so callers must escape its special characters;
// the failure text is matched literally.
void ExpectReport(const std::string& path, const std::string& origin, const std::string& failure) {
  const std::string name = fs::path(path).filename().string();
  EXPECT_THAT(name, MatchesRegex("crash-cli-[0-9]{8}-[0-9]{6}-[0-9]{3}-[0-9a-f]{32}\\.txt"));
  const std::string content = ReadFile(path);
  EXPECT_THAT(content, ContainsRegex("^Kovra Crash \\([^)\n]+\\)\nUTC: [0-9]{4}-[0-9]{2}-[0-9]{2}T"
                                    "[0-9:]{8}\\.[0-9]{7}Z\nOrigin: " + origin +
                                    "\nOS: Linux [^\n]+\nProcess: [a-z0-9]+\n\n"));
  EXPECT_THAT(content, HasSubstr(failure));
}

TEST_F(CliHostProcessTest, EscapedExceptionWritesCrashReportAndExits99) {
  const auto result = RunProcess(Probe({"throw"}), InWorkspace());
  EXPECT_EQ(result.exitCode, 99);
  const std::string path = ReportPathFrom(result.err);
  // The path was cut from this same output, so the comparison pins only the text around it. The
  // folder, file name and content are checked separately below.
  EXPECT_EQ(result.err,
            "Fatal error:\nThe probe command failed on purpose.\nCrash report: " + path + "\n");
  EXPECT_EQ(fs::path(path).parent_path(), CrashFolder());
  ExpectReport(path, "main\\.catch",
               "kovra::InvalidDataError: The probe command failed on purpose.");
  // The recorder still runs after a fatal failure, with its own result word.
  EXPECT_THAT(result.out, HasSubstr("recorded exit=99 result=fatal "
                                    "error=The probe command failed on purpose."));
}

// An exception leaving a worker thread never reaches a handler in main and goes to std::terminate
// instead. The report names that origin, and the process still ends with 99 rather than with an
// abort signal.
TEST_F(CliHostProcessTest, WorkerThreadFailureWritesCrashReportAndExits99) {
  const auto result = RunProcess(Probe({"thread-throw"}), InWorkspace());
  EXPECT_EQ(result.exitCode, 99);
  const std::string path = ReportPathFrom(result.err);
  EXPECT_EQ(result.err,
            "Fatal error:\nA worker thread failed on purpose.\nCrash report: " + path + "\n");
  ExpectReport(path, "std::terminate \\(worker thread\\)",
               "std::runtime_error: A worker thread failed on purpose.");
}

TEST_F(CliHostProcessTest, UnwritableCrashFolderStillExits99) {
  // A plain file where a parent directory is needed makes creating the crash folder fail whatever
  // the user's permissions.
  WriteFile(data_ / "share", "a file where the data folder should be");
  const auto result = RunProcess(Probe({"throw"}), InWorkspace());
  EXPECT_EQ(result.exitCode, 99);
  // Matches only up to the colon, leaving the reason that follows open.
  EXPECT_THAT(result.err, HasSubstr("Fatal error:\nThe probe command failed on purpose.\n"
                                    "The crash report could not be written: "));
}

}  // namespace
}  // namespace kovra::test

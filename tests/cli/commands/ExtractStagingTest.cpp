#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/RandomBytes.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"
#include "support/TextSearch.h"

// Extract writes into a staging folder beside its output and renames it onto the output last, so
// a run killed at any point leaves the output missing (or empty) or complete, never cut; a mount
// point output carries a marker while it is written; a cancelled or stopped run removes what it
// wrote on a progress line of its own; the next extract into the same parent removes a killed
// run's staging folder and nothing else.
namespace kovra {
namespace KOVRA_UNITY_ID {

using test::Contains;
using test::DescribeTree;
using test::RandomBytes;
using test::RunProcess;
using test::SnapshotWorkspace;
using test::TempDir;
using test::WriteFile;
namespace fs = std::filesystem;

const std::string kScripts = KOVRA_TEST_SCRIPTS_DIR;
const std::string kHex = "0123456789abcdef0123456789abcdef";
const std::string kMarker = ".kovra-extract-incomplete";

// The saved tree as extract gives it back (the repository and the ignore file left out).
std::map<std::string, std::string> Saved(const SnapshotWorkspace& w) {
  auto tree = DescribeTree(w.Root());
  std::erase_if(tree, [](const auto& entry) { return entry.first.starts_with(".kovra"); });
  return tree;
}

std::vector<std::string> StagingFolders(const fs::path& parent) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(parent)) {
    const std::string name = e.path().filename().string();
    if (name.find(".kovra-extract-") != std::string::npos) found.push_back(name);
  }
  return found;
}

// Runs extract, taking `action` (interrupt_on_progress.py) at a progress line.
test::ProcessResult Interrupted(const SnapshotWorkspace& w, const std::string& action,
                                const fs::path& output, const std::string& parallel = "1") {
  test::ProcessOptions in;
  in.workingDirectory = w.Root();
  return RunProcess({"/usr/bin/python3", kScripts + "/interrupt_on_progress.py", action,
                     "Extracting...", test::KovraBinary(), "extract", "--parallel", parallel,
                     "--output", output.string(), "@0"},
                    in);
}

class ExtractStagingFixture : public ::testing::Test {
 protected:
  // Large files, so that a run lasts several progress lines and a kill finds files half-written.
  void SaveLargeFiles() {
    for (int i = 0; i < 16; ++i) {
      WriteFile(w_ / fmt::format("big/d{}", i % 3) / fmt::format("f{}", i),
                RandomBytes(10 * 1024 * 1024, 500 + static_cast<unsigned>(i)));
    }
    WriteFile(w_ / "small.txt", "small");
    w_.Save();
    saved_ = Saved(w_);
  }

  SnapshotWorkspace w_;
  TempDir out_;
  std::map<std::string, std::string> saved_;
};

TEST_F(ExtractStagingFixture, AKilledExtractLeavesTheOutputMissingOrComplete) {
  SaveLargeFiles();
  int cut = 0;
  for (const int line : {1, 2, 3, 4, 5, 7}) {
    SCOPED_TRACE(line);
    const fs::path output = out_ / fmt::format("x{}", line);
    const auto r = Interrupted(w_, fmt::format("kill:{}", line), output);
    if (Contains(r.out, "interrupted=True") && r.out.rfind("exit=-9\n", 0) == 0) ++cut;
    if (fs::exists(output)) {
      EXPECT_EQ(DescribeTree(output), saved_) << r.out;
    }
    // Only the last killed run's staging folder is left: each run removed the ones before.
    EXPECT_LE(StagingFolders(out_.Path()).size(), 1u);
  }
  EXPECT_GT(cut, 0) << "no run was killed while it wrote";
  const auto r = w_.Kovra({"extract", "--output", (out_ / "last").string(), "@0"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(DescribeTree(out_ / "last"), saved_);
  EXPECT_TRUE(StagingFolders(out_.Path()).empty());
}

TEST_F(ExtractStagingFixture, AnOutputThatCannotBeReplacedIsMarkedUntilComplete) {
  SaveLargeFiles();
  TempDir mountPoint;
  const bool mounted = ::mount("none", mountPoint.Path().c_str(), "tmpfs", 0, "size=512m") == 0;
  const struct {
    std::string label;
    fs::path output;
  } cases[] = {
      {"mount point", mountPoint.Path()},
      // No staging name fits beside a name this long.
      {"long name", out_ / std::string(240, 'n')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.label == "mount point" && !mounted) continue;
    const auto killed = Interrupted(w_, "kill", c.output);
    // Killed before its last file, or complete without the marker.
    if (!fs::exists(c.output / kMarker)) {
      EXPECT_EQ(DescribeTree(c.output), saved_) << killed.out;
    }
    for (const auto& e : fs::directory_iterator(c.output)) fs::remove_all(e.path());
    const auto r = w_.Kovra({"extract", "--output", c.output.string(), "@0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(DescribeTree(c.output), saved_);
    EXPECT_TRUE(StagingFolders(c.output.parent_path()).empty());
  }
  if (mounted) ::umount2(mountPoint.Path().c_str(), MNT_DETACH);
}

TEST_F(ExtractStagingFixture, AnExistingEmptyOutputKeepsItsModeAndOwner) {
  WriteFile(w_ / "a.txt", "a");
  w_.Save();
  const fs::path output = out_ / "given";
  fs::create_directory(output);
  ASSERT_EQ(::chmod(output.c_str(), 0710), 0);
  ASSERT_EQ(::chown(output.c_str(), 65534, 65534), 0);
  const auto r = w_.Kovra({"extract", "--output", output.string(), "@0"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  struct stat info {};
  ASSERT_EQ(::stat(output.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0710u);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  EXPECT_EQ(DescribeTree(output), Saved(w_));
}

TEST_F(ExtractStagingFixture, TheNextExtractRemovesOnlyKilledRunsStagingFolders) {
  WriteFile(w_ / "a.txt", "a");
  w_.Save();
  const fs::path parent = out_.Path();
  WriteFile(parent / (".killed.kovra-extract-" + kHex) / "sub/cut.bin", "cut");
  WriteFile(out_ / "elsewhere/keep.txt", "keep");
  fs::create_directory_symlink(out_ / "elsewhere", parent / (".link.kovra-extract-" + kHex));
  WriteFile(parent / (".file.kovra-extract-" + kHex), "a file of that name");
  WriteFile(parent / (".short.kovra-extract-" + kHex.substr(1)) / "x", "x");
  WriteFile(parent / ("killed.kovra-extract-" + kHex) / "x", "x");
  WriteFile(parent / (".live.kovra-extract-" + kHex) / "x", "a running extract's");
  const int live = ::open((parent / (".live.kovra-extract-" + kHex)).c_str(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);

  const auto r = w_.Kovra({"extract", "--output", (parent / "out").string(), "@0"});
  ::close(live);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> left = StagingFolders(parent);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{
                      ".file.kovra-extract-" + kHex, ".link.kovra-extract-" + kHex,
                      ".live.kovra-extract-" + kHex, ".short.kovra-extract-" + kHex.substr(1),
                      "killed.kovra-extract-" + kHex}));
  EXPECT_EQ(test::ReadFile(out_ / "elsewhere/keep.txt"), "keep");
  EXPECT_EQ(DescribeTree(parent / "out"), Saved(w_));
}

// Tens of thousands of small files: a cancel, SIGTERM or SIGHUP at any progress line, or all of
// them at once while the clean-up runs, ends with 130, the clean-up's own line and nothing left.
TEST_F(ExtractStagingFixture, AStoppedExtractRemovesEverythingItWrote) {
  for (int i = 0; i < 20000; ++i) {
    WriteFile(w_ / fmt::format("many/d{}", i % 60) / fmt::format("f{}", i),
              fmt::format("file {}", i));
  }
  w_.Save();
  const struct {
    std::string action;
    bool outputExists;
  } cases[] = {
      {"cancel", false},
      {"term", true},
      {"hup:2", false},
      {"term,cancel,hup:3", true},
  };
  const std::regex removal("Removing extracted files: ([0-9]+) of ([0-9]+)\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    const fs::path output = out_ / "stopped";
    if (c.outputExists) fs::create_directory(output);
    const auto r = Interrupted(w_, c.action, output, "4");
    ASSERT_TRUE(Contains(r.out, "interrupted=True")) << r.out;
    EXPECT_EQ(r.out.rfind("exit=130\n", 0), 0u) << r.out;
    EXPECT_TRUE(Contains(r.out, "\nCanceled.\n")) << r.out;
    std::smatch last;
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), removal);
         it != std::sregex_iterator(); ++it) {
      last = *it;
    }
    if (!last.empty()) {
      EXPECT_EQ(last[1], last[2]) << r.out;
    }
    EXPECT_EQ(fs::exists(output), c.outputExists);
    if (c.outputExists) {
      EXPECT_TRUE(fs::is_empty(output));
    }
    EXPECT_TRUE(StagingFolders(out_.Path()).empty());
    fs::remove_all(output);
  }
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra

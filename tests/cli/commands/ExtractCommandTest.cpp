#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/ChildProcess.h"
#include "support/RandomBytes.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"
#include "support/TextSearch.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using test::Contains;
namespace fs = std::filesystem;
using test::DescribeTree;
using test::RunProcess;
using test::SnapshotWorkspace;
using test::TempDir;
using test::WriteFile;
using test::RandomBytes;

// A workspace holding every kind of entry a snapshot records, saved once.
class ExtractFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(w_ / "a/b/one.txt", "one\n");
    WriteFile(w_ / "a/two.bin", RandomBytes(9000000, 2));  // more than one chunk
    WriteFile(w_ / "a/copy.bin", RandomBytes(9000000, 2));  // same content, shared chunks
    WriteFile(w_ / "top.txt", "top");
    WriteFile(w_ / "empty", "");
    WriteFile(w_ / "sp ace/ü.txt", "unicode");
    fs::create_directories(w_ / "emptydir/inner");
    fs::create_symlink("top.txt", w_ / "link-file");
    fs::create_symlink("a/b", w_ / "link-dir");
    fs::create_symlink("/nonexistent/target", w_ / "a/dangling");
    fs::create_symlink("../top.txt", w_ / "a/up");
    id_ = w_.Save();
  }

  test::ProcessResult Extract(const std::vector<std::string>& args) {
    std::vector<std::string> all{"extract"};
    all.insert(all.end(), args.begin(), args.end());
    return w_.Kovra(all);
  }

  SnapshotWorkspace w_;
  TempDir out_;
  std::string id_;
};

TEST_F(ExtractFixture, TheWholeSnapshotComesBackEqualToTheSavedFolder) {
  const fs::path output = out_ / "x";
  const auto r = Extract({"--output", output.string(), "@0"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto diff = RunProcess({"/usr/bin/diff", "-r", "--no-dereference", "--exclude=.kovra",
                                w_.Root().string(), output.string()});
  EXPECT_EQ(diff.exitCode, 0) << diff.out << diff.err;
  EXPECT_EQ(DescribeTree(output), DescribeTree(w_.Root()));
  EXPECT_TRUE(Contains(r.out, "Selector    : @0\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "OutputRoot  : " + output.string() + "\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "Extracted   : all entries in snapshot.\n")) << r.out;
  EXPECT_FALSE(Contains(r.out, "Requested")) << r.out;
  EXPECT_TRUE(Contains(r.err, "Extracting... completed...  done 7  found 7")) << r.err;
}

TEST_F(ExtractFixture, AnIdPrefixAndAnExistingEmptyFolderWork) {
  fs::create_directories(out_ / "empty-before");
  const auto r = Extract({"-O", (out_ / "empty-before").string(), id_.substr(0, 12)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(DescribeTree(out_ / "empty-before"), DescribeTree(w_.Root()));
}

TEST_F(ExtractFixture, ASelectionReportsRequestedSkippedAndMissingEntries) {
  const fs::path output = out_ / "sel";
  const auto r = Extract({"--output", output.string(), "@0", "--file", "a/b/one.txt", "--file",
                          "./top.txt", "--dir", "emptydir"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.out,
                       "Requested   : 2\n"
                       "Skipped     : 0 (not found in snapshot)\n"
                       "Extracted   :\n"
                       "Files       :\n"
                       "  - a/b/one.txt\n"
                       "  - top.txt\n"
                       "Dirs        :\n"
                       "  - emptydir\n"))
      << r.out;
  EXPECT_FALSE(Contains(r.out, "Missing")) << r.out;
  EXPECT_TRUE(Contains(r.err, "req 2")) << r.err;
  EXPECT_TRUE(fs::is_directory(output / "emptydir/inner"));
}

// A requested path the snapshot does not hold (absent, a folder asked for as a file, a file asked
// for as a folder) is no error: it is counted as skipped and listed as missing, and every other
// requested path is extracted. The desktop's comparison windows rely on exit 0 here.
TEST_F(ExtractFixture, ARequestedPathTheSnapshotLacksIsSkippedAndListedAsMissing) {
  const struct {
    std::vector<std::string> paths;
    std::string report;
    std::string progress;
    std::vector<std::string> extracted;
  } cases[] = {
      {{"--file", "a/b/one.txt", "--file", "./missing.txt", "--dir", "emptydir", "--dir", "nodir"},
       "Requested   : 2\n"
       "Skipped     : 1 (not found in snapshot)\n"
       "Extracted   :\n"
       "Files       :\n"
       "  - a/b/one.txt\n"
       "Dirs        :\n"
       "  - emptydir\n"
       "Missing     :\n"
       "  - missing.txt\n"
       "  - nodir\n",
       "req 2  skip 1",
       {"a/b/one.txt", "emptydir/inner"}},
      {{"nosuch"},
       "Requested   : 1\n"
       "Skipped     : 1 (not found in snapshot)\n"
       "Extracted   :\n"
       "Missing     :\n"
       "  - nosuch\n",
       "req 1  skip 1",
       {}},
      {{"emptydir", "top.txt"},
       "Requested   : 2\n"
       "Skipped     : 1 (not found in snapshot)\n"
       "Extracted   :\n"
       "Files       :\n"
       "  - top.txt\n"
       "Missing     :\n"
       "  - emptydir\n",
       "req 2  skip 1",
       {"top.txt"}},
      {{"--dir", "top.txt", "--dir", "a"},
       "Extracted   :\n"
       "Dirs        :\n"
       "  - a\n"
       "Missing     :\n"
       "  - top.txt\n",
       "",
       {"a/b/one.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    const fs::path output = out_ / "some";
    fs::remove_all(output);
    std::vector<std::string> args{"--output", output.string(), "@0"};
    args.insert(args.end(), c.paths.begin(), c.paths.end());
    const auto r = Extract(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, c.report)) << r.out;
    if (!c.progress.empty()) {
      EXPECT_TRUE(Contains(r.err, c.progress)) << r.err;
    }
    for (const auto& path : c.extracted) EXPECT_TRUE(fs::exists(output / path)) << path;
  }
}

TEST_F(ExtractFixture, FilesAloneCreateNoOtherFolders) {
  const fs::path output = out_ / "files";
  const auto r = Extract({"--output", output.string(), "@0", "a/b/one.txt", "link-dir"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(DescribeTree(output), (std::map<std::string, std::string>{
                                      {"a", "dir"},
                                      {"a/b", "dir"},
                                      {"a/b/one.txt", DescribeTree(w_.Root())["a/b/one.txt"]},
                                      {"link-dir", "link -> a/b"}}));
}

TEST_F(ExtractFixture, RefusalsLeaveNothingBehind) {
  WriteFile(out_ / "full/x", "x");
  fs::create_symlink(w_ / ".kovra", out_ / "into-repo");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  const std::vector<Case> cases{
      {{}, 2, "Error: Missing arguments."},
      {{"--output", (out_ / "o").string()}, 2, "Error: Missing snapshot selector."},
      {{"@0"}, 2, "Error: --output <dir> is required."},
      {{"@0", "--output"}, 2, "Error: --output requires a value."},
      {{"--output", (out_ / "o").string(), "--parallel", "0", "@0"}, 2,
       "Error: --parallel must be a positive integer."},
      {{"--output", (out_ / "o").string(), "@0", "a", "--file", "b"}, 2,
       "Error: Do not mix positional <path>... with --file/--dir."},
      {{"--output", (out_ / "full").string(), "@0"}, 1,
       "Error: --output directory must be empty (or not exist)."},
      {{"--output", (out_ / "full/x").string(), "@0"}, 1,
       "Error: --output directory must be empty (or not exist)."},
      {{"--output", (out_ / "full/x/sub").string(), "@0"}, 1,
       "Error: Could not create the --output directory"},
      {{"--output", (w_ / ".kovra").string(), "@0"}, 1,
       "Error: --output directory must be empty (or not exist)."},
      {{"--output", (w_ / ".kovra/out").string(), "@0"}, 5,
       "Error: --output directory must not be under the Kovra root."},
      {{"--output", (out_ / "into-repo/sub").string(), "@0"}, 5,
       "Error: --output directory must not be under the Kovra root."},
      {{"--output", (out_ / "o").string(), "@7"}, 4, "out of range"},
      {{"--output", (out_ / "o").string(), "zzz"}, 4, "Snapshot 'zzz' not found in space 'main'."},
      {{"--output", (out_ / "o").string(), "@x"}, 1,
       "Error: Invalid selector. Use @N where N is >= 0."},
      {{"--output", (out_ / "o").string(), "--space", "other", "@0"}, 4, "No snapshots"},
      {{"--output", (out_ / "o").string(), "--space", "other", id_}, 4, "No snapshots"},
  };
  for (const auto& c : cases) {
    const auto r = Extract(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << testing::PrintToString(c.args) << "\n" << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << testing::PrintToString(c.args) << "\n" << r.err;
  }
  EXPECT_FALSE(fs::exists(out_ / "o"));
  EXPECT_FALSE(fs::exists(w_ / ".kovra/out"));
  EXPECT_EQ(DescribeTree(out_ / "full"), (std::map<std::string, std::string>{
                                             {"x", DescribeTree(out_ / "full")["x"]}}));

  TempDir notWorkspace;
  test::ProcessOptions in;
  in.workingDirectory = notWorkspace.Path();
  const auto r = test::RunKovra({"extract", "--output", "o", "@0"}, in);
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_TRUE(Contains(r.err, "Error: This directory is not a Kovra workspace.")) << r.err;
}

// Chunks the snapshot names that are gone from the store are damage (1), not a request for
// something that does not exist (4).
TEST_F(ExtractFixture, AFailedChunkLoadRemovesWhatTheRunCreated) {
  for (const auto& chunk : w_.ChunkFiles()) fs::remove(chunk);
  const auto fresh = Extract({"--output", (out_ / "new").string(), "@0"});
  EXPECT_EQ(fresh.exitCode, 1) << fresh.err;
  EXPECT_TRUE(Contains(fresh.err, "\nError: ")) << fresh.err;
  EXPECT_FALSE(fs::exists(out_ / "new"));

  fs::create_directories(out_ / "kept");
  const auto existing = Extract({"--output", (out_ / "kept").string(), "@0"});
  EXPECT_EQ(existing.exitCode, 1) << existing.err;
  ASSERT_TRUE(fs::is_directory(out_ / "kept"));
  EXPECT_TRUE(fs::is_empty(out_ / "kept"));
}

TEST_F(ExtractFixture, APendingSnapshotIsNoCandidate) {
  w_.Sql("update snapshots set status=0");
  const auto r = Extract({"--output", (out_ / "p").string(), id_});
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_TRUE(Contains(r.err, "Error: No snapshots found for space 'main'.")) << r.err;
  EXPECT_FALSE(fs::exists(out_ / "p"));
}

TEST_F(ExtractFixture, AStoredNameThatLeavesTheOutputWritesNothingOutsideIt) {
  // A damaged payload could name "..": the run must stop without writing outside the output.
  const auto root = w_.Sql("select root_tree_hash from snapshots");
  const auto payload = w_.Sql("select hex(payload) from trees where tree_hash='" + root + "'");
  // The entry name "top.txt" (the last name of the root) becomes "../t.tx" of the same length.
  const std::string from = "746F702E747874";
  const std::string dotted = "2E2E2F742E7478";
  std::string changed = payload;
  const auto at = changed.rfind(from);
  ASSERT_NE(at, std::string::npos);
  changed.replace(at, from.size(), dotted);
  w_.Sql("update trees set payload=x'" + changed + "' where tree_hash='" + root + "'");
  const auto r = Extract({"--output", (out_ / "inner/x").string(), "@0"});
  EXPECT_NE(r.exitCode, 0) << r.err;
  EXPECT_FALSE(fs::exists(out_ / "inner/t.tx"));
  EXPECT_FALSE(fs::exists(out_ / "inner/x"));
}

TEST(ExtractHugeFile, ASparseGibibyteFileIsStreamedWithBoundedMemory) {
  SnapshotWorkspace w;
  {
    const int fd = ::open((w / "huge.bin").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 1073741824), 0);
    ::close(fd);
  }
  w.Save();
  TempDir out;
  test::ProcessOptions options;
  options.workingDirectory = w.Root();
  options.environment["ASAN_OPTIONS"] = "quarantine_size_mb=8";
  const auto r = RunProcess({"/usr/bin/time", "-f", "maxrss=%M", test::KovraBinary(), "extract",
                             "--output", (out / "x").string(), "@0"},
                            options);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(fs::file_size(out / "x/huge.bin"), 1073741824u);
  const auto cmp = RunProcess({"/usr/bin/cmp", "-n", "1073741824", (out / "x/huge.bin").string(),
                               "/dev/zero"});
  EXPECT_EQ(cmp.exitCode, 0) << cmp.out;
  const auto at = r.err.rfind("maxrss=");
  ASSERT_NE(at, std::string::npos) << r.err;
  EXPECT_LT(std::stol(r.err.substr(at + 7)), 400 * 1024) << r.err;
}

}  // namespace
}  // namespace kovra

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::ProcessResult;
using test::WriteFile;

// The BLAKE3 hash of a file as the independent b3sum tool computes it, upper-cased.
std::string B3sum(const fs::path& file) {
  const auto r = test::RunProcess({"/usr/bin/b3sum", "--no-names", file.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string hash = r.out.substr(0, 64);
  for (char& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hash;
}

class DiffFileCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(w_ / "a.txt", "alpha\n");
    WriteFile(w_ / "keep.bin", std::string("\0\1\2binary\0", 10));
    WriteFile(w_ / "gone.txt", "soon gone\n");
    WriteFile(w_ / "big.bin", std::string(3 * 1024 * 1024 + 7, 'z'));
    w_.Save();
    firstA_ = B3sum(w_ / "a.txt");
    WriteFile(w_ / "a.txt", "ALPHA\n");  // same size, other content
    w_.Save();
    secondA_ = B3sum(w_ / "a.txt");
  }

  ProcessResult DiffFile(std::vector<std::string> args) {
    args.insert(args.begin(), "diff-file");
    return w_.Kovra(args);
  }

  test::SnapshotWorkspace w_;
  std::string firstA_;
  std::string secondA_;
};

TEST_F(DiffFileCommandTest, SameAndDifferentBlocksCarryTheBlake3HashesOfTheContent) {
  const auto same = DiffFile({"@1", "@0", "keep.bin"});
  ASSERT_EQ(same.exitCode, 0) << same.err;
  EXPECT_EQ(same.out, "Status: same\nPath  : keep.bin\nSize  : 10 B\nHash  : blake3:" +
                          B3sum(w_ / "keep.bin") + "\n");
  // Two snapshot sides are answered from their records alone.
  EXPECT_EQ(same.err, "diff-file: resolving\ndiff-file: done\n");

  const auto changed = DiffFile({"@1", "@0", "a.txt"});
  ASSERT_EQ(changed.exitCode, 0) << changed.err;
  EXPECT_EQ(changed.out,
            "Status: different\nPath  : a.txt\n\n"
            "Left:\n  Ref   : @1\n  Exists: yes\n  Size  : 6 B\n  Hash  : blake3:" + firstA_ +
                "\n\n"
                "Right:\n  Ref   : @0\n  Exists: yes\n  Size  : 6 B\n  Hash  : blake3:" +
                secondA_ + "\n");

  // A working file is hashed now: an edit of the same size is found.
  WriteFile(w_ / "a.txt", "alphA\n");
  const auto working = DiffFile({"@0", ".", "a.txt"});
  ASSERT_EQ(working.exitCode, 0) << working.err;
  EXPECT_NE(working.out.find("  Ref   : .\n  Exists: yes\n  Size  : 6 B\n  Hash  : blake3:" +
                             B3sum(w_ / "a.txt") + "\n"),
            std::string::npos)
      << working.out;

  // A large working file unchanged since the save: read in 1 MiB pieces, progress from 0 to all.
  const auto big = DiffFile({".", "@0", "--", "big.bin"});
  ASSERT_EQ(big.exitCode, 0) << big.err;
  EXPECT_EQ(big.out, "Status: same\nPath  : big.bin\nSize  : 3.0 MiB\nHash  : blake3:" +
                         B3sum(w_ / "big.bin") + "\n");
  EXPECT_NE(big.err.find("diff-file: hashing-left 0 B / 3.0 MiB\n"), std::string::npos) << big.err;
  EXPECT_NE(big.err.find("diff-file: hashing-left 3.0 MiB / 3.0 MiB\n"), std::string::npos)
      << big.err;
}

TEST_F(DiffFileCommandTest, RefusalsAndUsageErrorsHaveTheirMessageAndExitCode) {
  fs::remove(w_ / "gone.txt");
  WriteFile(w_ / "new.txt", "new\n");
  fs::create_directory(w_ / "folder");
  test::TempDir outside;
  WriteFile(outside / "secret.txt", "secret\n");
  fs::create_directory_symlink(outside.Path(), w_ / "out");

  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;  // the end of standard error
  };
  const std::string positional = "Error: diff-file requires <left-ref> <right-ref> <path>.\n";
  const std::vector<Case> cases = {
      {{"@0", ".", "gone.txt"}, 4, "Error: file not found on right side: gone.txt\n"},
      {{"@0", ".", "new.txt"}, 4, "Error: file not found on left side: new.txt\n"},
      {{"@0", ".", "nothing"}, 4, "Error: file not found on either side: nothing\n"},
      {{".", "@0", "folder"}, 4, "Error: file not found on right side: folder\n"},
      {{".", ".", "a.txt"}, 1,
       "Error: comparing working folder to working folder is not supported.\n"},
      {{"@", "@0", "a.txt"}, 1,
       "Error: Invalid snapshot selector '@'. Use '@0' for latest, '@1' for previous, etc.\n"},
      {{"@0", ".", "out/secret.txt"}, 1, "Error: Path escapes workspace: out/secret.txt\n"},
      {{"@0", ".", ".kovra/manifest.db"}, 1,
       "Error: Path is inside the repository folder: .kovra/manifest.db\n"},
      {{"@1", "@0", "-odd-name"}, 2, "Error: Unknown argument '-odd-name' for diff-file.\n"},
      {{"@1", "@0"}, 2, positional},
      {{"@1", "--", "@0", "a.txt"}, 2, positional},
      {{"@1", "@0", "a.txt", "--space"}, 2, "Error: --space requires a value.\n"},
      {{"--space", "main", "--SPACE", "main", "@1", "@0", "a.txt"}, 2,
       "Error: --space can be specified only once.\n"},
  };
  for (const auto& c : cases) {
    const auto r = DiffFile(c.args);
    std::string line;
    for (const auto& arg : c.args) line += arg + " ";
    EXPECT_EQ(r.exitCode, c.exitCode) << line << "\n" << r.err;
    const std::string expected =
        c.exitCode == 2 ? c.err + "Usage:\n  kovra diff-file" : c.err;
    EXPECT_NE(r.err.find(expected), std::string::npos) << line << "\n" << r.err;
    EXPECT_EQ(r.out, "") << line;
  }

  // A path that starts with "-" is compared when it follows "--"; the space option in capitals.
  WriteFile(w_ / "-odd-name", "odd\n");
  const auto odd = DiffFile({"--SPACE", "main", "@0", ".", "--", "-odd-name"});
  EXPECT_EQ(odd.exitCode, 4) << odd.err;
  EXPECT_EQ(odd.err.substr(odd.err.rfind("Error")),
            "Error: file not found on left side: -odd-name\n");

  fs::create_directory(w_ / "sub");
  test::ProcessOptions inSub;
  inSub.workingDirectory = w_ / "sub";
  const auto r = test::RunKovra({"diff-file", "--bogus"}, inSub);
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(r.err,
            "Error: This directory is not a Kovra workspace.\n"
            "       Please run 'kovra init' first.\n");
}

}  // namespace
}  // namespace kovra

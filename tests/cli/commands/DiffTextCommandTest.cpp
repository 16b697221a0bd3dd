#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/commands/DiffTextCommand.h"
#include "support/ChildProcess.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::ProcessResult;
using test::ReadFile;
using test::WriteFile;

std::string Lines(int from, int count, const std::string& word = "line") {
  std::string text;
  for (int i = from; i < from + count; ++i) text += word + " " + std::to_string(i) + "\n";
  return text;
}

class DiffTextCommandTest : public ::testing::Test {
 protected:
  ProcessResult DiffText(std::vector<std::string> args) {
    args.insert(args.begin(), "diff-text");
    ProcessResult r = w_.Kovra(args);
    // However the comparison ended, its temporary folder is gone.
    EXPECT_EQ(ScratchFolders(), 0u) << r.err;
    return r;
  }
  std::size_t ScratchFolders() const {
    const fs::path folder = w_ / ".kovra/tmp/diff-text";
    if (!fs::exists(folder)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
  }

  test::SnapshotWorkspace w_;
};

// The unified text of "@0" against the working folder, applied to the saved file with GNU patch,
// gives the working file back.
TEST_F(DiffTextCommandTest, PatchAppliedToTheLeftFileReproducesTheRightFile) {
  struct Edit {
    const char* name;
    std::string left;
    std::string right;
  };
  const std::string base = Lines(0, 40);
  // About 5 MB: its saved version is many chunks, loaded ahead of the writing of each.
  const std::string large = Lines(0, 400000);
  const std::vector<Edit> edits = {
      {"a file of many chunks", large,
       "first\n" + Lines(1, 199999) + "middle\n" + Lines(200000, 199999) + "last\n"},
      {"one line changed", base, Lines(0, 20) + "changed\n" + Lines(21, 19)},
      {"lines inserted at the start", base, "new a\nnew b\n" + base},
      {"lines deleted at the end", base, Lines(0, 35)},
      {"lines appended", base, base + "tail 1\ntail 2\n"},
      {"distant changes", base,
       "first\n" + Lines(1, 15) + "middle\n" + Lines(17, 20) + "last\n" + Lines(38, 2)},
      {"everything replaced", base, Lines(0, 30, "other")},
      {"from empty", "", "a\nb\n"},
      {"to empty", "x\ny\nz\n", ""},
      {"moved block", Lines(0, 10) + Lines(10, 10, "block") + Lines(20, 10),
       Lines(0, 10) + Lines(20, 10) + Lines(10, 10, "block")},
      {"repeated lines", "a\na\nb\na\na\n", "a\nb\na\nb\na\n"},
  };
  for (const auto& edit : edits) {
    WriteFile(w_ / "f.txt", edit.left);
    w_.Save();
    WriteFile(w_ / "f.txt", edit.right);
    const auto r = DiffText({"@0", ".", "f.txt"});
    ASSERT_EQ(r.exitCode, 0) << edit.name << "\n" << r.err;
    ASSERT_TRUE(r.out.starts_with("--- left:@0/f.txt\n+++ right:./f.txt\n@@ -"))
        << edit.name << "\n" << r.out;
    test::TempDir scratch;
    WriteFile(scratch / "f.txt", edit.left);
    WriteFile(scratch / "f.patch", r.out);
    const auto patched = test::RunProcess(
        {"/usr/bin/patch", "--quiet", (scratch / "f.txt").string(), (scratch / "f.patch").string()});
    ASSERT_EQ(patched.exitCode, 0) << edit.name << "\n" << patched.out << patched.err << r.out;
    EXPECT_EQ(ReadFile(scratch / "f.txt"), edit.right) << edit.name << "\n" << r.out;
  }
}

TEST_F(DiffTextCommandTest, SnapshotAgainstSnapshot) {
  WriteFile(w_ / "a.txt", "one\ntwo\nthree\n");
  WriteFile(w_ / "same.txt", "unchanged\n");
  w_.Save();
  WriteFile(w_ / "a.txt", "one\r\n2\r\nthree\r\n");
  w_.Save();

  const auto r = DiffText({"@1", "@0", "a.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "--- left:@1/a.txt\n+++ right:@0/a.txt\n@@ -1,3 +1,3 @@\n one\n-two\n+2\n three\n");
  // Redirected progress: whole lines, no carriage return.
  EXPECT_NE(r.err.find("diff-text: resolving\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("diff-text: done\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\r'), std::string::npos);

  // "--" before the path and options after the positionals mean the same.
  EXPECT_EQ(DiffText({"@1", "@0", "--", "a.txt"}).out, r.out);
  const auto wide = DiffText({"@1", "@0", "a.txt", "--CONTEXT", "0"});
  EXPECT_EQ(wide.out, "--- left:@1/a.txt\n+++ right:@0/a.txt\n@@ -2,1 +2,1 @@\n-two\n+2\n");

  // The same recorded content is answered without reading it: no temporary folder is made.
  fs::remove_all(w_ / ".kovra/tmp/diff-text");
  const auto same = DiffText({"@1", "@0", "same.txt"});
  EXPECT_EQ(same.exitCode, 0);
  EXPECT_EQ(same.out, "No differences.\n");
  EXPECT_FALSE(fs::exists(w_ / ".kovra/tmp/diff-text")) << same.err;

  // Line endings alone are no difference.
  WriteFile(w_ / "a.txt", "one\n2\nthree");
  const auto endings = DiffText({"@0", ".", "a.txt"});
  EXPECT_EQ(endings.exitCode, 0) << endings.err;
  EXPECT_EQ(endings.out, "No differences.\n");
}

TEST_F(DiffTextCommandTest, LimitsCutTheOutputWithAWarning) {
  WriteFile(w_ / "f.txt", Lines(0, 100));
  w_.Save();
  WriteFile(w_ / "f.txt", "a\n" + Lines(1, 49) + "b\n" + Lines(51, 48) + "c\n");
  const auto r = DiffText({"--max-hunks", "1", "@0", ".", "f.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with(
      "... output truncated: max hunks reached (1). Use --max-hunks 0 to print all.\n"))
      << r.out;
  EXPECT_TRUE(r.err.ends_with("Warning: output was truncated.\n")) << r.err;

  const auto all = DiffText({"--max-hunks", "0", "--max-output-lines", "0", "@0", ".", "f.txt"});
  EXPECT_EQ(all.out.find("truncated"), std::string::npos);
  EXPECT_EQ(all.err.find("Warning"), std::string::npos);
}

TEST_F(DiffTextCommandTest, RefusalsHaveTheirMessageAndExitCode) {
  WriteFile(w_ / "a.txt", "one\ntwo\n");
  WriteFile(w_ / "gone.txt", "soon deleted\n");
  WriteFile(w_ / "bin.dat", std::string("text\0more\n", 10));
  WriteFile(w_ / "d", "a file in the snapshot\n");
  WriteFile(w_ / "x.txt", "x\n");
  WriteFile(w_ / "sub/in.txt", "in\n");
  WriteFile(w_ / "huge.txt", "small for now\n");
  w_.Save();
  // Sizes are checked from what the sides record before anything is read: a sparse file will do.
  fs::resize_file(w_ / "huge.txt", 600LL * 1024 * 1024);
  WriteFile(w_ / "b.txt", "new\n");
  fs::remove(w_ / "gone.txt");
  fs::remove(w_ / "d");
  fs::create_directory(w_ / "d");
  fs::remove(w_ / "x.txt");
  fs::create_symlink("a.txt", w_ / "x.txt");
  // A folder link inside the workspace that leads outside of it.
  test::TempDir outside;
  WriteFile(outside / "secret.txt", "secret\n");
  fs::create_directory_symlink(outside.Path(), w_ / "out");

  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"@0", ".", "gone.txt"}, 4, "Error: file not found on right side: gone.txt\n"},
      {{"@0", ".", "b.txt"}, 4, "Error: file not found on left side: b.txt\n"},
      {{"@0", ".", "none.txt"}, 4, "Error: file not found on either side: none.txt\n"},
      // A folder in the snapshot is no file there.
      {{".", "@0", "sub"}, 4, "Error: file not found on right side: sub\n"},
      {{".", "@0", "d"}, 1, "Error: path is a directory on left side: d\n"},
      {{"@0", ".", "x.txt"}, 1, "Error: path is not a regular file on right side: x.txt\n"},
      {{"@0", ".", "bin.dat"}, 1, "Error: file is binary on left side: bin.dat\n"},
      {{"--max-bytes", "4", "@0", ".", "a.txt"}, 1,
       "Error: file is too large on left side: a.txt (8 B > max 4 B). Use --max-bytes to "
       "override.\n"},
      {{".", "@0", "huge.txt"}, 1,
       "Error: file is too large on left side: huge.txt (600.0 MiB > max 512.0 MiB). Use "
       "--max-bytes to override.\n"},
      // The left side is refused first.
      {{"--max-lines", "1", "@0", ".", "bin.dat"}, 1, "Error: file is binary on left side: bin.dat\n"},
      {{"--max-lines", "1", "@0", ".", "a.txt"}, 1,
       "Error: too many lines on left side: a.txt (2 > max 1). Use --max-lines to override.\n"},
      {{".", ".", "a.txt"}, 1,
       "Error: comparing working folder to working folder is not supported.\n"},
      {{"a.txt", "@0", "a.txt"}, 1,
       "Error: Path input is not supported for diff-file/diff-text. Use '.' for working "
       "folder, or a snapshot selector (<id|@N>). Input: a.txt\n"},
      {{"@", ".", "a.txt"}, 1,
       "Error: Invalid snapshot selector '@'. Use '@0' for latest, '@1' for previous, etc.\n"},
      {{"@x", ".", "a.txt"}, 1,
       "Error: Invalid snapshot selector '@x'. Use '@0' for latest, '@1' for previous, etc.\n"},
      {{"@5", ".", "a.txt"}, 4,
       "Error: Snapshot selector '@5' is out of range for space 'main'. Max is '@0'.\n"},
      {{"@0", ".", "out/secret.txt"}, 1, "Error: Path escapes workspace: out/secret.txt\n"},
      {{"@0", ".", ".kovra/config.json"}, 1,
       "Error: Path is inside the repository folder: .kovra/config.json\n"},
  };
  for (const auto& c : cases) {
    const auto r = DiffText(c.args);
    std::string line;
    for (const auto& arg : c.args) line += arg + " ";
    EXPECT_EQ(r.exitCode, c.exitCode) << line << "\n" << r.err;
    EXPECT_TRUE(r.err.ends_with(c.err)) << line << "\n" << r.err;
    EXPECT_EQ(r.out, "") << line;
  }
  // Parent traversal never reaches the file system.
  const auto parent = DiffText({"@0", ".", "../a.txt"});
  EXPECT_NE(parent.exitCode, 0);
  EXPECT_NE(parent.err.find("Parent traversal is not allowed"), std::string::npos) << parent.err;
}

// Snapshot content is read through the checked chunk reads: a damaged store or chunk list fails
// the comparison, and the temporary copy goes with it.
TEST_F(DiffTextCommandTest, DamagedSnapshotContentFailsAndLeavesNothingBehind) {
  WriteFile(w_ / "bad-id.txt", "a\n");
  WriteFile(w_ / "no-rows.txt", "bb\n");
  WriteFile(w_ / "bad-chunk.txt", "ccc\n");
  w_.Save();
  for (const char* name : {"bad-id.txt", "no-rows.txt", "bad-chunk.txt"}) {
    WriteFile(w_ / name, "changed\n");
  }
  w_.Save();
  const auto content = [&](int bytes) {
    return w_.Sql("SELECT content_hash FROM contents WHERE bytes=" + std::to_string(bytes) + ";");
  };
  const std::string badId = content(2);
  w_.Sql("UPDATE content_chunks SET chunk_id='../../../outside' WHERE content_hash='" + badId +
         "';");
  w_.Sql("DELETE FROM content_chunks WHERE content_hash='" + content(3) + "';");
  const std::string chunk =
      w_.Sql("SELECT chunk_id FROM content_chunks WHERE content_hash='" + content(4) + "';");
  ASSERT_EQ(chunk.size(), 64u);
  for (const auto& file : w_.ChunkFiles()) {
    if (file.filename().string().rfind(chunk, 0) == 0) WriteFile(file, "not a zstd frame");
  }

  struct Case {
    const char* path;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"bad-id.txt",
       "Error: A chunk id of content " + badId + " in manifest.db is not 64 hexadecimal digits.\n"},
      {"no-rows.txt", "Error: Materialized snapshot file size mismatch: no-rows.txt (0 != 3).\n"},
      {"bad-chunk.txt", "Error: Chunk " + chunk + " is damaged"},
  };
  for (const auto& c : cases) {
    const auto r = DiffText({"@1", "@0", c.path});
    EXPECT_EQ(r.exitCode, 1) << c.path << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.path << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.path;
  }
}

TEST_F(DiffTextCommandTest, UsageErrorsAndAFolderWithoutRepository) {
  WriteFile(w_ / "a.txt", "one\n");
  w_.Save();
  const std::string positional = "Error: diff-text requires <left-ref> <right-ref> <path>.";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"@0", "."}, positional},
      {{"@0", "--", ".", "a.txt"}, positional},
      {{"@0", ".", "--", "a.txt", "--context", "1"}, positional},
      {{"--context", "-1", "@0", ".", "a.txt"}, "Error: --context must be a non-negative integer."},
      {{"@0", ".", "a.txt", "--context"}, "Error: --context requires a value."},
      {{"--context", "1", "--context", "2", "@0", ".", "a.txt"},
       "Error: --context can be specified only once."},
      {{"-", "@0", "a.txt"}, "Error: Unknown argument '-' for diff-text."},
      {{"--max-bytes", "10B", "@0", ".", "a.txt"},
       "Error: --max-bytes suffix must be K, M, G, or T."},
      {{"--max-bytes", "1.5G", "@0", ".", "a.txt"},
       "Error: --max-bytes must be a non-negative integer with optional K/M/G/T suffix."},
      {{"--max-bytes", "9000000T", "@0", ".", "a.txt"}, "Error: --max-bytes is too large."},
      {{"--space", " ", "@0", ".", "a.txt"}, "Error: --space requires a non-blank value."},
  };
  for (const auto& [args, message] : cases) {
    const auto r = DiffText(args);
    EXPECT_EQ(r.exitCode, 2) << message << "\n" << r.err;
    EXPECT_TRUE(r.err.starts_with(message + "\nUsage:\n  kovra diff-text")) << r.err;
  }

  fs::create_directory(w_ / "sub");
  test::ProcessOptions inSub;
  inSub.workingDirectory = w_ / "sub";
  const auto r = test::RunKovra({"diff-text", "@0", ".", "a.txt"}, inSub);
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(r.err,
            "Error: This directory is not a Kovra workspace.\n"
            "       Please run 'kovra init' first.\n");
}

TEST_F(DiffTextCommandTest, OptionValuesParse) {
  DiffTextCommand::Parsed parsed;
  std::string error;
  ASSERT_TRUE(DiffTextCommand::TryParseArgs(
      {"--MAX-BYTES", "2g", "--max-lines", "7", "--timeout-ms", "0", "--exact-lines", "5",
       "--max-anchors", "6", "--max-hunks", "8", "--max-output-lines", "9", "--space", "dev",
       "@1", "@0", "--", "-odd"},
      parsed, error))
      << error;
  EXPECT_EQ(parsed.Options.MaxBytes, 2147483648LL);
  EXPECT_EQ(parsed.Options.MaxLines, 7);
  EXPECT_EQ(parsed.Options.TimeoutMs, 0);
  EXPECT_EQ(parsed.Options.ExactLines, 5);
  EXPECT_EQ(parsed.Options.MaxAnchors, 6);
  EXPECT_EQ(parsed.Options.MaxHunks, 8);
  EXPECT_EQ(parsed.Options.MaxOutputLines, 9);
  EXPECT_EQ(parsed.Options.ContextLines, 3);
  EXPECT_EQ(parsed.SpaceName, "dev");
  EXPECT_EQ(parsed.Path, "-odd");

  const std::vector<std::pair<std::string, std::int64_t>> sizes = {
      {"0", 0}, {"512M", 536870912}, {" 3k ", 3072}, {"1T", 1099511627776LL}, {"17", 17}};
  for (const auto& [text, bytes] : sizes) {
    EXPECT_EQ(DiffTextCommand::TryParseSize(text, error), bytes) << text << " " << error;
  }
}

TEST_F(DiffTextCommandTest, CancellationEndsTheRunWith130AndLeavesNothingBehind) {
  std::string big;
  for (int i = 0; i < 200000; ++i) big += "line " + std::to_string(i) + "\n";
  WriteFile(w_ / "big.txt", big);
  w_.Save();
  WriteFile(w_ / "big.txt", "other\n" + big);
  w_.Save();
  test::ProcessOptions options;
  options.workingDirectory = w_.Root();
  options.input = "cancel\n";
  options.environment["KOVRA_STDIN_CANCEL"] = "1";
  const auto r = test::RunKovra({"diff-text", "@1", "@0", "big.txt"}, options);
  EXPECT_EQ(r.exitCode, 130) << r.err;
  EXPECT_TRUE(r.err.ends_with("Canceled.\n")) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ScratchFolders(), 0u);
}

}  // namespace
}  // namespace kovra

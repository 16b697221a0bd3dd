#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/common/KovraConfig.h"
#include "support/ChildProcess.h"
#include "support/RandomBytes.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"
#include "support/TextSearch.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using test::Contains;
using test::CountOf;
namespace fs = std::filesystem;
using test::RunProcess;
using test::SnapshotWorkspace;
using test::WriteFile;

const std::string kScripts = KOVRA_TEST_SCRIPTS_DIR;

// Two files share one content, one file is empty, one is large enough for several chunks.
class ValidateFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(w_ / "a.txt", "shared content\n");
    WriteFile(w_ / "docs/copy.txt", "shared content\n");
    WriteFile(w_ / "docs/empty.txt", "");
    WriteFile(w_ / "docs/deep/big.bin", test::RandomBytes(3 * 1024 * 1024, 3));
    fs::create_symlink("a.txt", w_ / "link");
    // Only the files above: the snapshot's counts are then known.
    fs::remove(w_ / "kovraignore.json");
    id_ = w_.Save();
    seq_ = w_.Sql("select seq from snapshots where snapshot_id='" + id_ + "'");
    manifest_ = (w_.Root() / ".kovra/store/manifests/manifest.db").string();
  }

  test::ProcessResult Validate(const std::vector<std::string>& args) const {
    std::vector<std::string> all{"validate"};
    all.insert(all.end(), args.begin(), args.end());
    return w_.Kovra(all);
  }

  nlohmann::json Oracle() const {
    const auto r = RunProcess({"/usr/bin/python3", kScripts + "/snapshot_content_oracle.py",
                               w_.Root().string(), seq_});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return nlohmann::json::parse(r.out);
  }

  std::string Header(int parallel) const {
    return fmt::format(
        "Space       : main\nSnapshot    : {}\nManifestDB  : {}\nVersion     : {}\n{}"
        "PathKeyMode : posix\nMode        : logical\nParallel    : {}\n\n",
        id_, manifest_, w_.Sql("select version from snapshots where seq=" + seq_),
        RootLine(), parallel);
  }

  std::string RootLine() const {
    const std::string root = w_.Sql("select snapshot_root_rel from snapshots where seq=" + seq_);
    return root.empty() ? "" : "SnapshotRoot: " + root + "\n";
  }

  fs::path ChunkPath(const std::string& id) const {
    return w_ / (".kovra/store/cas/" + id.substr(0, 2) + "/" + id.substr(2, 2) + "/" + id + ".zst");
  }

  std::string SharedChunk() const {
    return w_.Sql("select chunk_id from content_chunks where chunk_len = 15");
  }

  SnapshotWorkspace w_;
  std::string id_;
  std::string seq_;
  std::string manifest_;
};

TEST_F(ValidateFixture, ACleanSnapshotIsOkAndTheCompletedLineIsWrittenOnce) {
  const auto oracle = Oracle();
  for (const auto& [path, state] : oracle["results"].items()) EXPECT_EQ(state, "ok") << path;
  const long long bytes = oracle["bytes"].get<long long>();

  const auto r = Validate({"--parallel", "1", "@0"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, Header(1) + fmt::format("Logical     : OK\n  Files     : 4\n"
                                           "  Bytes     : {0}/{0}\n\n",
                                           bytes));
  EXPECT_EQ(CountOf(r.err, "Validating (logical)... completed  4/4 items  3.0/3.0 MiB\n"), 1)
      << r.err;
  EXPECT_TRUE(r.err.ends_with("completed  4/4 items  3.0/3.0 MiB\n")) << r.err;
  EXPECT_FALSE(Contains(r.err, "\r")) << r.err;
}

TEST_F(ValidateFixture, AChunkOfOtherBytesFailsEveryFileThatUsesIt) {
  const fs::path chunk = ChunkPath(SharedChunk());
  fs::remove(chunk);
  const auto zstd = RunProcess({"/bin/sh", "-c", "printf 'other content!\\n' | zstd -q -c > '" +
                                                     chunk.string() + "'"});
  ASSERT_EQ(zstd.exitCode, 0) << zstd.err;
  std::set<std::string> expected;
  const auto oracle = Oracle();
  for (const auto& [path, state] : oracle["results"].items()) {
    if (state == "mismatch") expected.insert(path);
  }
  ASSERT_EQ(expected, (std::set<std::string>{"a.txt", "docs/copy.txt"}));

  const auto r = Validate({"@0"});
  EXPECT_EQ(r.exitCode, 6) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "Logical     : FAILED\n  Files     : 4\n")) << r.out;
  for (const auto& path : expected) {
    EXPECT_TRUE(Contains(r.out, "    - " + path + ": ContentHashMismatch (ContentHash mismatch.)\n"))
        << r.out;
  }
  EXPECT_EQ(CountOf(r.out, "    - "), 2) << r.out;
}

TEST_F(ValidateFixture, ADeletedChunkIsAReadErrorOfEveryFileThatUsesIt) {
  const fs::path chunk = ChunkPath(SharedChunk());
  fs::remove(chunk);
  const auto r = Validate({"@0"});
  EXPECT_EQ(r.exitCode, 6) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "    - a.txt: ReadError (")) << r.out;
  EXPECT_TRUE(Contains(r.out, "    - docs/copy.txt: ReadError (")) << r.out;
  EXPECT_TRUE(Contains(r.out, chunk.string())) << r.out;
  EXPECT_EQ(CountOf(r.out, "    - "), 2) << r.out;
}

TEST_F(ValidateFixture, InconsistentChunkRowsGiveTheirTexts) {
  const std::string big = w_.Sql("select content_hash from content_chunks where ord = 1 limit 1");
  const std::string shared = w_.Sql("select content_hash from content_chunks where chunk_len = 15");
  struct Case {
    std::string sql;
    std::string hash;
    std::string text;
  };
  const std::vector<Case> cases{
      {"update content_chunks set ord = ord + 5 where content_hash = '{}' and ord > 0", big,
       "Manifest DB state error: non-contiguous content_chunks ord. content_hash='{}'."},
      {"update content_chunks set chunk_len = chunk_len - 1 where content_hash = '{}'", shared,
       "Manifest DB state error: SUM(chunk_len) mismatch. content_hash='{}', expectedBytes=15, "
       "sum=14."},
      {"update content_chunks set chunk_id = '../x' where content_hash = '{}'", shared,
       "Manifest DB state error: chunk_id is not 64 hexadecimal digits. content_hash='{}'."},
      {"update content_chunks set chunk_len = 0 where content_hash = '{}' and ord = 0", big,
       "Manifest DB state error: invalid chunk_len (<=0). content_hash='{}'."},
      {"delete from content_chunks where content_hash = '{}'", shared,
       "Manifest DB state error: missing content_chunks rows for non-empty file. "
       "content_hash='{}'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    w_.Sql("create table if not exists saved as select * from content_chunks");
    w_.Sql(fmt::format(fmt::runtime(c.sql), c.hash));
    const auto r = Validate({"@0"});
    EXPECT_EQ(r.exitCode, 6) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, ": ReadError (" + fmt::format(fmt::runtime(c.text), c.hash) + ")\n"))
        << r.out;
    w_.Sql("delete from content_chunks; insert into content_chunks select * from saved; "
           "drop table saved");
  }
  EXPECT_EQ(Validate({"@0"}).exitCode, 0);
}

TEST_F(ValidateFixture, SelectionsPickFilesAndReportWhatMatchesNothing) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    int files;
    std::string extra;
  };
  const std::vector<Case> cases{
      {{"--path", "a.txt"}, 0, 1, ""},
      {{"--PATH", "/docs/copy.txt", "--path", "./a.txt/"}, 0, 2, ""},
      {{"--path", "docs\\copy.txt"}, 4, 0,
       "    - --path docs\\copy.txt: no file of the snapshot has this path.\n"},
      {{"--dir", "docs"}, 0, 3, ""},
      {{"--dir", "doc"}, 4, 0, "  Not found :\n    - --dir doc: no file of the snapshot lies in this directory.\n"},
      {{"--dir", "/"}, 0, 4, ""},
      {{"--path", "/"}, 0, 4, ""},
      {{"--path", "nosuch.txt", "--dir", "/"}, 0, 4, ""},
      {{"--path", "a.txt", "--path", "nosuch.txt"}, 4, 1,
       "  Not found :\n    - --path nosuch.txt: no file of the snapshot has this path.\n"},
      {{"--dir", "link"}, 4, 0, "    - --dir link: no file of the snapshot lies in this directory.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    std::vector<std::string> args = c.args;
    args.push_back("@0");
    const auto r = Validate(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, fmt::format("  Files     : {}\n", c.files))) << r.out;
    EXPECT_TRUE(Contains(r.out, c.exitCode == 0 ? "Logical     : OK\n" : "Logical     : FAILED\n"))
        << r.out;
    EXPECT_TRUE(Contains(r.out, c.extra)) << r.out;
  }
}

TEST_F(ValidateFixture, ACancelOnStandardInputEndsWith130) {
  for (int i = 0; i < 300; ++i) {
    WriteFile(w_ / fmt::format("bulk/d{}", i % 7) / fmt::format("f{}", i),
              test::RandomBytes(150000, 11000 + static_cast<unsigned>(i)));
  }
  w_.Save();
  test::ProcessOptions in;
  in.workingDirectory = w_.Root();
  const auto r = RunProcess({"/usr/bin/python3", kScripts + "/interrupt_on_progress.py", "cancel",
                             "Validating (logical)...", test::KovraBinary(), "validate",
                             "--parallel", "1", "@0"},
                            in);
  ASSERT_TRUE(Contains(r.out, "interrupted=True")) << r.out;
  EXPECT_EQ(r.out.rfind("exit=130\n", 0), 0u) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nValidate was canceled.\n")) << r.out;
}

TEST_F(ValidateFixture, ArgumentAndSnapshotErrors) {
  w_.Sql("insert into snapshots(space, snapshot_id, version, snapshot_root_rel, is_windows, "
         "case_sensitive, created_utc_ticks, status, root_tree_hash) select space, "
         "'29990101T000000000Z_legacy', 'dir:1', snapshot_root_rel, is_windows, case_sensitive, "
         "created_utc_ticks, 1, root_tree_hash from snapshots");
  fs::create_directories(w_ / ".kovra/snapshots/main/29990101T000000000Z_legacy");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  };
  const std::vector<Case> cases{
      {{}, 2, "Error: Missing arguments.\nUsage:\n"},
      {{"@0", "--space"}, 2, "Error: --space requires a value.\nUsage:\n"},
      {{"--path"}, 2, "Error: --path requires a value.\n"},
      {{"--dir"}, 2, "Error: --dir requires a value.\n"},
      {{"--parallel"}, 2, "Error: --parallel requires a value.\n       Example: --parallel 4\n"},
      {{"--parallel", "0", "@0"}, 2,
       "Error: --parallel must be a positive integer.\n       Example: --parallel 4\nUsage:\n"},
      {{"--parallel", "-2", "@0"}, 2, "Error: --parallel must be a positive integer.\n"},
      {{"--parallel", "many", "@0"}, 2, "Error: --parallel must be a positive integer.\n"},
      {{"--full", "@0"}, 2, "Error: Unknown option '--full'.\n"},
      // A single leading dash makes no option: the word is the selector, and it is not found.
      {{"-1"}, 4, "Error: Snapshot '-1' not found in space 'main'.\n"},
      {{"@0", "-x"}, 2, "Error: Too many arguments.\n"},
      {{"--path", " ", "@0"}, 2, "Error: --path requires a value.\n"},
      {{"--parallel", "2", "--parallel", "2", "@0"}, 2,
       "Error: --parallel can be specified only once.\n"},
      {{"@0", "@1"}, 2, "Error: Too many arguments.\n"},
      {{"--space", "main"}, 2, "Error: Snapshot selector is required.\n"},
      {{"@x"}, 1,
       "Error: Invalid snapshot selector '@x'. Use '@0' for latest, '@1' for previous, etc.\n"},
      {{"@-1"}, 1, "Error: Invalid snapshot selector '@-1'. '@N' must be >= 0.\n"},
      {{"nosuch"}, 4, "Error: Snapshot 'nosuch' not found in space 'main'.\n"},
      {{"@5"}, 4, "Error: Snapshot selector '@5' is out of range for space 'main'. Max is '@1'.\n"},
      {{"29990101T"}, 1,
       "Error: validate supports CAS snapshots only.\n       Version: dir:1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    const auto r = Validate(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    EXPECT_EQ(r.out, "");
  }

  const int cpu = std::max(1, KovraConfig::AvailableProcessorCount());
  const auto clamped = Validate({"--parallel", "64", "'" + id_ + "'"});
  EXPECT_EQ(clamped.exitCode, 0) << clamped.err;
  if (cpu < 64) {
    EXPECT_TRUE(clamped.err.starts_with(
        fmt::format("Note: --parallel 64 is clamped to {0} (cpu={0}).\n", cpu)))
        << clamped.err;
  }
  EXPECT_TRUE(clamped.out.starts_with(Header(std::min(cpu, 64)))) << clamped.out;
}

}  // namespace
}  // namespace kovra

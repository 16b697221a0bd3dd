#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "support/ChildProcess.h"
#include "support/RandomBytes.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::RandomBytes;

test::ProcessOptions In(const fs::path& directory) {
  test::ProcessOptions options;
  options.workingDirectory = directory;
  return options;
}
using test::ProcessResult;
using test::ReadFile;
using test::RunKovra;
using test::RunProcess;
using test::SnapshotIdOf;
using test::SnapshotWorkspace;
using test::TempDir;
using test::WriteFile;

const std::string kScripts = KOVRA_TEST_SCRIPTS_DIR;

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// A workspace with a repository and a small tree of files.
class SaveFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(w_ / "a/b/one.txt", "one\n");
    WriteFile(w_ / "a/two.bin", RandomBytes(300000, 2));
    WriteFile(w_ / "top.txt", "top");
    WriteFile(w_ / "empty", "");
    fs::create_directories(w_ / "emptydir");
    fs::create_symlink("top.txt", w_ / "link");
  }

  // A save that kills itself at the named fault point.
  ProcessResult SaveKilledAt(const std::string& faultPoint) {
    return w_.Kovra({"save"}, {{"KOVRA_FAULT_POINT", faultPoint}});
  }
  std::string Db() const { return (w_ / ".kovra/store/manifests/manifest.db").string(); }
  std::string RootTree(const std::string& id) const {
    return w_.Sql("select root_tree_hash from snapshots where snapshot_id='" + id + "'");
  }
  std::set<std::string> ChunkFiles() const {
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(w_ / ".kovra/store/cas")) {
      if (e.is_regular_file()) files.insert(e.path().string());
    }
    return files;
  }
  std::vector<std::string> TempLeftovers() const {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(w_ / ".kovra")) {
      const auto name = e.path().filename().string();
      if (name.find(".tmp") != std::string::npos) found.push_back(e.path().string());
    }
    return found;
  }
  std::string B3(const std::string& shellPipe) const {
    const auto r = RunProcess({"/bin/sh", "-c", shellPipe + " | b3sum --no-names"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string hash = Trimmed(r.out);
    for (auto& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hash;
  }
  // After a save was killed: the next save completes, keeps no temporary file and leaves one
  // complete snapshot whose extract matches the folder.
  void ExpectALaterSaveAndExtractAreComplete() {
    const auto r = w_.Kovra({"save"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(w_.Sql("select count(*) from snapshots where status=0"), "0");
    EXPECT_EQ(w_.Sql("select count(*) from snapshots where status=1"), "1");
    EXPECT_TRUE(TempLeftovers().empty()) << TempLeftovers().front();
    ExpectEveryReferencedChunkExists();

    TempDir out;
    const auto extracted = w_.Kovra({"extract", "--output", (out / "x").string(), "@0"});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    const auto diff = RunProcess({"/usr/bin/diff", "-r", "--no-dereference", "--exclude=.kovra",
                                  w_.Root().string(), (out / "x").string()});
    EXPECT_EQ(diff.exitCode, 0) << diff.out << diff.err;
  }
  void ExpectEveryReferencedChunkExists() const {
    const auto ids = w_.Sql("select distinct chunk_id from content_chunks");
    std::istringstream lines(ids);
    for (std::string id; std::getline(lines, id);) {
      EXPECT_TRUE(fs::exists(w_ / ".kovra/store/cas" / id.substr(0, 2) / id.substr(2, 2) /
                             (id + ".zst")))
          << id;
    }
  }

  SnapshotWorkspace w_;
};

TEST_F(SaveFixture, SavePrintsTheResultBlockAndStoresVerifiableObjects) {
  const auto r = w_.Kovra({"save", "-m", "first\nline"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string id = SnapshotIdOf(r);
  EXPECT_TRUE(std::regex_match(
      id, std::regex("[0-9]{8}T[0-9]{9}Z_[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}")));
  EXPECT_EQ(r.out, "Mode        : CAS (incremental)\n"
                   "Space       : main\n"
                   "Snapshot    : " + id + "\n"
                   "ManifestDB  : " + Db() + "\n"
                   "ZstdLevel   : 4\n"
                   "Parallel    : " + r.out.substr(r.out.rfind(": ") + 2));
  EXPECT_NE(r.err.find("Saving (CAS). completed.  done 5  found 5"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(w_ / ".kovra/snapshots/main" / id / "note.md"), "\xEF\xBB\xBF" "first\r\nline");

  EXPECT_EQ(
      w_.Sql("select status, file_count, dir_count, symlink_count, total_bytes from snapshots"),
      "1|5|3|1|300306");
  const std::string root = RootTree(id);
  ASSERT_EQ(root.size(), 64u);
  EXPECT_EQ(B3("sqlite3 " + Db() + " \"select hex(payload) from trees where tree_hash='" + root +
               "'\" | python3 -c 'import sys; "
               "sys.stdout.buffer.write(bytes.fromhex(sys.stdin.read().strip()))'"),
            root);
  const auto chunks = ChunkFiles();
  EXPECT_FALSE(chunks.empty());
  for (const auto& file : chunks) {
    EXPECT_EQ(B3("zstd -dc '" + file + "'"), fs::path(file).stem().string()) << file;
  }
  ExpectEveryReferencedChunkExists();
  EXPECT_TRUE(TempLeftovers().empty());

  // Without -m the note is exactly a byte-order mark.
  const auto second = w_.Kovra({"save"});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(ReadFile(w_ / ".kovra/snapshots/main" / SnapshotIdOf(second) / "note.md"),
            "\xEF\xBB\xBF");
}

TEST_F(SaveFixture, AnUnchangedFolderIsSavedFromTheCacheWithoutReadingFiles) {
  const auto first = w_.Kovra({"save"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  // Same length and time, other bytes: only a save that reads the file would notice.
  const auto file = w_ / "a/two.bin";
  struct stat before{};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  WriteFile(file, RandomBytes(300000, 3));
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

  const auto second = w_.Kovra({"save"});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(RootTree(SnapshotIdOf(second)), RootTree(SnapshotIdOf(first)));

  // A full save reads every file and sees the new bytes.
  const auto full = w_.Kovra({"save", "--full"});
  ASSERT_EQ(full.exitCode, 0) << full.err;
  EXPECT_NE(full.out.find("Mode        : full (CAS, full rescan)"), std::string::npos);
  EXPECT_NE(RootTree(SnapshotIdOf(full)), RootTree(SnapshotIdOf(first)));
}

TEST_F(SaveFixture, AFullSaveRepairsADamagedChunk) {
  ASSERT_EQ(w_.Kovra({"save"}).exitCode, 0);
  const auto chunks = ChunkFiles();
  ASSERT_GE(chunks.size(), 2u);
  // Not a zstd frame at all, and a valid frame of other bytes: both are damage.
  for (const auto& file : chunks) WriteFile(file, "damaged");
  ASSERT_EQ(RunProcess({"/bin/sh", "-c", "printf other | zstd -q -c > '" + *chunks.rbegin() + "'"})
                .exitCode,
            0);
  ASSERT_EQ(w_.Kovra({"save"}).exitCode, 0);
  EXPECT_EQ(ReadFile(*chunks.begin()), "damaged");  // an incremental save does not look
  ASSERT_EQ(w_.Kovra({"save", "--full"}).exitCode, 0);
  for (const auto& file : chunks) {
    EXPECT_EQ(B3("zstd -dc '" + file + "'"), fs::path(file).stem().string()) << file;
  }
}

// A chunk file of an unchanged file that went missing since the last save is not passed on into a
// new snapshot: the save samples the chunks it reuses, reads the file again and stores the chunk
// anew, so every snapshot, the older one included, verifies and validates again. An autosave with
// nothing else changed makes no snapshot but still puts the chunk back.
TEST_F(SaveFixture, APlainSaveStoresAMissingChunkOfAnUnchangedFileAgain) {
  ASSERT_EQ(w_.Kovra({"save"}).exitCode, 0);
  const std::string id = w_.Sql(
      "select cc.chunk_id from content_chunks cc join contents c on c.content_hash = "
      "cc.content_hash where c.bytes = 4");  // a/b/one.txt
  ASSERT_EQ(id.size(), 64u);
  const fs::path chunk =
      w_ / ".kovra/store/cas" / id.substr(0, 2) / id.substr(2, 2) / (id + ".zst");
  ASSERT_TRUE(fs::is_regular_file(chunk));
  const std::vector<std::vector<std::string>> runs = {
      {"save"}, {"autosave"}, {"autosave"}, {"save", "--dir", "a"}};
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::string label = runs[i][0] + " " + std::to_string(i);
    ASSERT_TRUE(fs::remove(chunk)) << label;
    // The second autosave finds nothing else changed.
    if (i != 2) WriteFile(w_ / "top.txt", fmt::format("top {}", i));
    const auto r = w_.Kovra(runs[i]);
    ASSERT_EQ(r.exitCode, 0) << label << "\n" << r.err;
    EXPECT_EQ(r.out.find("No changes since") != std::string::npos, i == 2) << label << r.out;
    EXPECT_TRUE(fs::is_regular_file(chunk)) << label;
    EXPECT_EQ(w_.Kovra({"validate", "@0"}).exitCode, 0) << label;
  }
  for (const char* selector : {"@0", "@1", "@2", "@3"}) {
    EXPECT_EQ(w_.Kovra({"verify", selector}).exitCode, 0) << selector;
  }
}

TEST_F(SaveFixture, ContentChunksMatchTheIndependentChunker) {
  const std::string big = RandomBytes(10 * 1024 * 1024 + 12345, 7);
  WriteFile(w_ / "big.bin", big);
  ASSERT_EQ(w_.Kovra({"save"}).exitCode, 0);
  const auto reference = RunProcess({"/usr/bin/python3", kScripts + "/fastcdc_reference.py",
                                     (w_ / "big.bin").string(), "32768", "4194304", "8388608"});
  ASSERT_EQ(reference.exitCode, 0) << reference.err;
  const std::string contentHash = B3("cat '" + (w_ / "big.bin").string() + "'");
  const auto stored = w_.Sql(
      "select (select coalesce(sum(p.chunk_len), 0) from content_chunks p where "
      "p.content_hash = c.content_hash and p.ord < c.ord) || ' ' || c.chunk_len "
      "from content_chunks c where c.content_hash='" + contentHash + "' order by c.ord");
  EXPECT_EQ(stored, Trimmed(reference.out));
}

TEST_F(SaveFixture, ExitCodesOfTheChecks) {
  TempDir plain;
  const auto notRepo = RunKovra({"save"}, In(plain.Path()));
  EXPECT_EQ(notRepo.exitCode, 4);
  EXPECT_EQ(notRepo.err,
            "Error: This directory is not a Kovra workspace.\n       Please run 'kovra init' first.\n");
  EXPECT_TRUE(fs::is_empty(plain.Path()));

  const auto badSpace = w_.Kovra({"save", "--space", "Main"});
  EXPECT_EQ(badSpace.exitCode, 1);
  EXPECT_EQ(badSpace.err, "Error: Invalid space name 'Main'.\n"
                          "       Space name must match: [a-z][a-z0-9_-]{0,63}\n");
  const auto missingSpace = w_.Kovra({"save", "--space", "other"});
  EXPECT_EQ(missingSpace.exitCode, 4);
  EXPECT_EQ(missingSpace.err, "Error: Space 'other' does not exist.\n"
                              "       Create the space first, then run save again.\n");

  struct UsageCase {
    std::vector<std::string> args;
    std::string firstLine;
  };
  for (const auto& c : std::vector<UsageCase>{
           {{"save", "--parallel", "0"}, "Error: --parallel must be a positive integer."},
           {{"save", "--PARALLEL", "x"}, "Error: --parallel must be a positive integer."},
           {{"save", "--parallel", "-3"}, "Error: --parallel must be a positive integer."},
           {{"save", "-m"}, "Error: -m/--message requires a value."},
           {{"save", "--space"}, "Error: --space requires a value."},
           {{"save", "--bogus"}, "Error: Unknown argument '--bogus'."},
           {{"save", "--base", "@0"}, "Error: --base is only valid with --dir/--file (scoped save)."},
       }) {
    const auto r = w_.Kovra(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.firstLine;
    EXPECT_EQ(r.err.rfind(c.firstLine + "\nUsage:\n  kovra save [--full]", 0), 0u) << r.err;
  }
  // The base option's block of the usage, as users and scripts know it.
  EXPECT_NE(w_.Kovra({"save", "--bogus"})
                .err.find("\n  --base <spec>    Base snapshot for scoped save.\n"
                          "                   <spec> may be a full snapshot_id, an ID prefix, or "
                          "@N (offset from latest).\n"
                          "                   If omitted for scoped save, latest snapshot in the "
                          "space is used.\n\n"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(Db()));

  const auto locked = RunProcess({"/usr/bin/flock", (w_ / ".kovra/.lock").string(), test::KovraBinary(),
                                  "save"},
                                 In(w_.Root()));
  EXPECT_EQ(locked.exitCode, 3) << locked.err;

  const auto clamped = w_.Kovra({"save", "--Parallel", "4096"});
  ASSERT_EQ(clamped.exitCode, 0) << clamped.err;
  EXPECT_NE(clamped.err.find("Note: --parallel 4096 is clamped to "), std::string::npos);
}

TEST_F(SaveFixture, SpecialEntriesAndForeignNamesAreListedAsSkipped) {
  ASSERT_EQ(mkfifo((w_ / "pipe1").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((w_ / "a/pipe2").c_str(), 0644), 0);
  WriteFile(w_ / "bad\xff" "name.txt", "latin1");
  const auto r = w_.Kovra({"save"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Skipped\n"
                        "  Skipped (detected only):\n"
                        "    fifo: 2\n"
                        "      a/pipe2\n"
                        "      pipe1\n"
                        "    invalid_utf8_name: 1\n"
                        "      bad\\xFFname.txt\n"
                        "\n"
                        "Mode        : CAS (incremental)\n",
                        0),
            0u)
      << r.out;

  // Past twenty paths per reason the rest is counted.
  for (int i = 0; i < 21; ++i) {
    ASSERT_EQ(mkfifo((w_ / fmt::format("p{}", 100 + i)).c_str(), 0644), 0);
  }
  const auto many = w_.Kovra({"save"});
  ASSERT_EQ(many.exitCode, 0) << many.err;
  EXPECT_NE(many.out.find("    fifo: 23\n      p"), std::string::npos) << many.out;
  EXPECT_NE(many.out.find("\n      ... and 3 more\n    invalid_utf8_name: 1\n"),
            std::string::npos)
      << many.out;
}

TEST_F(SaveFixture, AnEmptyWorkspaceFailsAndLeavesNothing) {
  SnapshotWorkspace empty;
  fs::remove(empty / "kovraignore.json");
  const auto r = empty.Kovra({"save"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("\nError:\nNo eligible entries to compact (workspace is empty or all "
                       "entries are ignored).\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::is_empty(empty / ".kovra/snapshots/main"));
}

// Enough content that the save is still running when its first progress line appears.
void AddBulk(const fs::path& root) {
  for (int i = 0; i < 40; ++i) {
    WriteFile(root / fmt::format("bulk/d{}", i % 5) / fmt::format("f{}", i),
              RandomBytes(1500000, 100 + static_cast<unsigned>(i)));
  }
}

TEST_F(SaveFixture, ACancelLineStopsTheSaveAndRollsEverythingBack) {
  ASSERT_EQ(w_.Kovra({"save"}).exitCode, 0);
  const auto chunksBefore = ChunkFiles();
  const std::string filemeta = ReadFile(w_ / ".kovra/store/filemeta.db");
  AddBulk(w_.Root());
  const auto r = RunProcess({"/usr/bin/python3", kScripts + "/interrupt_on_progress.py", "cancel",
                             "Saving (CAS).", test::KovraBinary(), "save", "--parallel", "1"},
                            In(w_.Root()));
  ASSERT_NE(r.out.find("interrupted=True"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.rfind("exit=130\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\nCanceled.\n"), std::string::npos) << r.out;
  EXPECT_EQ(w_.Sql("select count(*) from snapshots where status=0"), "0");
  EXPECT_EQ(w_.Sql("select count(*) from snapshots"), "1");
  EXPECT_EQ(std::distance(fs::directory_iterator(w_ / ".kovra/snapshots/main"), {}), 1);
  EXPECT_EQ(ChunkFiles(), chunksBefore);
  EXPECT_EQ(ReadFile(w_ / ".kovra/store/filemeta.db"), filemeta);
  EXPECT_TRUE(TempLeftovers().empty());
}

TEST_F(SaveFixture, ASaveAfterAKilledSaveCleansUp) {
  AddBulk(w_.Root());
  const auto killed = RunProcess({"/usr/bin/python3", kScripts + "/interrupt_on_progress.py", "kill",
                                  "Saving (CAS).", test::KovraBinary(), "save", "--parallel", "1"},
                                 In(w_.Root()));
  ASSERT_NE(killed.out.find("interrupted=True"), std::string::npos) << killed.out;
  ASSERT_EQ(killed.out.rfind("exit=-9\n", 0), 0u) << killed.out;

  ExpectALaterSaveAndExtractAreComplete();
  EXPECT_FALSE(fs::exists(w_ / ".kovra/tmp/save.running"));
}

TEST_F(SaveFixture, AKillBetweenAChunkFlushAndItsRenamesLeavesNothingALaterSaveTrusts) {
  AddBulk(w_.Root());
  const auto killed = SaveKilledAt("chunks-flushed-before-rename");
  ASSERT_EQ(killed.exitCode, 128 + 9) << killed.err;
  // The flushed group never got its names: only staged files, no chunk under its name.
  const auto files = ChunkFiles();
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) EXPECT_NE(file.find(".zst.tmp_"), std::string::npos) << file;

  ExpectALaterSaveAndExtractAreComplete();
}

// The cache's rows are written while the chunks are flushed and the manifest committed; a kill
// then must leave the cache as it was, or the next save would take files for saved that are not.
TEST_F(SaveFixture, AKillWhileTheCacheWaitsForTheSnapshotLeavesTheCacheAsItWas) {
  AddBulk(w_.Root());
  const auto killed = SaveKilledAt("cache-written-before-snapshot-commit");
  ASSERT_EQ(killed.exitCode, 128 + 9) << killed.err;
  const auto cached = RunProcess({"/usr/bin/sqlite3", (w_ / ".kovra/store/filemeta.db").string(),
                                  "select count(*) from file_meta_cache"});
  EXPECT_EQ(Trimmed(cached.out), "0") << cached.err;

  ExpectALaterSaveAndExtractAreComplete();
}

}  // namespace
}  // namespace kovra

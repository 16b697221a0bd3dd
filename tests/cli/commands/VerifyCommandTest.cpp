#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/common/KovraConfig.h"
#include "support/ChildProcess.h"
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

std::string ContentHashOf(const fs::path& file) {
  const auto r = RunProcess({"/usr/bin/b3sum", "--no-names", file.string()});
  std::string hash = r.out.substr(0, 64);
  for (auto& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hash;
}

// A saved snapshot of a few files in two folders and one link.
class VerifyFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(w_ / "a.txt", "alpha contents\n");
    WriteFile(w_ / "docs/b.txt", std::string(70000, 'b'));
    WriteFile(w_ / "docs/deep/c.bin", "gamma");
    WriteFile(w_ / "empty.txt", "");
    fs::create_symlink("a.txt", w_ / "link");
    // Only the files above: the snapshot's counts are then known.
    fs::remove(w_ / "kovraignore.json");
    id_ = w_.Save();
    seq_ = w_.Sql("select seq from snapshots where snapshot_id='" + id_ + "'");
  }

  test::ProcessResult Verify(const std::vector<std::string>& extra = {"@0"}) const {
    std::vector<std::string> args{"verify"};
    args.insert(args.end(), extra.begin(), extra.end());
    return w_.Kovra(args);
  }

  nlohmann::json Oracle() const {
    const auto r = RunProcess({"/usr/bin/python3", kScripts + "/snapshot_content_oracle.py",
                               w_.Root().string(), seq_});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return nlohmann::json::parse(r.out);
  }

  std::string ChunkOf(const std::string& contentHash) const {
    return w_.Sql("select chunk_id from content_chunks where content_hash='" + contentHash +
                  "' order by ord limit 1");
  }

  SnapshotWorkspace w_;
  std::string id_;
  std::string seq_;
};

TEST_F(VerifyFixture, ACleanSnapshotGivesTheExactReportAndExitZero) {
  const nlohmann::json oracle = Oracle();
  const std::string manifest = (w_.Root() / ".kovra/store/manifests/manifest.db").string();
  const std::string cas = (w_.Root() / ".kovra/store/cas").string();
  const std::string alg = w_.Sql("select new_file_content_hash_alg from snapshots where seq=" + seq_);
  const std::string digest = w_.Sql("select new_file_content_hash from snapshots where seq=" + seq_);
  const std::string newCount = w_.Sql("select new_file_content_count from snapshots where seq=" + seq_);
  const std::string newBytes = w_.Sql("select new_file_content_bytes from snapshots where seq=" + seq_);
  const std::string rootRel = w_.Sql("select snapshot_root_rel from snapshots where seq=" + seq_);
  ASSERT_FALSE(digest.empty());
  const auto files = oracle["files"].get<int>();
  const auto dirs = oracle["dirs"].get<int>();
  const auto bytes = oracle["bytes"].get<long long>();
  const auto refs = oracle["chunk_refs"].get<int>();
  ASSERT_EQ(files, 4);
  ASSERT_EQ(oracle["symlinks"].get<int>(), 1);

  const auto r = Verify({"--parallel", "1", "@0"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::string expected = "Space       : main\nSnapshot    : " + id_ + "\nSeq         : " + seq_ +
                         "\nManifestDB  : " + manifest + "\nCAS Root    : " + cas +
                         "\nVersion     : " +
                         w_.Sql("select version from snapshots where seq=" + seq_) + "\n";
  if (!rootRel.empty()) expected += "RootRel     : " + rootRel + "\n";
  expected += fmt::format(
      "Parallel    : 1\n"
      "\n"
      "DB          : OK\n"
      "  quick     : OK\n"
      "  fkey      : OK\n"
      "Snapshot    : OK (status=1)\n"
      "Counts      : OK\n"
      "  Files     : {0} (expected) / {0} (actual)\n"
      "  Dirs      : {1} (expected) / {1} (actual)\n"
      "  Symlinks  : 1 (expected) / 1 (actual)\n"
      "  Bytes     : {2} (expected) / {2} (actual)\n"
      "Refs        : OK\n"
      "  Missing contents : 0\n"
      "  Bad chunk ord    : 0\n"
      "  Missing chunk rows for bytes>0 : 0\n"
      "CAS         : OK\n"
      "  Checked chunks : {3}\n"
      "  Missing chunks : 0\n"
      "Tripwire(meta) : OK\n"
      "  NewContent count : {4} (expected) / {4} (actual)\n"
      "  NewContent bytes : {5} (expected) / {5} (actual)\n"
      "  Recorded hash    : {6}:{7}\n"
      "  Recomputed hash  : blake3:{7}\n"
      "Note        : Tripwire(meta) checks new_file_content_* metadata only; it does not "
      "validate CAS chunk bytes.\n"
      "\n",
      files, dirs, bytes, refs, newCount, newBytes, alg, digest);
  EXPECT_EQ(r.out, expected);
  // Standard error is redirected: one line per drawn value, the last the completed chunk stage.
  EXPECT_FALSE(Contains(r.err, "\r")) << r.err;
  EXPECT_TRUE(Contains(r.err, "Verifying (verify:db)...  50.00%  1/2 items\n")) << r.err;
  EXPECT_TRUE(r.err.ends_with(fmt::format("Verifying (verify:cas)... completed  {0}/{0} items\n",
                                          refs)))
      << r.err;
}

struct FaultCase {
  std::string name;
  // Breaks the repository; given the fixture, the hash of a.txt and its chunk id.
  std::function<void(const SnapshotWorkspace&, const std::string&, const std::string&)> breakIt;
  std::vector<std::string> lines;  // each a fmt pattern: {0} the hash, {1} the chunk id
};

TEST_F(VerifyFixture, InjectedFaultsGiveTheirLinesAndExitSix) {
  const std::string hash = ContentHashOf(w_ / "a.txt");
  const std::string chunk = ChunkOf(hash);
  ASSERT_EQ(chunk.size(), 64u);
  auto sql = [](std::string statement) {
    return [statement](const SnapshotWorkspace& w, const std::string& h, const std::string& c) {
      w.Sql(fmt::format(fmt::runtime(statement), h, c));
    };
  };
  const std::vector<FaultCase> cases{
      {"missing contents row", sql("delete from contents where content_hash='{0}'"),
       {"Refs        : FAILED\n", "  Missing contents : 1\n    Samples:\n      - a.txt -> {0}\n",
        "DB          : FAILED\n  quick     : OK\n  fkey      : FAILED\n",
        "  - ManifestDB foreign_key_check failed: 1 row(s).\n",
        "  - Missing contents rows referenced by files: 1.\n",
        "  - missing_contents: a.txt -> {0}\n"}},
      {"ord gap", sql("update content_chunks set ord=1 where content_hash='{0}'"),
       {"  Bad chunk ord    : 1\n    Samples:\n      - {0} ord expected=0 got=1\n",
        "  - Found content_chunks with non-contiguous ord (groups): 1.\n"}},
      {"chunk length sum", sql("update content_chunks set chunk_len=chunk_len-1 where "
                               "content_hash='{0}'"),
       {"Refs        : OK\n", "  - SUM(content_chunks.chunk_len) != contents.bytes: 1.\n",
        "  - chunk_len_sum_mismatch: a.txt sum=14 expected=15 hash={0}\n"}},
      {"missing chunk file",
       [](const SnapshotWorkspace& w, const std::string&, const std::string& c) {
         fs::remove(w / (".kovra/store/cas/" + c.substr(0, 2) + "/" + c.substr(2, 2) + "/" + c +
                         ".zst"));
       },
       {"CAS         : FAILED\n", "  Missing chunks : 1\n    Samples:\n      - {1}\n",
        "Tripwire(meta) : OK\n",
        "Note        : CAS is broken, but Tripwire(meta) can still be OK because it verifies "
        "metadata consistency only.\n",
        "\nErrors:\n  - Missing CAS chunks: 1.\n"}},
      {"foreign key violation",
       sql("insert into content_chunks values('NO_SUCH_CONTENT', 0, '{1}', 5)"),
       {"  fkey      : FAILED\n", "  - ManifestDB foreign_key_check failed: 1 row(s).\n",
        "  - foreign_key_check: content_chunks rowid="}},
      {"chunk id that is no hash", sql("update content_chunks set chunk_id='../../../x' where "
                                       "content_hash='{0}'"),
       {"CAS         : OK\n", "  - Invalid content_chunks rows: 1.\n",
        "  - invalid_chunk_row: {0} ord=0 chunk_id is not 64 hexadecimal digits\n"}},
      {"counts", sql("update snapshots set file_count=file_count+1, dir_count=dir_count+1"),
       {"Counts      : FAILED\n", "  Files     : 3 (expected) / 2 (actual)\n",
        "  Dirs      : 2 (expected) / 1 (actual)\n",
        "  - Snapshot aggregate counts do not match KTREE traversal results.\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SnapshotWorkspace w;
    WriteFile(w / "a.txt", "alpha contents\n");
    WriteFile(w / "docs/b.txt", std::string(70000, 'b'));
    fs::remove(w / "kovraignore.json");
    const std::string id = w.Save();
    c.breakIt(w, hash, chunk);
    const auto r = w.Kovra({"verify", id});
    EXPECT_EQ(r.exitCode, 6) << r.out << r.err;
    for (const auto& line : c.lines) {
      const std::string expected = fmt::format(fmt::runtime(line), hash, chunk);
      EXPECT_TRUE(Contains(r.out, expected)) << expected << "\n---\n" << r.out;
    }
  }
}

struct VisibleDamageCase {
  std::string name;
  // Damages the workspace; given it, the chunk file of a.txt and a folder outside the repository.
  std::function<void(const SnapshotWorkspace&, const fs::path&, const fs::path&)> damage;
  std::vector<std::string> command;
  std::vector<std::string> lines;  // fmt patterns: {0} the chunk id, {1} the lost snapshot's id
};

// What can be seen without reading data: a chunk file that is no regular file of at least one
// byte, reached without a link, is missing; a complete snapshot whose folder is gone (every
// selector skips it, so "@0" names the one before) is damage of the space.
TEST(VisibleDamageTest, VerifyAndValidateReportWhatTheyCanSeeWithoutReadingData) {
  const auto replaceChunk = [](auto make) {
    return [make](const SnapshotWorkspace&, const fs::path& chunk, const fs::path& outside) {
      fs::rename(chunk, outside / "chunk.zst");
      make(chunk, outside / "chunk.zst");
    };
  };
  const auto removeNewestFolder = [](const SnapshotWorkspace& w, const fs::path&,
                                     const fs::path&) {
    fs::remove_all(w / (".kovra/snapshots/main/" + w.Sql("select max(snapshot_id) from snapshots")));
  };
  const std::vector<std::string> chunkMissing{"CAS         : FAILED\n",
                                              "  Missing chunks : 1\n    Samples:\n      - {0}\n",
                                              "\nErrors:\n  - Missing CAS chunks: 1.\n"};
  const std::vector<VisibleDamageCase> cases{
      {"chunk replaced by a folder",
       replaceChunk([](const fs::path& chunk, const fs::path&) { fs::create_directory(chunk); }),
       {"verify", "@0"}, chunkMissing},
      {"chunk replaced by a FIFO",
       replaceChunk([](const fs::path& chunk, const fs::path&) {
         ASSERT_EQ(::mkfifo(chunk.c_str(), 0600), 0);
       }),
       {"verify", "@0"}, chunkMissing},
      {"chunk emptied",
       replaceChunk([](const fs::path& chunk, const fs::path&) { WriteFile(chunk, ""); }),
       {"verify", "@0"}, chunkMissing},
      {"chunk replaced by a link to its bytes",
       replaceChunk([](const fs::path& chunk, const fs::path& moved) {
         fs::create_symlink(moved, chunk);
       }),
       {"verify", "@0"}, chunkMissing},
      {"fan-out folder replaced by a link",
       [](const SnapshotWorkspace&, const fs::path& chunk, const fs::path& outside) {
         const fs::path folder = chunk.parent_path();
         fs::rename(folder, outside / "fanout");
         fs::create_symlink(outside / "fanout", folder);
       },
       {"verify", "@0"}, {"CAS         : FAILED\n", "      - {0}\n"}},
      {"snapshot folder gone, verify", removeNewestFolder, {"verify", "@0"},
       {"CAS         : OK\n",
        "\nErrors:\n  - Snapshot folder of complete snapshot '{1}' (seq=2) is missing: "}},
      {"snapshot folder gone, validate", removeNewestFolder, {"validate", "@0"},
       {"Logical     : OK\n",
        "\nSnapshots   : FAILED\n  - Snapshot folder of complete snapshot '{1}' (seq=2) is "
        "missing: "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SnapshotWorkspace w;
    test::TempDir outside;
    WriteFile(w / "a.txt", "alpha contents\n");
    fs::remove(w / "kovraignore.json");
    w.Save();
    WriteFile(w / "b.txt", "beta contents\n");
    const std::string lostId = w.Save();
    const std::string chunk = w.Sql("select chunk_id from content_chunks where content_hash='" +
                                    ContentHashOf(w / "a.txt") + "'");
    ASSERT_EQ(chunk.size(), 64u);
    c.damage(w, w / (".kovra/store/cas/" + chunk.substr(0, 2) + "/" + chunk.substr(2, 2) + "/" +
                     chunk + ".zst"),
             outside.Path());
    const auto r = w.Kovra(c.command);
    EXPECT_EQ(r.exitCode, 6) << r.out << r.err;
    for (const auto& line : c.lines) {
      const std::string expected = fmt::format(fmt::runtime(line), chunk, lostId);
      EXPECT_TRUE(Contains(r.out, expected)) << expected << "\n---\n" << r.out;
    }
  }
}

// The reference checks run on several connections at once; their findings are merged in the
// order of the batches, so what they report does not depend on the number of workers.
TEST(VerifyBatchTest, SeveralWorkersReportWhatOneWorkerReports) {
  SnapshotWorkspace w;
  fs::remove(w / "kovraignore.json");
  for (int i = 0; i < 1600; ++i) WriteFile(w / fmt::format("f{:04}", i), fmt::format("c {}", i));
  w.Save();
  // Every 97th content spread over four batches loses its row, every 89th its chunk order.
  w.Sql("delete from contents where rowid % 97 = 0");
  w.Sql("update content_chunks set ord = 3 where rowid % 89 = 0");
  const auto one = w.Kovra({"verify", "--parallel", "1", "@0"});
  ASSERT_EQ(one.exitCode, 6) << one.err;
  EXPECT_TRUE(Contains(one.out, "  Missing contents : 16\n")) << one.out;
  const std::string oneReport = one.out.substr(one.out.find("\nDB "));
  for (const std::string parallel : {"2", "4"}) {
    const auto many = w.Kovra({"verify", "--parallel", parallel, "@0"});
    EXPECT_EQ(many.exitCode, 6) << many.err;
    EXPECT_EQ(many.out.substr(many.out.find("\nDB ")), oneReport) << parallel;
  }
}

TEST_F(VerifyFixture, SamplesAreCappedAtTenWhileCountsStayExact) {
  for (int i = 0; i < 12; ++i) WriteFile(w_ / fmt::format("many/f{:02}", i), fmt::format("c{}", i));
  w_.Save();
  w_.Sql("delete from contents where content_hash in (select content_hash from content_chunks "
         "where chunk_len = 2 or chunk_len = 3)");
  const auto r = Verify();
  EXPECT_EQ(r.exitCode, 6) << r.err;
  EXPECT_TRUE(Contains(r.out, "  Missing contents : 12\n    Samples:\n")) << r.out;
  EXPECT_EQ(CountOf(r.out, "      - many/f"), 10) << r.out;
  EXPECT_EQ(CountOf(r.out, "  - missing_contents: many/f"), 10) << r.out;
}

TEST_F(VerifyFixture, ATamperedTripwireWarnsAndStillExitsZero) {
  w_.Sql("update snapshots set new_file_content_hash=lower(new_file_content_hash) where seq=" + seq_);
  const auto lowered = Verify();
  EXPECT_EQ(lowered.exitCode, 0) << lowered.out;
  EXPECT_TRUE(Contains(lowered.out, "Tripwire(meta) : OK\n")) << lowered.out;

  w_.Sql("update snapshots set new_file_content_hash='" + std::string(64, 'A') +
         "', new_file_content_bytes=new_file_content_bytes+1 where seq=" + seq_);
  const auto r = Verify();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "Tripwire(meta) : WARN\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "  Recorded hash    : blake3:" + std::string(64, 'A') + "\n"));
  EXPECT_TRUE(Contains(r.out, "\nWarnings:\n  - Tripwire mismatch (new_file_content_*): expected "
                              "count/bytes="))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "  - Tripwire hash mismatch: expected blake3:" +
                                  std::string(64, 'A') + ", actual blake3:"))
      << r.out;
  EXPECT_FALSE(Contains(r.out, "Errors:")) << r.out;

  w_.Sql("update snapshots set new_file_content_hash=NULL where seq=" + seq_);
  const auto unrecorded = Verify();
  EXPECT_FALSE(Contains(unrecorded.out, "Recorded hash")) << unrecorded.out;
  EXPECT_FALSE(Contains(unrecorded.out, "Recomputed hash")) << unrecorded.out;
}

TEST(VerifyBatchTest, ReferenceBatchesSplitAtFiveHundredTwelveContents) {
  struct Case {
    int files;
    bool repeatLast;  // the last file repeats the first file's content
    int refsLines;
    int checked;
  };
  for (const Case c : {Case{511, false, 1, 511}, Case{512, false, 1, 512},
                       Case{513, false, 2, 513}, Case{513, true, 2, 513}}) {
    SCOPED_TRACE(fmt::format("{} files, repeat {}", c.files, c.repeatLast));
    SnapshotWorkspace w;
    fs::remove(w / "kovraignore.json");
    for (int i = 0; i < c.files; ++i) {
      const int content = c.repeatLast && i == c.files - 1 ? 0 : i;
      WriteFile(w / fmt::format("f{:04}", i), fmt::format("content {}", content));
    }
    w.Save();
    const auto r = w.Kovra({"verify", "@0"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(CountOf(r.err, "Verifying (verify:refs)..."), c.refsLines) << r.err;
    EXPECT_TRUE(Contains(r.out, fmt::format("  Checked chunks : {}\n", c.checked))) << r.out;
  }
}

TEST_F(VerifyFixture, AParallelAboveTheProcessorCountIsClampedWithANote) {
  const int cpu = std::max(1, KovraConfig::AvailableProcessorCount());
  const auto r = Verify({"--PARALLEL", "64", "@0"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  if (cpu < 64) {
    EXPECT_TRUE(Contains(r.err, fmt::format("Note: --parallel 64 is clamped to {0} (cpu={0}).\n",
                                            cpu)))
        << r.err;
  }
  EXPECT_TRUE(Contains(r.out, fmt::format("Parallel    : {}\n", std::min(cpu, 64)))) << r.out;
}

TEST_F(VerifyFixture, ArgumentAndSelectorErrors) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  };
  const std::vector<Case> cases{
      {{}, 2, "Error: Missing arguments.\nUsage:\n"},
      {{"--space"}, 2, "Error: --space requires a value.\nUsage:\n"},
      {{"--parallel"}, 2, "Error: --parallel requires a value.\n       Example: --parallel 4\n"},
      {{"--parallel", "0", "@0"}, 2,
       "Error: --parallel must be a positive integer.\n       Example: --parallel 4\nUsage:\n"},
      {{"--parallel", "-3", "@0"}, 2, "Error: --parallel must be a positive integer.\n"},
      {{"--parallel", "x", "@0"}, 2, "Error: --parallel must be a positive integer.\n"},
      {{"@0", "@1"}, 2, "Error: Too many arguments.\n"},
      {{"-1"}, 2, "Error: Unknown option '-1'.\n"},
      {{"--space", "main"}, 2, "Error: Snapshot selector is required.\n"},
      {{"--space", "main", "--space", "main", "@0"}, 2,
       "Error: --space can be specified only once.\n"},
      {{"--space", " ", "@0"}, 2, "Error: --space requires a non-blank value.\n"},
      {{"@"}, 1,
       "Error: Invalid snapshot selector '@'. Use '@0' for latest, '@1' for previous, etc.\n"},
      {{"@x"}, 1,
       "Error: Invalid snapshot selector '@x'. Use '@0' for latest, '@1' for previous, etc.\n"},
      {{"@-1"}, 1, "Error: Invalid snapshot selector '@-1'. '@N' must be >= 0.\n"},
      {{"@9"}, 4, "Error: Snapshot selector '@9' is out of range for space 'main'. Max is '@0'.\n"},
      {{"nosuch"}, 4, "Error: Snapshot 'nosuch' not found in space 'main'.\n"},
      {{"--space", "other", "@0"}, 4, "Error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    const auto r = Verify(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // "@ 0" and "@+0" name the newest snapshot; a full id is taken as given.
  for (const std::string& selector : std::vector<std::string>{"@ 0", "@+0", id_, id_.substr(0, 12)}) {
    const auto r = Verify({selector});
    EXPECT_EQ(r.exitCode, 0) << selector << r.err;
    EXPECT_TRUE(Contains(r.out, "Snapshot    : " + id_ + "\n")) << r.out;
  }

  test::TempDir elsewhere;
  test::ProcessOptions options;
  options.workingDirectory = elsewhere.Path();
  const auto r = test::RunKovra({"verify", "@0"}, options);
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(r.err,
            "Error: This directory is not a Kovra workspace.\n       Please run 'kovra init' first.\n");
}

// An emptied manifest.db has no table to read: verify and validate say that the history it
// recorded is lost (exit 6), as save says, instead of SQLite's words; without any history it is
// as good as a missing one (exit 4).
TEST_F(VerifyFixture, AnEmptiedManifestIsReportedAsLostHistory) {
  const fs::path db = w_ / ".kovra/store/manifests/manifest.db";
  for (const char* suffix : {"-wal", "-shm"}) fs::remove(db.string() + suffix);
  WriteFile(db, "");
  for (const char* command : {"verify", "validate"}) {
    const auto r = w_.Kovra({command, "@0"});
    EXPECT_EQ(r.exitCode, 6) << command << "\n" << r.err;
    EXPECT_TRUE(Contains(r.err, "Error: The manifest database '" + db.string() +
                                    "' is absent or empty, but the repository still holds "
                                    "history (the chunk file '"))
        << command << "\n" << r.err;
    EXPECT_TRUE(Contains(r.err, "Put the lost manifest.db back")) << r.err;
    EXPECT_FALSE(Contains(r.err, "no such table")) << r.err;
  }
  const auto save = w_.Kovra({"save"});
  EXPECT_EQ(save.exitCode, 1);
  EXPECT_TRUE(Contains(save.err, "is absent or empty, but the repository still holds history"));

  SnapshotWorkspace fresh;
  WriteFile(fresh / ".kovra/store/manifests/manifest.db", "");
  const auto r = fresh.Kovra({"verify", "@0"});
  EXPECT_EQ(r.exitCode, 4) << r.err;
  EXPECT_TRUE(Contains(r.err, "Please run 'kovra save' first.")) << r.err;
}

}  // namespace
}  // namespace kovra

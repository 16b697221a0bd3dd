#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/common/KovraConfig.h"
#include "support/ChildProcess.h"
#include "support/RandomBytes.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"
#include "support/TextSearch.h"

// `kovra repair estimate | prepare | status` run as the real program on repositories made by the
// real `kovra save`, checked against golden texts (the desktop program parses the estimate) and
// against tests/scripts/repair_oracle.py, which reads the shard files, the chunk files and
// repair.db on its own.
namespace kovra {
namespace KOVRA_UNITY_ID {

using test::Contains;
namespace fs = std::filesystem;
using test::ProcessOptions;
using test::ProcessResult;
using test::RunProcess;
using test::SnapshotWorkspace;
using test::WriteFile;
using test::RandomBytes;

const std::string kScripts = KOVRA_TEST_SCRIPTS_DIR;
const fs::path kGolden = KOVRA_TEST_GOLDEN_DIR;

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// `count` bytes that are the same on every run.
// Thirteen files of fixed bytes (one chunk each) and a text file: several groups of two kinds.
void WriteFixedFiles(const SnapshotWorkspace& w) {
  for (unsigned i = 0; i < 13; ++i) {
    WriteFile(w / ("data/f" + std::to_string(i) + ".bin"), RandomBytes(7000 * (i + 1), i));
  }
  WriteFile(w / "notes.txt", "repair me\n");
  // Only the files above: the snapshot's chunks are then the same on every run.
  fs::remove(w / "kovraignore.json");
}

nlohmann::json Oracle(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/python3", kScripts + "/repair_oracle.py"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto r = RunProcess(argv);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return nlohmann::json::parse(r.out);
}

std::string OracleDump(const SnapshotWorkspace& w) {
  const auto r =
      RunProcess({"/usr/bin/python3", kScripts + "/repair_oracle.py", "dump", w.Root().string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

std::string RepairSql(const SnapshotWorkspace& w, const std::string& query) {
  const auto r =
      RunProcess({"/usr/bin/sqlite3", (w / ".kovra/store/repair/repair.db").string(), query});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string out = r.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::vector<std::string> ShardFiles(const SnapshotWorkspace& w) {
  std::vector<std::string> files;
  const fs::path root = w / ".kovra/store/repair/shards";
  if (!fs::exists(root)) return files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files.push_back(e.path().filename().string());
  }
  return files;
}

// Everything in .kovra but the activity log and the lock file, which every run may touch, and the
// shared-memory and log files SQLite keeps beside a database a reader opened.
std::map<std::string, std::string> RepositoryState(const SnapshotWorkspace& w) {
  auto state = test::DescribeTree(w / ".kovra", {"activity", ".lock"});
  std::erase_if(state, [](const auto& entry) {
    const std::string& path = entry.first;
    return path.ends_with("-wal") || path.ends_with("-shm");
  });
  return state;
}

// The golden text with its placeholders filled in; a golden file that is missing fails the test
// and shows the text it should hold.
std::string Golden(const std::string& name, const std::map<std::string, std::string>& values,
                   const std::string& actual) {
  const fs::path path = kGolden / name;
  if (!fs::exists(path)) {
    ADD_FAILURE() << "missing golden file " << path << "; the output was:\n" << actual;
    return {};
  }
  std::string text = test::ReadFile(path);
  for (const auto& [key, value] : values) text = Replace(text, "{" + key + "}", value);
  return text;
}

class RepairCommandFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFixedFiles(w_);
    id_ = w_.Save();
  }

  ProcessResult Repair(const std::vector<std::string>& args) const {
    std::vector<std::string> all{"repair"};
    all.insert(all.end(), args.begin(), args.end());
    return w_.Kovra(all);
  }

  SnapshotWorkspace w_;
  std::string id_;
};

TEST_F(RepairCommandFixture, EstimatePrintsTheExactBlocksAndChangesNothing) {
  const auto before = RepositoryState(w_);
  const auto r = Repair({"estimate", "--parallel", "1", "@0"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto source = Oracle({"source", w_.Root().string(), id_});
  EXPECT_EQ(r.out, Golden("repair_estimate.txt",
                          {{"snapshot_id", id_}, {"fingerprint", source["fingerprint"]}}, r.out));
  EXPECT_EQ(r.err.rfind("repair estimate: starting repair estimate\n", 0), 0u) << r.err;
  EXPECT_TRUE(Contains(r.err, "repair estimate: estimate complete (")) << r.err;
  EXPECT_EQ(RepositoryState(w_), before);
  EXPECT_FALSE(fs::exists(w_ / ".kovra/store/repair/repair.db"));
}

TEST_F(RepairCommandFixture, AMissingChunkFileMakesEstimateReportSamplesAndPrepareRefuse) {
  const auto source = Oracle({"source", w_.Root().string(), id_});
  const std::string missing = source["chunks"].begin().key();
  fs::remove(w_ / (".kovra/store/cas/" + missing.substr(0, 2) + "/" + missing.substr(2, 2) + "/" +
                   missing + ".zst"));

  const auto estimate = Repair({"estimate", "--parallel", "1", "@0"});
  EXPECT_EQ(estimate.exitCode, 6) << estimate.err;
  EXPECT_EQ(estimate.out, Golden("repair_estimate_not_clean.txt",
                                 {{"snapshot_id", id_}, {"missing", missing}}, estimate.out));
  EXPECT_FALSE(fs::exists(w_ / ".kovra/store/repair/repair.db"));

  const auto prepare = Repair({"prepare", "@0"});
  EXPECT_EQ(prepare.exitCode, 6) << prepare.err;
  EXPECT_EQ(prepare.out, "");
  EXPECT_TRUE(Contains(prepare.err,
                       "Error: source snapshot is not clean. missing chunks: 1, corrupted chunks: "
                       "0\nrepair prepare aborted.\n"))
      << prepare.err;
  EXPECT_EQ(RepairSql(w_, "select count(*) from RepairSet"), "0");
  EXPECT_TRUE(ShardFiles(w_).empty());
}

// A chunk file that cannot be opened (here: its mode taken away) says nothing about its bytes:
// estimate and prepare fail with the reason (exit 1) instead of counting a damaged chunk (6).
// Root opens any file, so the runs drop the capabilities that let it.
TEST_F(RepairCommandFixture, AChunkFileThatCannotBeOpenedFailsTheRunInsteadOfCountingAsDamage) {
  const std::string setpriv = "/usr/bin/setpriv";
  if (::geteuid() == 0 && !fs::exists(setpriv)) {
    GTEST_SKIP() << "Running as root, and without setpriv the run could open any file.";
  }
  const auto source = Oracle({"source", w_.Root().string(), id_});
  const std::string id = source["chunks"].begin().key();
  const fs::path chunk =
      w_ / (".kovra/store/cas/" + id.substr(0, 2) + "/" + id.substr(2, 2) + "/" + id + ".zst");
  fs::permissions(chunk, fs::perms::none);
  for (const char* action : {"estimate", "prepare"}) {
    std::vector<std::string> argv;
    if (::geteuid() == 0) argv = {setpriv, "--bounding-set=-dac_override,-dac_read_search"};
    argv.insert(argv.end(), {test::KovraBinary(), "repair", action, "@0"});
    test::ProcessOptions options;
    options.workingDirectory = w_.Root();
    const auto r = test::RunProcess(argv, options);
    EXPECT_EQ(r.exitCode, 1) << action << "\n" << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, "Access to the path '" + chunk.string() + "' is denied."))
        << action << "\n" << r.err;
    EXPECT_FALSE(Contains(r.out + r.err, "not clean")) << action;
  }
  EXPECT_EQ(RepairSql(w_, "select count(*) from RepairSet"), "0");
  fs::permissions(chunk, fs::perms::owner_read);
}

TEST_F(RepairCommandFixture, PrepareWritesParityTheOracleConfirmsAndASecondPrepareChangesNothing) {
  const auto first = Repair({"prepare", "--parallel", "1", "@0"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, Golden("repair_prepare.txt", {{"snapshot_id", id_}}, first.out));

  const auto parity = Oracle({"parity", w_.Root().string()});
  EXPECT_EQ(parity["errors"], nlohmann::json::array()) << parity.dump();
  EXPECT_GE(parity["groups"].get<int>(), 2);
  EXPECT_EQ(parity["shards"], 2 * parity["groups"].get<int>());
  EXPECT_EQ(parity["shard_files"], parity["shards"]);

  // The set covers exactly the snapshot's chunks, under the fingerprint of that source.
  const auto source = Oracle({"source", w_.Root().string(), id_});
  std::string expectedChunks;
  for (const auto& [chunk, length] : source["chunks"].items()) expectedChunks += chunk + "\n";
  expectedChunks.pop_back();
  EXPECT_EQ(RepairSql(w_, "select hex(chunk_hash) from RepairSetChunk order by 1"),
            expectedChunks);
  EXPECT_EQ(RepairSql(w_, "select hex(source_fingerprint) || ' ' || status from RepairSet"),
            source["fingerprint"].get<std::string>() + " complete");

  const std::string dump = OracleDump(w_);
  const auto second = Repair({"prepare", "--parallel", "1", "@0"});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_TRUE(
      Contains(second.out, "\nRepairSet: 1\nReused existing complete RepairSet.\nSource:\n"))
      << second.out;
  EXPECT_TRUE(Contains(second.out, "  newly stored parity shards: 0\n")) << second.out;
  EXPECT_TRUE(Contains(second.err, "repair prepare: existing RepairSet reused")) << second.err;
  EXPECT_EQ(OracleDump(w_), dump);
}

TEST_F(RepairCommandFixture, StatusListsSetsBySpaceNewestSnapshotFirstThenById) {
  EXPECT_EQ(Repair({"status"}).out, "Repair status\n\nNo RepairSet found.\n");
  EXPECT_FALSE(fs::exists(w_ / ".kovra/store/repair/repair.db"));

  WriteFile(w_ / "notes.txt", "second\n");
  const std::string newer = w_.Save();
  ASSERT_EQ(w_.Kovra({"space", "create", "dev"}).exitCode, 0);
  const auto devSave = w_.Kovra({"save", "--space", "dev"});
  ASSERT_EQ(devSave.exitCode, 0) << devSave.err;
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"prepare", "@1"}, {"prepare", "@0"}, {"prepare", "--space", "dev", "@0"}}) {
    const auto r = Repair(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  // A set still being built for the newest snapshot of main: listed after the complete one.
  RepairSql(w_,
            "insert into RepairSet (source_snapshot_id, space, source_fingerprint, "
            "source_chunk_count, source_total_bytes, source_cas_physical_bytes, "
            "source_verified_at, source_state, strategy_id, algorithm_id, algorithm_version, "
            "status, created_at) select source_snapshot_id, space, x'00', 7, 70, 71, "
            "source_verified_at, source_state, strategy_id, algorithm_id, algorithm_version, "
            "'building', '2026-01-02T03:04:05.0000000Z' from RepairSet where id = 2");
  const std::string devId =
      w_.Sql("select snapshot_id from snapshots where space = 'dev' and status = 1");

  const auto r = Repair({"status"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> headings;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Snapshot ", 0) == 0 || line.rfind("  space: ", 0) == 0 ||
        line.rfind("  RepairSet ", 0) == 0) {
      headings.push_back(line);
    }
  }
  const std::vector<std::string> expected{
      "Snapshot " + devId, "  space: dev",  "  RepairSet 3", "Snapshot " + newer,
      "  space: main",     "  RepairSet 2", "  RepairSet 4", "Snapshot " + id_,
      "  space: main",     "  RepairSet 1"};
  EXPECT_EQ(headings, expected) << r.out;
  EXPECT_EQ(r.err,
            "repair status: loading RepairSets\nrepair status: repair status complete (4/4)\n");

  // One set's lines exactly; the building one has no completion line.
  EXPECT_TRUE(Contains(r.out, "  RepairSet 4\n    status: building\n    strategy: "
                              "snapshot_local_repair_v1\n    algorithm: "
                              "snapshot_local_rdp_repair_v1\n    source chunks: 7\n    source "
                              "logical size: 70 B\n    source CAS physical: 71 B\n    repair "
                              "shard bytes: 0 B\n    padding: 0 B\n    segment padding: 0 B\n    "
                              "overhead: 0.00 %\n    groups: 0\n    data shards: 0\n    parity "
                              "shards: 0\n    virtual-zero slots: 0\n    created: "
                              "2026-01-02T03:04:05.0000000Z\nSnapshot "))
      << r.out;
  EXPECT_TRUE(std::regex_search(
      r.out, std::regex("  RepairSet 1\n    status: complete\n(    .*\n){13}    created: "
                        "\\S+Z\n    completed: \\S+Z\n$")))
      << r.out;

  const auto dev = Repair({"status", "--space", "dev"});
  EXPECT_TRUE(Contains(dev.out, "  RepairSet 3\n")) << dev.out;
  EXPECT_FALSE(Contains(dev.out, "space: main")) << dev.out;
  EXPECT_EQ(Repair({"status", "--space", "DEV"}).out, "Repair status\n\nNo RepairSet found.\n");
}

// Cancelled while it writes its groups, prepare undoes its set row, its groups and every shard
// file it created, and exits with 130.
//
// The cue is the first folder made below the empty shard folder, which happens as the first
// group's shards are staged, after the set row exists. The progress lines of that stage are no
// cue: the display draws at most one line per 250 ms, and the whole stage may fit in one window.
TEST(RepairCommandCancelTest, CancelDuringGroupWritingLeavesNoSetRowsAndNoNewShardFiles) {
  SnapshotWorkspace w;
  for (unsigned i = 0; i < 600; ++i) {
    WriteFile(w / ("d/f" + std::to_string(i) + ".bin"), RandomBytes(64 * 1024, 100 + i));
  }
  w.Save();
  const fs::path shards = w / ".kovra/store/repair/shards";
  fs::create_directories(shards);
  ProcessOptions in;
  in.workingDirectory = w.Root();
  const auto r = RunProcess({"/usr/bin/python3", kScripts + "/interrupt_on_create.py", "cancel",
                             shards.string(), test::KovraBinary(), "repair", "prepare",
                             "--parallel", "1", "@0"},
                            in);
  ASSERT_TRUE(Contains(r.out, "interrupted=True")) << r.out;
  EXPECT_EQ(r.out.rfind("exit=130\n", 0), 0u) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nRepair prepare was canceled.\n")) << r.out;
  EXPECT_EQ(RepairSql(w, "select count(*) from RepairSet"), "0");
  EXPECT_EQ(RepairSql(w, "select count(*) from RepairGroup"), "0");
  EXPECT_TRUE(ShardFiles(w).empty());
}

}  // namespace
}  // namespace kovra

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/repair/database/RepairDb.h"
#include "support/ChildProcess.h"
#include "support/GoldenText.h"
#include "support/PreparedRepairWorkspace.h"
#include "support/TempDir.h"
#include "support/TextSearch.h"

// `kovra repair run | verify` run as the real program on a repository saved by the real program,
// with repair data prepared for its snapshot and chunk or shard files damaged by hand.
namespace kovra {
namespace KOVRA_UNITY_ID {

using test::Contains;
namespace fs = std::filesystem;
using test::ProcessResult;

class RepairRunCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto groups = prepared_.GroupChunks();
    big_ = groups[0];
    small_ = groups[1];
  }
  ProcessResult Repair(const std::vector<std::string>& args) const {
    std::vector<std::string> all{"repair"};
    all.insert(all.end(), args.begin(), args.end());
    return prepared_.Workspace().Kovra(all);
  }
  // Everything in .kovra but the activity log, the lock file and SQLite's -wal and -shm files.
  std::map<std::string, std::string> RepositoryState() const {
    auto state = test::DescribeTree(prepared_.Workspace().Root() / ".kovra", {"activity", ".lock"});
    std::erase_if(state, [](const auto& entry) {
      return entry.first.ends_with("-wal") || entry.first.ends_with("-shm");
    });
    return state;
  }
  static std::vector<std::string> Sorted(std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  test::PreparedRepairWorkspace prepared_;
  std::vector<std::string> big_, small_;
};

TEST_F(RepairRunCommandTest, ADryRunChangesNothingAndARunRebuildsByteIdenticalFiles) {
  // A corrupted and a deleted member of one group: two losses its parity covers.
  const auto damaged = Sorted({big_[3], big_[7]});
  std::map<std::string, std::string> originals;
  for (const auto& id : damaged) originals[id] = test::ReadFile(prepared_.ChunkFile(id));
  prepared_.Corrupt(big_[3]);
  fs::remove(prepared_.ChunkFile(big_[7]));
  const auto before = RepositoryState();
  const std::map<std::string, std::string> values{
      {"snapshot_id", prepared_.SnapshotId()},
      {"chunk1", damaged[0]},
      {"state1", damaged[0] == big_[3] ? "corrupted" : "missing"},
      {"chunk2", damaged[1]},
      {"state2", damaged[1] == big_[3] ? "corrupted" : "missing"}};

  const auto dry = Repair({"run", "--dry-run", "@0"});
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_EQ(dry.out, test::GoldenText("repair_dry_run.txt", values, dry.out));
  EXPECT_TRUE(Contains(dry.err, "repair dry-run: repair dry-run complete (2/2)\n")) << dry.err;
  EXPECT_EQ(RepositoryState(), before);

  const auto run = Repair({"run", "@0"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // "RunId: " then 21 digits of the UTC time, "-" and 8 hexadecimal digits.
  const auto at = run.out.find("RunId: ");
  ASSERT_NE(at, std::string::npos) << run.out;
  const std::string runId = run.out.substr(at + 7, 30);
  EXPECT_EQ(runId.find_first_not_of("0123456789"), 21u) << runId;
  EXPECT_EQ(runId.substr(21, 1), "-") << runId;
  EXPECT_EQ(runId.find_first_not_of("0123456789abcdef", 22), std::string::npos) << runId;
  auto runValues = values;
  runValues["run_id"] = runId;
  runValues["run_temp"] = (prepared_.Workspace().Root() / ".kovra/tmp/repair-run" / runId).string();
  EXPECT_EQ(run.out, test::GoldenText("repair_run.txt", runValues, run.out));
  EXPECT_TRUE(Contains(run.err, "repair run: repair run complete (2/2)\n")) << run.err;
  for (const auto& id : damaged) {
    EXPECT_EQ(test::ReadFile(prepared_.ChunkFile(id)), originals[id]) << id;
    EXPECT_EQ(test::PreparedRepairWorkspace::DecompressedHash(prepared_.ChunkFile(id)), id);
  }

  // The snapshot extracts intact and the store verifies.
  test::TempDir out;
  const auto extract =
      prepared_.Workspace().Kovra({"extract", "--output", (out / "x").string(), "@0"});
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  EXPECT_EQ(test::DescribeTree(out / "x", {}),
            test::DescribeTree(prepared_.Workspace().Root(), {".kovra"}));
  EXPECT_EQ(Repair({"verify", "@0"}).exitCode, 0);
}

TEST_F(RepairRunCommandTest, ThreeLostMembersOfOneGroupAreUnrecoverable) {
  const auto lost = Sorted({big_[0], big_[1], big_[2]});
  for (const auto& id : lost) fs::remove(prepared_.ChunkFile(id));
  const auto before = RepositoryState();
  const std::int64_t group =
      RepairDb(prepared_.Root(), RepairDbOpenMode::ExistingReadOnly).ListAllRdpGroupIds()[0];
  const std::map<std::string, std::string> values{{"snapshot_id", prepared_.SnapshotId()},
                                                  {"group", std::to_string(group)},
                                                  {"chunk1", lost[0]},
                                                  {"chunk2", lost[1]},
                                                  {"chunk3", lost[2]}};
  for (const bool dryRun : {true, false}) {
    const auto r = dryRun ? Repair({"run", "--dry-run", "@0"}) : Repair({"run", "@0"});
    EXPECT_EQ(r.exitCode, 6) << r.err;
    EXPECT_EQ(r.out, test::GoldenText(dryRun ? "repair_dry_run_unrecoverable.txt"
                                             : "repair_run_unrecoverable.txt",
                                      values, r.out));
    EXPECT_EQ(RepositoryState(), before);
  }
}

TEST_F(RepairRunCommandTest, VerifyIsOkUntilOneShardIsDeletedOrTruncated) {
  const std::map<std::string, std::string> values{{"snapshot_id", prepared_.SnapshotId()}};
  const auto ok = Repair({"verify", "@0"});
  ASSERT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_EQ(ok.out, test::GoldenText("repair_verify_ok.txt", values, ok.out));
  EXPECT_TRUE(Contains(ok.err, "repair verify: repair verify complete (2/2)\n")) << ok.err;

  const std::string shard = prepared_.GroupShards()[1][0];
  const fs::path file = prepared_.ShardFile(shard);
  const std::string bytes = test::ReadFile(file);
  fs::remove(file);
  const auto missing = Repair({"verify", "@0"});
  EXPECT_EQ(missing.exitCode, 6) << missing.err;
  EXPECT_EQ(missing.out, test::GoldenText("repair_verify_broken.txt",
                                          {{"snapshot_id", prepared_.SnapshotId()},
                                           {"issue", "Repair shard missing: " + shard + "."}},
                                          missing.out));

  test::WriteFile(file, bytes.substr(0, bytes.size() / 2));
  const auto truncated = Repair({"verify", "@0"});
  EXPECT_EQ(truncated.exitCode, 6) << truncated.err;
  EXPECT_EQ(truncated.out,
            test::GoldenText("repair_verify_broken.txt",
                             {{"snapshot_id", prepared_.SnapshotId()},
                              {"issue", "Repair shard " + shard + " length mismatch: stored=" +
                                            std::to_string(bytes.size()) +
                                            ", actual=" + std::to_string(bytes.size() / 2) + "."}},
                             truncated.out));
}

// Damage of the chunk store is the store's, listed under its own heading with every file named,
// including a file corrupted at its old length; the repair layer is not called broken. A run then
// rebuilds what verify promised.
TEST_F(RepairRunCommandTest, VerifyNamesEveryDamagedChunkFileUnderTheStoreHeading) {
  fs::remove(prepared_.ChunkFile(big_[2]));
  fs::remove(prepared_.ChunkFile(big_[5]));
  std::string bytes = test::ReadFile(prepared_.ChunkFile(small_[1]));
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
  test::WriteFile(prepared_.ChunkFile(small_[1]), bytes);

  const auto verify = Repair({"verify", "@0"});
  EXPECT_EQ(verify.exitCode, 6) << verify.err;
  const std::string heading = "\nNormal CAS damaged: 3 chunk files.\n";
  ASSERT_TRUE(Contains(verify.out, heading)) << verify.out;
  const std::string listed = verify.out.substr(verify.out.find(heading) + heading.size());
  EXPECT_TRUE(Contains(listed, "  - " + big_[2] + " missing\n")) << verify.out;
  EXPECT_TRUE(Contains(listed, "  - " + big_[5] + " missing\n")) << verify.out;
  EXPECT_TRUE(Contains(listed, "  - " + small_[1] + " corrupted: ")) << verify.out;
  EXPECT_TRUE(Contains(listed, "'kovra repair run' can rebuild them within the parity capacity.\n"))
      << verify.out;
  EXPECT_FALSE(Contains(verify.out, "repair layer broken.")) << verify.out;

  ASSERT_EQ(Repair({"run", "@0"}).exitCode, 0);
  const auto after = Repair({"verify", "@0"});
  EXPECT_EQ(after.exitCode, 0) << after.out;
}

// A parity shard with one flipped bit keeps its name and length: only its hash tells.
TEST_F(RepairRunCommandTest, VerifyFindsAShardWithOneFlippedBit) {
  const std::string shard = prepared_.GroupShards()[0][1];
  std::string bytes = test::ReadFile(prepared_.ShardFile(shard));
  bytes[bytes.size() / 3] = static_cast<char>(bytes[bytes.size() / 3] ^ 0x10);
  test::WriteFile(prepared_.ShardFile(shard), bytes);
  const auto verify = Repair({"verify", "@0"});
  EXPECT_EQ(verify.exitCode, 6) << verify.err;
  EXPECT_TRUE(Contains(verify.out, "repair layer broken.\n  - Repair shard " + shard +
                                       " content mismatch: computed="))
      << verify.out;
}

// A repair.db of a schema this build does not know is refused alike by every subcommand that
// reads it: exit 1 and the same message, the file untouched.
TEST_F(RepairRunCommandTest, AnUnknownRepairDbVersionIsRefusedWithExitOneEverywhere) {
  const fs::path db = prepared_.Workspace().Root() / ".kovra/store/repair/repair.db";
  RepairDb(prepared_.Root(), RepairDbOpenMode::ExistingReadWrite)
      .Open()
      .Execute("PRAGMA user_version=2; PRAGMA wal_checkpoint(TRUNCATE);");
  const std::string before = test::ReadFile(db);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"estimate", "@0"},
           {"prepare", "@0"},
           {"status"},
           {"verify", "@0"},
           {"run", "--dry-run", "@0"},
           {"run", "@0"},
           {"prune", "--dry-run"},
           {"prune"},
           {"clear", "--space", "main", "--dry-run"},
           {"clear", "--all-spaces", "--force"},
       }) {
    const auto r = Repair(args);
    EXPECT_EQ(r.exitCode, 1) << args[0] << "\n" << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, "Error: Repair DB schema version is not supported: " + db.string()))
        << args[0] << "\n" << r.err;
    EXPECT_EQ(test::ReadFile(db), before) << args[0];
  }
}

TEST(RepairRunCommandNotFoundTest, WithoutRepairDataVerifyAndRunFindNothing) {
  test::SnapshotWorkspace w;
  test::WriteFile(w / "a.txt", "a");
  const std::string id = w.Save();
  const auto verify = w.Kovra({"repair", "verify", "@0"});
  EXPECT_EQ(verify.exitCode, 4) << verify.err;
  EXPECT_EQ(verify.out, test::GoldenText("repair_verify_not_found.txt", {}, verify.out));
  EXPECT_TRUE(Contains(verify.err, "repair verify: RepairSet not found\n")) << verify.err;
  for (const bool dryRun : {true, false}) {
    const auto run =
        dryRun ? w.Kovra({"repair", "run", "--dry-run", "@0"}) : w.Kovra({"repair", "run", "@0"});
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_EQ(run.out, test::GoldenText("repair_run_not_found.txt",
                                        {{"heading", dryRun ? "Repair dry-run" : "Repair run"},
                                         {"snapshot_id", id}},
                                        run.out));
  }
  EXPECT_FALSE(fs::exists(w / ".kovra/store/repair/repair.db"));
  // A selector that matches nothing is the not-found of the snapshot.
  const auto unknown = w.Kovra({"repair", "run", "@5"});
  EXPECT_EQ(unknown.exitCode, 4) << unknown.err;
  EXPECT_EQ(unknown.out, "");
}

}  // namespace
}  // namespace kovra

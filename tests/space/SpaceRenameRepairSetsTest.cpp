#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/CrashStepSlice.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"

// A space rename takes the space's repair sets with it: they stay listed under the new name,
// prepare finds and reuses them (their source fingerprints name the new space, as
// tests/scripts/repair_oracle.py computes it from manifest.db), other spaces' sets stay as they
// were, and a rename killed at any durable step leaves them where the snapshots are.
namespace kovra::test {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

const std::string kScripts = KOVRA_TEST_SCRIPTS_DIR;

ProcessResult KovraIn(const fs::path& workspace, const std::vector<std::string>& args,
                      std::map<std::string, std::string> environment = {}) {
  ProcessOptions options;
  options.workingDirectory = workspace;
  options.environment = std::move(environment);
  return RunKovra(args, options);
}

std::string Sqlite(const fs::path& db, const std::string& query) {
  const auto r = RunProcess({"/usr/bin/sqlite3", db.string(), query});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string out = r.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string RepairSql(const fs::path& workspace, const std::string& query) {
  return Sqlite(workspace / ".kovra/store/repair/repair.db", query);
}

std::string ManifestSql(const fs::path& workspace, const std::string& query) {
  return Sqlite(workspace / ".kovra/store/manifests/manifest.db", query);
}

std::string OracleFingerprint(const fs::path& workspace, const std::string& snapshotId) {
  const auto r = RunProcess({"/usr/bin/python3", kScripts + "/repair_oracle.py", "source",
                             workspace.string(), snapshotId});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return nlohmann::json::parse(r.out)["fingerprint"];
}

// Space "dev" (current) with one snapshot and its repair set 1, space "main" with one snapshot
// and its repair set 2.
struct Repository {
  std::string devId;
  std::string mainId;
};

Repository MakeRepository(const SnapshotWorkspace& w) {
  Repository repo;
  EXPECT_EQ(w.Kovra({"space", "create", "dev"}).exitCode, 0);
  EXPECT_EQ(w.Kovra({"space", "use", "dev"}).exitCode, 0);
  WriteFile(w / "dev.txt", "dev content\n");
  repo.devId = w.Save();
  WriteFile(w / "main.txt", "main content\n");
  const auto save = w.Kovra({"save", "--space", "main"});
  EXPECT_EQ(save.exitCode, 0) << save.err;
  repo.mainId = ManifestSql(w.Root(), "select snapshot_id from snapshots where space = 'main'");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"repair", "prepare", "@0"}, {"repair", "prepare", "--space", "main", "@0"}}) {
    const auto r = w.Kovra(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  return repo;
}

// The set of `snapshotId` is in `space`, and prepare in that space reuses it unchanged.
void ExpectSetUsableIn(const fs::path& workspace, const std::string& snapshotId,
                       const std::string& space, const std::string& label) {
  EXPECT_EQ(RepairSql(workspace, "select space || ' ' || hex(source_fingerprint) from RepairSet "
                                 "where status = 'complete' and source_snapshot_id = '" +
                                     snapshotId + "'"),
            space + " " + OracleFingerprint(workspace, snapshotId))
      << label;
  const auto prepare = KovraIn(workspace, {"repair", "prepare", "--space", space, snapshotId});
  EXPECT_EQ(prepare.exitCode, 0) << label << "\n" << prepare.err;
  EXPECT_NE(prepare.out.find("Reused existing complete RepairSet."), std::string::npos)
      << label << "\n" << prepare.out;
}

TEST(SpaceRenameRepairSetsTest, RenameMovesTheSpacesSetsAndKeepsThemUsable) {
  SnapshotWorkspace w;
  const Repository repo = MakeRepository(w);
  // A set that never completed keeps its (wrong) fingerprint: it is moved, not mended.
  RepairSql(w.Root(),
            "insert into RepairSet (source_snapshot_id, space, source_fingerprint, "
            "source_chunk_count, source_total_bytes, source_cas_physical_bytes, "
            "source_verified_at, source_state, strategy_id, algorithm_id, algorithm_version, "
            "status, created_at) select source_snapshot_id, space, x'0102', 1, 1, 1, "
            "source_verified_at, source_state, strategy_id, algorithm_id, algorithm_version, "
            "'building', created_at from RepairSet where id = 1");
  const std::string mainBefore =
      RepairSql(w.Root(), "select id, space, hex(source_fingerprint) from RepairSet where id = 2");

  const auto rename = w.Kovra({"space", "rename", "dev", "feature"});
  ASSERT_EQ(rename.exitCode, 0) << rename.err;

  EXPECT_EQ(RepairSql(w.Root(), "select id || ' ' || space from RepairSet order by id"),
            "1 feature\n2 main\n3 feature");
  EXPECT_EQ(RepairSql(w.Root(), "select hex(source_fingerprint) from RepairSet where id = 3"),
            "0102");
  EXPECT_EQ(
      RepairSql(w.Root(), "select id, space, hex(source_fingerprint) from RepairSet where id = 2"),
      mainBefore);
  const auto status = w.Kovra({"repair", "status", "--space", "feature"});
  EXPECT_NE(status.out.find("Snapshot " + repo.devId + "\n  space: feature\n  RepairSet 1\n"),
            std::string::npos)
      << status.out;
  ExpectSetUsableIn(w.Root(), repo.devId, "feature", "after the rename");
  ExpectSetUsableIn(w.Root(), repo.mainId, "main", "other space");
  EXPECT_EQ(RepairSql(w.Root(), "select count(*) from RepairSet"), "3");
}

TEST(SpaceRenameRepairSetsTest, ARepairDbOfAnotherVersionStopsTheRenameBeforeAnyChange) {
  SnapshotWorkspace w;
  const Repository repo = MakeRepository(w);
  RepairSql(w.Root(), "pragma user_version = 99");
  const auto rename = w.Kovra({"space", "rename", "dev", "feature"});
  EXPECT_EQ(rename.exitCode, 1) << rename.err;
  EXPECT_NE(rename.err.find("Repair DB schema version is not supported"), std::string::npos)
      << rename.err;
  EXPECT_TRUE(fs::is_directory(w / ".kovra/snapshots/dev"));
  EXPECT_FALSE(fs::exists(w / ".kovra/snapshots/feature"));
  EXPECT_FALSE(fs::exists(w / ".kovra/tmp/space-rename.journal"));
  EXPECT_EQ(ManifestSql(w.Root(), "select space from snapshots where snapshot_id = '" +
                                      repo.devId + "'"),
            "dev");
  EXPECT_EQ(RepairSql(w.Root(), "select space from RepairSet where id = 1"), "dev");
}

// Killed before each durable step in turn; the next command finishes or undoes the rename, and
// the set is then where its snapshot is, under that space's fingerprint. The steps are shared out
// over slices that ctest runs side by side.
constexpr int kSlices = 4;

class SpaceRenameRepairSetsKillSlice : public ::testing::TestWithParam<int> {};

TEST_P(SpaceRenameRepairSetsKillSlice, KilledAtEveryDurableStepTheSetsFollowTheSnapshots) {
  SnapshotWorkspace made;
  const Repository repo = MakeRepository(made);
  ASSERT_FALSE(HasFailure());
  bool completed = false;
  for (const int step : CrashStepSlice(GetParam(), kSlices, 64)) {
    TempDir copy;
    fs::copy(made.Root(), copy.Path(), fs::copy_options::recursive);
    const std::string label = fmt::format("killed at step {}", step);
    const auto rename = KovraIn(copy.Path(), {"space", "rename", "dev", "feature"},
                                {{"KOVRA_TEST_CRASH_AT_STEP", std::to_string(step)}});
    completed = rename.exitCode == 0;
    if (!completed) {
      ASSERT_EQ(rename.exitCode, 128 + 9) << label << "\n" << rename.err;
    }

    EXPECT_EQ(KovraIn(copy.Path(), {"space", "list"}).exitCode, 0) << label;
    EXPECT_FALSE(fs::exists(copy / ".kovra/tmp/space-rename.journal")) << label;
    const std::string space = ManifestSql(
        copy.Path(), "select space from snapshots where snapshot_id = '" + repo.devId + "'");
    ASSERT_TRUE(space == "dev" || space == "feature") << label << ": " << space;
    ExpectSetUsableIn(copy.Path(), repo.devId, space, label);
    EXPECT_EQ(RepairSql(copy.Path(), "select count(*) from RepairSet"), "2") << label;
    if (completed) break;
  }
  EXPECT_TRUE(completed) << "the rename never ran to its end";
}

INSTANTIATE_TEST_SUITE_P(SpaceRenameRepairSetsTest, SpaceRenameRepairSetsKillSlice,
                         ::testing::Range(0, kSlices));

}  // namespace
}  // namespace kovra::test

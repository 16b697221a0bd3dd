/*
 * Exercises a repair run from finding damaged chunk files to replacing them and writing the log.
 * The fixture supplies a prepared workspace, and each test corrupts or removes chunk files, runs
 * the service and compares the chunk store with a copy of its state taken before. The rule behind
 * most cases is all or nothing: either every damaged chunk is rebuilt and replaced, or the store
 * ends as it was found. The run folder under tmp/repair-run shows how far a run got. The last
 * tests call the service's helper functions directly, without a workspace.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/common/KovraErrors.h"
#include "core/common/sqlite/SqliteError.h"
#include "core/repair/RepairDb.h"
#include "core/repair/RepairMutationRollbackScope.h"
#include "core/repair/RepairRunService.h"
#include "support/PreparedRepairWorkspace.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"
#include "support/WithoutPermissionOverride.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;

using RecordingSink = test::RecordingSink<RepairProgress>;

// A prepared workspace whose chunk files the tests damage.
class RepairRunTest : public ::testing::Test {
 protected:
  // The first group becomes big_ and the second small_. Tests index them without a bounds check,
  // up to big_[5] and small_[2], so the prepared groups must have at least six and three members.
  void SetUp() override {
    const auto groups = prepared_.GroupChunks();
    big_ = groups[0];
    small_ = groups[1];
  }
  RepairRunRequest Request(bool dryRun) const { return {prepared_.Root(), "main", "@0", dryRun}; }
  fs::path Kovra() const { return prepared_.Workspace().Root() / ".kovra"; }
  std::string Bytes(const std::string& id) const {
    // A missing file reads as an empty string, so comparing with the original content fails for a
    // missing chunk instead of throwing.
    return fs::exists(prepared_.ChunkFile(id)) ? test::ReadFile(prepared_.ChunkFile(id)) : "";
  }
  // The chunk files by path and content hash.
  std::map<std::string, std::string> Store() const {
    // As keys are paths, a file that was added, removed or changed makes two of these maps differ.
    return test::DescribeTree(Kovra() / "store/cas", {});
  }
  std::vector<fs::path> RunFolders() const {
    std::vector<fs::path> folders;
    // Iterating a missing folder would throw; before the first real run there may be none.
    if (!fs::exists(Kovra() / "tmp/repair-run")) return folders;
    for (const auto& e : fs::directory_iterator(Kovra() / "tmp/repair-run")) {
      folders.push_back(e.path());
    }
    return folders;
  }
  std::int64_t LogRows() const {
    // Opened read-only, so counting can't alter the database that a test compares or inspects.
    return *RepairDb(prepared_.Root(), RepairDbOpenMode::ExistingReadOnly)
                .Open()
                .QueryInt64("SELECT count(*) FROM RepairRunLog;");
  }
  void Sql(const std::string& statement) const {
    RepairDb(prepared_.Root(), RepairDbOpenMode::ExistingReadWrite).Open().Execute(statement);
  }
  // Takes its argument by value, so the caller's list keeps its order.
  static std::vector<std::string> Sorted(std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  test::PreparedRepairWorkspace prepared_;
  std::vector<std::string> big_, small_;
};

TEST_F(RepairRunTest, ADryRunOnlyReportsAndARunRebuildsEveryDamagedFile) {
  // One chunk of each kind of damage, in different groups, so both groups have to be rebuilt.
  const std::string corrupted = big_[2], missing = small_[0];
  const std::string original = Bytes(corrupted), originalMissing = Bytes(missing);
  prepared_.Corrupt(corrupted);
  // Read after the corruption: these are the bytes that the quarantine has to hold later, not the
  // good ones.
  const std::string damagedBytes = Bytes(corrupted);
  fs::remove(prepared_.ChunkFile(missing));
  const auto before = Store();

  // The database is compared byte for byte as well, because a dry run must not write log rows
  // either.
  const std::string repairDb = test::ReadFile(Kovra() / "store/repair/repair.db");
  const auto dry = RepairRunService::Run(Request(true), nullptr);
  EXPECT_EQ(Store(), before);
  EXPECT_EQ(test::ReadFile(Kovra() / "store/repair/repair.db"), repairDb);
  EXPECT_TRUE(RunFolders().empty());
  ASSERT_TRUE(dry.HasTarget());
  EXPECT_TRUE(dry.Ok());
  EXPECT_EQ(dry.DamagedNormalChunks, 2);
  EXPECT_EQ(dry.RecoverableChunks, 2);
  EXPECT_EQ(dry.RepairedChunks, 0);
  // No run id is given out, in line with the absence of a run folder.
  EXPECT_TRUE(dry.RunId.empty());
  ASSERT_EQ(dry.Results.size(), 2u);
  // Results are expected in ascending hash order, whichever kind of damage a chunk has. The hashes
  // decide which of the two comes first, so the expected state is chosen by id.
  const auto order = Sorted({corrupted, missing});
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(dry.Results[i].SourceChunkHash, order[i]);
    EXPECT_EQ(dry.Results[i].OldState, order[i] == missing ? "missing" : "corrupted");
    EXPECT_TRUE(dry.Results[i].Recoverable);
    EXPECT_FALSE(dry.Results[i].Repaired);
  }

  RecordingSink sink;
  const auto run = RepairRunService::Run(Request(false), &sink);
  EXPECT_TRUE(run.Ok());
  EXPECT_EQ(run.RepairedChunks, 2);
  EXPECT_EQ(Bytes(corrupted), original);
  EXPECT_EQ(Bytes(missing), originalMissing);
  // A chunk's id is the hash of its decompressed content, so this checks the rebuilt files
  // independently of the bytes saved above.
  for (const auto& id : {corrupted, missing}) {
    EXPECT_EQ(test::PreparedRepairWorkspace::DecompressedHash(prepared_.ChunkFile(id)), id);
  }
  ASSERT_EQ(RunFolders().size(), 1u);
  const fs::path runRoot = RunFolders()[0];
  EXPECT_EQ(run.RunTempRoot, runRoot.string());
  EXPECT_EQ(runRoot.filename().string(), run.RunId);
  // The rebuilt file is still in the run folder after the replacement, so the folder keeps a
  // record of what was written.
  EXPECT_TRUE(fs::exists(runRoot / "reconstructed-compressed" / (missing + ".zst")));
  EXPECT_EQ(test::ReadFile(runRoot / "quarantine" / (corrupted + ".zst")), damagedBytes);
  // Only a file that existed can be set aside; the missing chunk had none.
  EXPECT_FALSE(fs::exists(runRoot / "quarantine" / (missing + ".zst")));
  // One log row for each repaired chunk.
  EXPECT_EQ(LogRows(), 2);
  ASSERT_FALSE(sink.values.empty());
  EXPECT_EQ(sink.values.back().Message, "repair run complete");
  EXPECT_TRUE(sink.values.back().IsFinal);
  EXPECT_EQ(sink.values.back().Current, 2);

  // Nothing is damaged any more.
  const auto again = RepairRunService::Run(Request(false), nullptr);
  EXPECT_TRUE(again.Ok());
  // With nothing damaged, the run succeeds without a new id or folder: the one folder counted
  // below is from the run before.
  EXPECT_EQ(again.DamagedNormalChunks, 0);
  EXPECT_TRUE(again.RunId.empty());
  EXPECT_EQ(RunFolders().size(), 1u);
}

TEST_F(RepairRunTest, OneUnrecoverableChunkStopsEveryReplacement) {
  // Three members of one group are more than its two parities rebuild; one chunk is not
  // covered at all; a fifth is recoverable but must not be replaced alone.
  for (int i = 0; i < 3; ++i) fs::remove(prepared_.ChunkFile(big_[i]));
  fs::remove(prepared_.ChunkFile(small_[2]));
  // SQLite's hex() returns upper-case digits and = compares case-sensitively, so this matches only
  // because chunk ids are upper-case. The file of the chunk is already gone, and now no group can
  // rebuild it.
  Sql("DELETE FROM RepairSetChunk WHERE hex(chunk_hash) = '" + small_[2] + "';");
  prepared_.Corrupt(small_[1]);
  const auto before = Store();

  const auto run = RepairRunService::Run(Request(false), nullptr);
  EXPECT_FALSE(run.Ok());
  // Three from the big group, the uncovered one and the corrupted one make 5. Of these only
  // small_[1] can be rebuilt, which leaves 4 unrecoverable.
  EXPECT_EQ(run.DamagedNormalChunks, 5);
  EXPECT_EQ(run.UnrecoverableChunks, 4);
  EXPECT_EQ(run.RecoverableChunks, 1);
  EXPECT_EQ(run.RepairedChunks, 0);
  // The run gives up before creating anything, so there is no id, folder or log row, although this
  // was not a dry run.
  EXPECT_TRUE(run.RunId.empty());
  EXPECT_TRUE(run.RunTempRoot.empty());
  EXPECT_TRUE(RunFolders().empty());
  EXPECT_EQ(Store(), before);
  EXPECT_EQ(LogRows(), 0);

  // The reason text names the group by its database id, and the first listed id belongs to the
  // group held in big_.
  const std::int64_t bigGroup =
      RepairDb(prepared_.Root(), RepairDbOpenMode::ExistingReadOnly).ListAllRdpGroupIds()[0];
  // Unrecoverable chunks come first, sorted by hash among themselves, and the recoverable one
  // follows at index 4 whatever its hash is.
  const auto unrecoverable = Sorted({big_[0], big_[1], big_[2], small_[2]});
  ASSERT_EQ(run.Results.size(), 5u);
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& result = run.Results[i];
    EXPECT_EQ(result.SourceChunkHash, unrecoverable[i]);
    EXPECT_FALSE(result.Recoverable);
    EXPECT_EQ(result.Reason,
              result.SourceChunkHash == small_[2]
                  ? "source chunk is not covered by selected RepairSet"
                  : fmt::format("RDP group {} has too many missing shards: data=3, parity=0, "
                                "capacity=2.",
                                bigGroup));
  }
  EXPECT_EQ(run.Results[4].SourceChunkHash, small_[1]);
  EXPECT_TRUE(run.Results[4].Recoverable);
  EXPECT_FALSE(run.Results[4].Repaired);
}

TEST_F(RepairRunTest, AFailedReplacementPutsEveryFileBack) {
  // Sorted because files are replaced in hash order, and the second half of the test needs to know
  // which one comes first.
  const std::vector<std::string> damaged = Sorted({big_[1], big_[4], small_[0]});
  std::map<std::string, std::string> originals;
  for (const auto& id : damaged) originals[id] = Bytes(id);
  // Two corrupted files and a missing one, so undoing has to restore old bytes as well as remove a
  // file that wasn't there before.
  prepared_.Corrupt(damaged[0]);
  fs::remove(prepared_.ChunkFile(damaged[1]));
  prepared_.Corrupt(damaged[2]);
  const auto before = Store();

  // The log write fails after every file was replaced: its own error comes through.
  Sql("CREATE TRIGGER refuse BEFORE INSERT ON RepairRunLog "
      "BEGIN SELECT RAISE(ABORT, 'injected log failure'); END;");
  try {
    RepairRunService::Run(Request(false), nullptr);
    ADD_FAILURE() << "the run went through";
  } catch (const SqliteError& e) {
    EXPECT_NE(std::string(e.what()).find("injected log failure"), std::string::npos) << e.what();
  }
  // Dropped before going on, or the later runs would fail at the log instead of at the point under
  // test.
  Sql("DROP TRIGGER refuse;");
  EXPECT_EQ(Store(), before);
  EXPECT_EQ(LogRows(), 0);
  // The run folder stays once replacing had started.
  EXPECT_EQ(RunFolders().size(), 1u);

  // The second file's folder refuses the write: the first is put back and the failure is
  // blocked for safety.
  const fs::path folder = prepared_.ChunkFile(damaged[1]).parent_path();
  // If both files shared a folder, the first replacement would already be refused and there would
  // be nothing to put back.
  ASSERT_NE(folder, prepared_.ChunkFile(damaged[0]).parent_path());
  // Without write permission on the folder, no entry can be created or renamed in it, so placing
  // the rebuilt file fails. The other files can still be replaced.
  fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  // A privileged user isn't held back by permission bits, in which case the write would succeed
  // and the test would prove nothing.
  test::RunWithoutPermissionOverride([&] {
    try {
      RepairRunService::Run(Request(false), nullptr);
      ADD_FAILURE() << "the run went through";
    } catch (const InvalidOperationError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("SafetyBlocked: ")) << e.what();
      // The cause is carried as a nested exception. Without one, rethrow_if_nested would simply
      // return and this expectation would fail.
      EXPECT_THROW(std::rethrow_if_nested(e), AccessDeniedError);
    }
  });
  // Given back before the last run, which has to write into this folder.
  fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(Store(), before);
  EXPECT_EQ(LogRows(), 0);

  // The same request now repairs all three files, so neither failed run left anything that stands
  // in the way of another try.
  const auto run = RepairRunService::Run(Request(false), nullptr);
  EXPECT_EQ(run.RepairedChunks, 3);
  for (const auto& id : damaged) EXPECT_EQ(Bytes(id), originals[id]) << id;
}

TEST_F(RepairRunTest, WithoutUsableRepairDataNothingIsInspected) {
  // There is real damage throughout, so an empty result can't come from a healthy store.
  fs::remove(prepared_.ChunkFile(big_[0]));
  RecordingSink sink;
  // An unknown algorithm version is an error even in a dry run, not a case of having no target.
  Sql("UPDATE RepairSet SET algorithm_version = 2;");
  try {
    RepairRunService::Run(Request(true), nullptr);
    ADD_FAILURE() << "a set of another algorithm version was used";
  } catch (const InvalidDataError& e) {
    EXPECT_STREQ(e.what(),
                 "RepairSet 1 algorithm is not supported by this repair run implementation.");
  }
  // The version is set back to 1, so the status alone decides here: an unfinished set isn't used,
  // and the run returns without a target instead of throwing.
  Sql("UPDATE RepairSet SET status = 'building', algorithm_version = 1;");
  const auto building = RepairRunService::Run(Request(false), &sink);
  EXPECT_FALSE(building.HasTarget());
  fs::remove(Kovra() / "store/repair/repair.db");
  // Cleared so that the checks below see only the reports of the run without a database.
  sink.values.clear();
  const auto noDb = RepairRunService::Run(Request(false), &sink);
  EXPECT_FALSE(noDb.HasTarget());
  // Having no target is not a success, although no chunk is reported as damaged. The snapshot is
  // still resolved, since that doesn't depend on the repair database.
  EXPECT_FALSE(noDb.Ok());
  EXPECT_EQ(noDb.Snapshot.SnapshotId, prepared_.SnapshotId());
  EXPECT_TRUE(noDb.Results.empty());
  EXPECT_EQ(sink.values.back().Message, "RepairSet not found");
  EXPECT_TRUE(sink.values.back().IsFinal);
  // Looking for damage would be wasted work with no repair data to fix it, so that stage must not
  // be reported.
  for (const auto& report : sink.values) {
    EXPECT_NE(report.Stage, RepairProgressStage::InspectingNormalCas);
  }
}

TEST_F(RepairRunTest, ACancelWhileRebuildingRemovesTheRunFolder) {
  for (const auto& id : {big_[0], big_[5], small_[1]}) prepared_.Corrupt(id);
  const auto before = Store();
  std::stop_source stop;
  RecordingSink sink;
  bool sawRunFolder = false;
  // The stop is requested from inside a progress report, which fixes the moment of the cancel:
  // rebuilding has begun and no file has been replaced.
  sink.onReport = [&](const RepairProgress& p) {
    if (p.Message == "reconstructing damaged chunks" && p.Current == 1) {
      sawRunFolder = RunFolders().size() == 1;
      stop.request_stop();
    }
  };
  EXPECT_THROW(RepairRunService::Run(Request(false), &sink, stop.get_token()),
               OperationCanceledError);
  // Shows that the folder did exist, otherwise finding none afterwards would say nothing about the
  // cleanup. Compare the failed replacement above, where the folder is kept.
  EXPECT_TRUE(sawRunFolder);
  EXPECT_TRUE(RunFolders().empty());
  EXPECT_EQ(Store(), before);
}

TEST(RepairRunServiceTest, CreateResultCountsTheChunkOutcomes) {
  std::vector<RepairRunChunkResult> results(3);
  // One chunk is repaired, one only recoverable, and the third keeps its defaults and counts as
  // unrecoverable: 2 + 1 = 3 results.
  results[0].Recoverable = results[0].Repaired = true;
  results[1].Recoverable = true;
  const auto result = RepairRunService::CreateResult(std::nullopt, {3, "main", "s"}, true, 4,
                                                     results, "run-1", "/tmp/run-1");
  // The damaged count is taken from the argument, 4, and not from the three results.
  EXPECT_EQ(result.DamagedNormalChunks, 4);
  EXPECT_EQ(result.RecoverableChunks, 2);
  EXPECT_EQ(result.UnrecoverableChunks, 1);
  EXPECT_EQ(result.RepairedChunks, 1);
  EXPECT_EQ(result.Results, results);
  EXPECT_EQ(result.Snapshot, (RepairSnapshotRef{3, "main", "s"}));
  EXPECT_TRUE(result.DryRun);
  EXPECT_EQ(result.RunId, "run-1");
  EXPECT_EQ(result.RunTempRoot, "/tmp/run-1");
  // No repair set was passed, so there is no target even though the result has chunks.
  EXPECT_FALSE(result.HasTarget());
}

TEST(RepairRunServiceTest, TryDeleteDirectoryRemovesTheFolderButNotWhatLinksPointTo) {
  test::TempDir dir;
  test::WriteFile(dir / "run/backup/a.zst", "a");
  test::WriteFile(dir / "kept/b.zst", "b");
  // The link sits inside the folder to be deleted and points outside it; following it would delete
  // b.zst as well.
  fs::create_directory_symlink(dir / "kept", dir / "run/link");
  RepairRunService::TryDeleteDirectory((dir / "run").string());
  EXPECT_FALSE(fs::exists(dir / "run"));
  EXPECT_EQ(test::ReadFile(dir / "kept/b.zst"), "b");
  // Deleting a folder that is already gone, or a blank path, must pass quietly.
  RepairRunService::TryDeleteDirectory((dir / "run").string());
  RepairRunService::TryDeleteDirectory("  ");
}

TEST(RepairRunServiceTest, AbortOrThrowCombinedReportsBothFailures) {
  const auto failure = std::make_exception_ptr(IoError("The write failed."));
  std::vector<int> undone;
  RepairMutationRollbackScope good;
  good.RegisterRollback([&] { undone.push_back(1); });
  // When the rollback works, the call returns and does not throw the original failure, so
  // rethrowing that is left to the caller.
  RepairRunService::AbortOrThrowCombined(good, failure);
  EXPECT_EQ(undone, std::vector<int>{1});

  RepairMutationRollbackScope bad;
  bad.RegisterRollback([] { throw IoError("The undo failed."); });
  try {
    RepairRunService::AbortOrThrowCombined(bad, failure);
    ADD_FAILURE() << "a failed rollback went unreported";
  } catch (const AggregateError& e) {
    EXPECT_STREQ(e.what(), "Repair mutation failed and rollback also failed.");
    ASSERT_EQ(e.Errors().size(), 2u);
    // Exception pointers are equal only if they refer to the same exception object, so the
    // original failure must be passed on as it is, and in first place.
    EXPECT_EQ(e.Errors()[0], failure);
    try {
      // The second entry is the rollback's own InvalidOperationError, not the bare IoError thrown
      // by the undo step.
      std::rethrow_exception(e.Errors()[1]);
    } catch (const InvalidOperationError& rollback) {
      EXPECT_STREQ(rollback.what(), "Repair rollback failed.");
    }
  }
}

}  // namespace
}  // namespace kovra

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "core/cas/ChunkFileLayout.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/WorkerGroup.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/gc/FileMetaCacheDbMaintenance.h"
#include "core/gc/FileSystemGcCasStore.h"
#include "core/gc/FileSystemGcManifestSource.h"
#include "core/gc/GcFeatureFactory.h"
#include "core/gc/GcService.h"
#include "gc/GcRepoFixture.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::GcRepoFixture;
using test::ReadFile;
using test::WriteFile;

nlohmann::json PredictReachability(const std::string& workspace) {
  const auto run = test::RunProcess(
      {"/usr/bin/python3", std::string(KOVRA_TEST_SCRIPTS_DIR) + "/gc_reachability.py", workspace});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return nlohmann::json::parse(run.out);
}

std::vector<std::string> TreeFileHashes(const std::string& workspace) {
  std::vector<std::string> hashes;
  const std::string root = KovraPaths::GetTreeStoreRoot(workspace);
  if (!fs::exists(root)) return hashes;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".ktree.zst")) hashes.push_back(name.substr(0, name.size() - 10));
  }
  std::sort(hashes.begin(), hashes.end());
  return hashes;
}

std::vector<std::string> TreeRows(GcRepoFixture& f) {
  auto connection = f.repo.Connect();
  auto rows = connection.Prepare("SELECT tree_hash FROM trees ORDER BY tree_hash;");
  std::vector<std::string> hashes;
  while (rows.Step()) hashes.push_back(rows.GetText(0));
  return hashes;
}

GcOptions Options(const std::string& workspace, bool dryRun = false) {
  GcOptions options;
  options.WorkspaceRoot = workspace;
  options.DryRun = dryRun;
  options.BucketPrefixLength = 3;
  options.MaxDegreeOfParallelism = 3;
  return options;
}

std::string Text(std::size_t size, char seed) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) text += static_cast<char>('a' + (seed + i * 7 + i / 13) % 26);
  return text;
}

// Snapshots A and B sharing some content; A deleted. Returns B's seq.
struct TwoSnapshots {
  GcRepoFixture f;
  GcRepoFixture::Files filesA = {{"a.txt", Text(300, 1)}, {"shared.txt", Text(200, 2)},
                                 {"dir/x.txt", Text(150, 3)}};
  GcRepoFixture::Files filesB = {{"shared.txt", Text(200, 2)}, {"b.txt", Text(260, 4)},
                                 {"dir/y.txt", Text(90, 5)}, {"empty.txt", ""}};
  std::int64_t seqB = 0;

  TwoSnapshots() {
    const std::int64_t seqA = f.Save(test::SnapshotIdAt(1), filesA);
    seqB = f.Save(test::SnapshotIdAt(2), filesB);
    f.Delete(seqA);
  }
};

TEST(GcServiceTest, CollectsExactlyWhatAnIndependentReachabilityCheckPredicts) {
  TwoSnapshots s;
  GcRepoFixture& f = s.f;
  const std::string w = f.Workspace();
  // An unreachable tree kept in the tree store, a damaged chunk file and scratch leftovers.
  f.repo.AddExternalTree({test::ManifestReadFixture::File("orphan", "AB", 1)});
  WriteFile(fs::path(f.CasRoot()) / "00/11/0011.zst.bad", "0123456789");
  const fs::path tmp = KovraPaths::GetTempRoot(w);
  WriteFile(tmp / "trash/main/old/note.md", "n");
  WriteFile(tmp / "stray.tmp", "s");
  WriteFile(tmp / "restore-stash/run1/mine.txt", "the user's own file");

  const auto expected = PredictReachability(w);
  ASSERT_TRUE(expected["missing_chunks"].empty());
  const auto chunksBefore = f.ChunkFileIds();
  const auto treeFilesBefore = TreeFileHashes(w);
  const auto treeRowsBefore = TreeRows(f);

  const GcReport report = GcFeatureFactory::CreateService()->Run(Options(w), nullptr, {});

  EXPECT_EQ(f.ChunkFileIds(), expected["expected_chunk_files"].get<std::vector<std::string>>());
  EXPECT_EQ(TreeFileHashes(w), expected["expected_tree_files"].get<std::vector<std::string>>());
  EXPECT_EQ(TreeRows(f), expected["expected_tree_rows"].get<std::vector<std::string>>());
  const auto after = PredictReachability(w);
  EXPECT_TRUE(after["missing_chunks"].empty());

  const auto garbage = static_cast<std::int64_t>(chunksBefore.size() - f.ChunkFileIds().size());
  EXPECT_GT(garbage, 0);
  EXPECT_EQ(report.CasTotalObjects, static_cast<std::int64_t>(chunksBefore.size()));
  EXPECT_EQ(report.CasGarbageObjects, garbage);
  EXPECT_EQ(report.CasDeletedObjects, garbage);
  EXPECT_EQ(report.CasDeletedBytes, report.CasGarbageBytes);
  EXPECT_EQ(report.ManifestTreeGarbageRows,
            static_cast<std::int64_t>(treeRowsBefore.size() - TreeRows(f).size()));
  EXPECT_EQ(report.ManifestTreeDeletedRows, report.ManifestTreeGarbageRows);
  EXPECT_EQ(report.TreeStoreGarbageFiles,
            static_cast<std::int64_t>(treeFilesBefore.size() - TreeFileHashes(w).size()));
  EXPECT_EQ(report.TreeStoreGarbageFiles, 1);
  EXPECT_EQ(report.TreeStoreDeletedFiles, 1);
  EXPECT_EQ(report.CasBadFilesFound, 1);
  EXPECT_EQ(report.CasBadBytesDeleted, 10);
  EXPECT_FALSE(fs::exists(fs::path(f.CasRoot()) / "00/11/0011.zst.bad"));

  // The remaining snapshot is whole, and no cache row names a chunk that is gone.
  std::map<std::string, std::string> wanted(s.filesB.begin(), s.filesB.end());
  EXPECT_EQ(f.Extract(s.seqB), wanted);
  const auto files = f.ChunkFileIds();
  for (const auto& id : f.CachedChunkIds()) {
    EXPECT_TRUE(std::binary_search(files.begin(), files.end(), id)) << id;
  }

  // Scratch space is cleared except the user's stashed files, which are kept and reported.
  EXPECT_FALSE(fs::exists(tmp / "trash"));
  EXPECT_FALSE(fs::exists(tmp / "stray.tmp"));
  EXPECT_FALSE(fs::exists(tmp / "gc"));
  EXPECT_EQ(ReadFile(tmp / "restore-stash/run1/mine.txt"), "the user's own file");
  EXPECT_EQ(report.KeptTempEntries, std::vector<std::string>{(tmp / "restore-stash/run1").string()});

  // A second collection finds nothing more.
  const GcReport again = GcFeatureFactory::CreateService()->Run(Options(w), nullptr, {});
  EXPECT_EQ(again.CasGarbageObjects, 0);
  EXPECT_EQ(again.ManifestTreeGarbageRows, 0);
  EXPECT_EQ(again.TreeStoreGarbageFiles, 0);
}

TEST(GcServiceTest, ADryRunCountsTheSameGarbageAndChangesNothing) {
  TwoSnapshots s;
  const std::string w = s.f.Workspace();
  const auto manifestBefore = test::DatabaseRows(KovraPaths::GetManifestDbPath(w));
  const auto cacheBefore = test::DatabaseRows(KovraPaths::GetFileMetaDbPath(w));
  const auto filesBefore = test::FolderChecksums(KovraPaths::GetKovraRoot(w));

  GcOptions options = Options(w, true);
  options.CleanCacheDb = false;
  const GcReport dry = GcFeatureFactory::CreateService()->Run(options, nullptr, {});

  EXPECT_EQ(test::FolderChecksums(KovraPaths::GetKovraRoot(w)), filesBefore);
  EXPECT_EQ(test::DatabaseRows(KovraPaths::GetManifestDbPath(w)), manifestBefore);
  EXPECT_EQ(test::DatabaseRows(KovraPaths::GetFileMetaDbPath(w)), cacheBefore);
  EXPECT_GT(dry.CasGarbageObjects, 0);
  EXPECT_EQ(dry.CasDeletedObjects, 0);
  EXPECT_GT(dry.ManifestTreeGarbageRows, 0);
  EXPECT_EQ(dry.ManifestTreeDeletedRows, 0);

  const GcReport real = GcFeatureFactory::CreateService()->Run(Options(w), nullptr, {});
  EXPECT_EQ(real.CasGarbageObjects, dry.CasGarbageObjects);
  EXPECT_EQ(real.CasGarbageBytes, dry.CasGarbageBytes);
  EXPECT_EQ(real.ManifestTreeGarbageRows, dry.ManifestTreeGarbageRows);
}

TEST(GcServiceTest, RefusesAManifestWithoutSnapshotsOrTombstonesAndDeletesNothing) {
  test::ManifestReadFixture repo;
  const std::string w = repo.Workspace();
  WriteFile(fs::path(KovraPaths::GetCasStoreRoot(w)) / "AB/CD/ABCD.zst", "x");
  WriteFile(fs::path(KovraPaths::GetTempRoot(w)) / "keep.txt", "k");
  try {
    GcFeatureFactory::CreateService()->Run(Options(w), nullptr, {});
    FAIL() << "expected the refusal";
  } catch (const InvalidOperationError& e) {
    EXPECT_EQ(std::string(e.what()),
              "GC refused: no finalized snapshots (status=1) were found in manifest.db, and no "
              "deleted snapshots (snapshot_tombstones) were found. Running GC now could delete all "
              "shared CAS objects without evidence of prior deletes.");
  }
  EXPECT_TRUE(fs::exists(fs::path(KovraPaths::GetCasStoreRoot(w)) / "AB/CD/ABCD.zst"));
  EXPECT_FALSE(fs::exists(fs::path(KovraPaths::GetTempRoot(w)) / "gc"));
}

TEST(GcServiceTest, RefusesAManifestOfAnUnknownSchemaVersionAndDeletesNothing) {
  TwoSnapshots s;
  s.f.repo.Connect().Execute("UPDATE meta SET value = '2' WHERE key = 'schema_version';");
  const auto chunks = s.f.ChunkFileIds();
  const auto rows = test::DatabaseRows(s.f.repo.DbPath());
  EXPECT_THROW(GcFeatureFactory::CreateService()->Run(Options(s.f.Workspace()), nullptr, {}),
               InvalidDataError);
  EXPECT_EQ(s.f.ChunkFileIds(), chunks);
  EXPECT_EQ(test::DatabaseRows(s.f.repo.DbPath()), rows);
}

TEST(GcServiceTest, OnlyTombstonesMakeEveryChunkGarbage) {
  GcRepoFixture f;
  f.Delete(f.Save(test::SnapshotIdAt(1), {{"a", Text(100, 1)}}));
  const GcReport report = GcFeatureFactory::CreateService()->Run(Options(f.Workspace()), nullptr, {});
  EXPECT_EQ(report.CasGarbageObjects, report.CasTotalObjects);
  EXPECT_EQ(report.CasDeletedObjects, 2);
  EXPECT_TRUE(f.ChunkFileIds().empty());
  EXPECT_TRUE(f.CachedChunkIds().empty());
}

TEST(GcServiceTest, RejectsBadOptionsBeforeTouchingAnything) {
  GcOptions options = Options("  ");
  EXPECT_THROW(GcFeatureFactory::CreateService()->Run(options, nullptr, {}), ArgumentError);
  for (int prefix : {0, 5}) {
    options = Options("/nonexistent");
    options.BucketPrefixLength = prefix;
    try {
      GcFeatureFactory::CreateService()->Run(options, nullptr, {});
      FAIL();
    } catch (const ArgumentOutOfRangeError& e) {
      EXPECT_EQ(std::string(e.what()), "BucketPrefixLength must be between 1 and 4.");
      EXPECT_EQ(e.ParamName(), "BucketPrefixLength");
    }
  }
  options = Options("/nonexistent");
  options.MaxDegreeOfParallelism = 0;
  EXPECT_THROW(GcFeatureFactory::CreateService()->Run(options, nullptr, {}), ArgumentOutOfRangeError);
}

// Deletes through the real store and cancels the run after `limit` deletions.
class CancellingCasStore final : public IGcCasStore {
 public:
  CancellingCasStore(std::stop_source& source, int limit) : source_(source), limit_(limit) {}
  Generator<GcCasEntry> EnumerateAll(std::string w, std::stop_token stop) override {
    return inner_.EnumerateAll(std::move(w), stop);
  }
  bool Delete(const std::string& w, const GcCasEntry& entry, std::stop_token stop) override {
    if (deleted_.fetch_add(1) >= limit_) source_.request_stop();
    return inner_.Delete(w, entry, stop);
  }

 private:
  FileSystemGcCasStore inner_;
  std::stop_source& source_;
  int limit_;
  std::atomic<int> deleted_{0};
};

// The sweep of staged objects walks every folder of the chunk, tree and shard stores before
// anything else; a stop requested by then must end it at once instead of after the whole walk.
TEST(GcServiceTest, AStopEndsTheSweepOfStagedObjectsBeforeItWalksTheStores) {
  struct Case {
    const char* name;
    bool stopped;
  };
  for (const Case& c : {Case{"stopped", true}, Case{"running", false}}) {
    SCOPED_TRACE(c.name);
    TwoSnapshots s;
    const std::string w = s.f.Workspace();
    const std::string id = s.f.ChunkFileIds().front();
    const std::string shardId = std::string(64, 'a');
    std::vector<std::string> staged = {
        ChunkFileLayout::StagingPathFor(ChunkFileLayout::ForChunks(s.f.CasRoot()).PathOf(id)),
        ChunkFileLayout::DottedStagingPathFor(
            ChunkFileLayout::ForTrees(KovraPaths::GetTreeStoreRoot(w)).PathOf(id)),
        ChunkFileLayout::StagingPathFor(
            ChunkFileLayout::ForShards(KovraPaths::GetRepairShardRoot(w)).PathOf(shardId))};
    for (const auto& path : staged) {
      fs::create_directories(fs::path(path).parent_path());
      WriteFile(path, "staged");
    }
    const auto chunksBefore = s.f.ChunkFileIds();
    std::stop_source source;
    if (c.stopped) {
      source.request_stop();
      EXPECT_THROW(GcFeatureFactory::CreateService()->Run(Options(w), nullptr, source.get_token()),
                   OperationCanceledError);
      EXPECT_EQ(s.f.ChunkFileIds(), chunksBefore);
    } else {
      GcFeatureFactory::CreateService()->Run(Options(w), nullptr, source.get_token());
    }
    for (const auto& path : staged) EXPECT_EQ(fs::exists(path), c.stopped) << path;
  }
}

TEST(GcServiceTest, ACancelDuringDeletionLeavesTheCacheConsistentForTheNextSave) {
  TwoSnapshots s;
  GcRepoFixture& f = s.f;
  std::stop_source cancel;
  GcService service(std::make_shared<FileSystemGcManifestSource>(),
                    std::make_shared<CancellingCasStore>(cancel, 2),
                    std::make_shared<FileMetaCacheDbMaintenance>());
  GcOptions options = Options(f.Workspace());
  options.MaxDegreeOfParallelism = 1;
  EXPECT_THROW(service.Run(options, nullptr, cancel.get_token()), OperationCanceledError);

  const auto files = f.ChunkFileIds();
  for (const auto& id : f.CachedChunkIds()) {
    EXPECT_TRUE(std::binary_search(files.begin(), files.end(), id)) << id;
  }
  EXPECT_FALSE(fs::exists(fs::path(KovraPaths::GetTempRoot(f.Workspace())) / "gc"));
  // A new save of the deleted snapshot's files, then its extract, loses nothing.
  const std::int64_t seqC = f.Save(test::SnapshotIdAt(3), s.filesA);
  std::map<std::string, std::string> wanted(s.filesA.begin(), s.filesA.end());
  EXPECT_EQ(f.Extract(seqC), wanted);
  std::map<std::string, std::string> wantedB(s.filesB.begin(), s.filesB.end());
  EXPECT_EQ(f.Extract(s.seqB), wantedB);
}

class FailingCasStore final : public IGcCasStore {
 public:
  Generator<GcCasEntry> EnumerateAll(std::string w, std::stop_token stop) override {
    return inner_.EnumerateAll(std::move(w), stop);
  }
  bool Delete(const std::string&, const GcCasEntry&, std::stop_token) override {
    throw IoError("The disk refused the deletion.");
  }

 private:
  FileSystemGcCasStore inner_;
};

TEST(GcServiceTest, AFailingDeletionWorkerStopsTheProducerInsteadOfHanging) {
  GcRepoFixture f;
  f.Save(test::SnapshotIdAt(1), {{"a", "x"}});
  // More garbage than the deletion queue holds, so the producer would block on a full queue.
  for (int i = 0; i < 5000; ++i) {
    const std::string id = fmt::format("{:064X}", i);
    WriteFile(fs::path(f.CasRoot()) / id.substr(0, 2) / id.substr(2, 2) / (id + ".zst"), "g");
  }
  GcService service(std::make_shared<FileSystemGcManifestSource>(),
                    std::make_shared<FailingCasStore>(),
                    std::make_shared<FileMetaCacheDbMaintenance>());
  GcOptions options = Options(f.Workspace());
  options.MaxDegreeOfParallelism = 2;
  try {
    service.Run(options, nullptr, {});
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()), "The disk refused the deletion.");
  }
}

TEST(GcServiceTest, ADeletionThreadThatCannotStartEndsTheRunWithAnError) {
  GcRepoFixture f;
  f.Save(test::SnapshotIdAt(1), {{"a", "x"}});
  // More garbage than the deletion queue holds, so the producer would block on a full queue.
  for (int i = 0; i < 5000; ++i) {
    const std::string id = fmt::format("{:064X}", i);
    WriteFile(fs::path(f.CasRoot()) / id.substr(0, 2) / id.substr(2, 2) / (id + ".zst"), "g");
  }
  GcOptions options = Options(f.Workspace());
  options.MaxDegreeOfParallelism = 2;
  // The producer starts and fills the queue; the first deleter cannot be started.
  const WorkerGroup::StartFailureForTesting failure(1);
  try {
    GcFeatureFactory::CreateService()->Run(options, nullptr, {});
    FAIL() << "the collection succeeded without its deleters";
  } catch (const IoError& e) {
    EXPECT_NE(std::string(e.what()).find("worker thread of the gc pipeline"), std::string::npos)
        << e.what();
  }
}

TEST(GcServiceTest, RefusesWhileAnUnrecoverableSpaceRenameIsRecorded) {
  TwoSnapshots s;
  const std::string w = s.f.Workspace();
  const fs::path journal = fs::path(KovraPaths::GetTempRoot(w)) / "space-rename.journal";
  WriteFile(journal, "main\n../evil\n.x\n1\n");
  const auto chunks = s.f.ChunkFileIds();
  try {
    GcFeatureFactory::CreateService()->Run(Options(w), nullptr, {});
    FAIL();
  } catch (const InvalidOperationError& e) {
    EXPECT_NE(std::string(e.what()).find("GC refused: an interrupted space rename"), std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(fs::exists(journal));
  EXPECT_EQ(s.f.ChunkFileIds(), chunks);
  // A dry run leaves R/tmp alone and does not need the journal recovered.
  EXPECT_NO_THROW(GcFeatureFactory::CreateService()->Run(Options(w, true), nullptr, {}));
}

}  // namespace
}  // namespace kovra

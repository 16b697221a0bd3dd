#include "core/cas/filemeta/StagedFileMetaCache.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "FileMetaTestEntries.h"
#include "core/cas/filemeta/SqliteFileMetaCache.h"
#include "core/common/KovraErrors.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteError.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "support/SqlitePageDamage.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using test::MakeEntry;

// An inner cache without batch lookups or transactions, that can act while it is written to.
class MemoryFileMetaCache final : public IFileMetaCache {
 public:
  std::optional<FileMetaCacheEntry> Get(std::string_view path, std::stop_token) override {
    ++gets;
    const auto it = rows.find(std::string(path));
    return it == rows.end() ? std::nullopt : std::optional(it->second);
  }
  void Upsert(const FileMetaCacheEntry& entry, std::stop_token) override {
    if (duringUpsert) std::exchange(duringUpsert, nullptr)();
    rows.insert_or_assign(entry.logicalPath, entry);
  }

  std::map<std::string, FileMetaCacheEntry> rows;
  int gets = 0;
  std::function<void()> duringUpsert;
};

class StagedFileMetaCacheTest : public testing::Test {
 protected:
  std::string DbPath() const { return (dir_ / "filemeta.db").string(); }

  std::int64_t RowCount() const {
    SqliteConnection db(DbPath(), SqliteConnection::Mode::ReadOnly);
    return db.QueryInt64("SELECT COUNT(*) FROM file_meta_cache;").value_or(-1);
  }

  test::TempDir dir_;
  std::stop_source stop_;
};

TEST_F(StagedFileMetaCacheTest, LookupsSeeTheStageFirstAndCommitWritesOneRowPerPath) {
  {
    SqliteFileMetaCache seed(DbPath());
    seed.UpsertMany(std::vector{MakeEntry("stored", 10, 1, 1), MakeEntry("both", 10, 2, 2)},
                    stop_.get_token());
  }
  StagedFileMetaCache staged(std::make_unique<SqliteFileMetaCache>(DbPath()), false);
  const FileMetaCacheEntry first = MakeEntry("both", 20, 3, 3);
  const FileMetaCacheEntry second = MakeEntry("both", 30, 4, 4);
  const FileMetaCacheEntry fresh = MakeEntry("fresh", 5, 5, 5);
  staged.Upsert(first, stop_.get_token());
  staged.Upsert(second, stop_.get_token());
  staged.Upsert(fresh, stop_.get_token());

  EXPECT_EQ(staged.Get("both", stop_.get_token()), second);
  EXPECT_EQ(staged.Get("stored", stop_.get_token()), MakeEntry("stored", 10, 1, 1));
  const FileMetaCacheEntries found = staged.GetMany(
      std::vector<std::string>{"both", "stored", "both", "", "missing", "fresh"}, stop_.get_token());
  EXPECT_EQ(found, (FileMetaCacheEntries{{"both", second},
                                         {"stored", MakeEntry("stored", 10, 1, 1)},
                                         {"fresh", fresh}}));
  EXPECT_EQ(RowCount(), 2) << "upserts only stage";

  staged.Commit(stop_.get_token());
  EXPECT_EQ(RowCount(), 3);
  SqliteFileMetaCache reader(DbPath());
  EXPECT_EQ(reader.Get("both", stop_.get_token()), second);
  EXPECT_EQ(reader.Get("fresh", stop_.get_token()), fresh);
  staged.Commit(stop_.get_token());
  EXPECT_EQ(staged.Get("fresh", stop_.get_token()), fresh) << "now answered by the database";
}

TEST_F(StagedFileMetaCacheTest, IgnoreInnerAnswersFromTheStageAloneAndStillCommits) {
  {
    SqliteFileMetaCache seed(DbPath());
    seed.Upsert(MakeEntry("stored", 10), stop_.get_token());
  }
  StagedFileMetaCache staged(std::make_unique<SqliteFileMetaCache>(DbPath()), true);
  EXPECT_EQ(staged.Get("stored", stop_.get_token()), std::nullopt);
  const FileMetaCacheEntry fresh = MakeEntry("stored", 99, 9, 9);
  staged.Upsert(MakeEntry("other", 1), stop_.get_token());
  EXPECT_EQ(staged.GetMany(std::vector<std::string>{"stored", "other"}, stop_.get_token()),
            (FileMetaCacheEntries{{"other", MakeEntry("other", 1)}}));
  staged.Upsert(fresh, stop_.get_token());
  staged.Commit(stop_.get_token());
  EXPECT_EQ(SqliteFileMetaCache(DbPath()).Get("stored", stop_.get_token()), fresh);
}

TEST_F(StagedFileMetaCacheTest, NothingIsWrittenWithoutACommit) {
  {
    StagedFileMetaCache staged(std::make_unique<SqliteFileMetaCache>(DbPath()), false);
    staged.Commit(stop_.get_token());
    EXPECT_FALSE(std::filesystem::exists(DbPath())) << "an empty commit opens no database";
    staged.Upsert(MakeEntry("a", 1), stop_.get_token());
  }
  EXPECT_FALSE(std::filesystem::exists(DbPath())) << "disposal drops the stage";
}

TEST_F(StagedFileMetaCacheTest, AFailedCommitKeepsTheStageForTheNextOne) {
  {
    SqliteFileMetaCache seed(DbPath());
    seed.Upsert(MakeEntry("seed", 1), stop_.get_token());
  }
  SqliteConnection db(DbPath(), SqliteConnection::Mode::ReadWrite);
  db.Execute(
      "CREATE TRIGGER refuse BEFORE INSERT ON file_meta_cache WHEN NEW.logical_path = 'b' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  StagedFileMetaCache staged(std::make_unique<SqliteFileMetaCache>(DbPath()), false);
  for (const char* path : {"a", "b", "c"}) staged.Upsert(MakeEntry(path, 3), stop_.get_token());
  EXPECT_THROW(staged.Commit(stop_.get_token()), SqliteError);
  EXPECT_EQ(RowCount(), 1) << "nothing of the failed batch stays written";

  std::stop_source cancelled;
  cancelled.request_stop();
  EXPECT_THROW(staged.Commit(cancelled.get_token()), OperationCanceledError);

  db.Execute("DROP TRIGGER refuse;");
  staged.Commit(stop_.get_token());
  EXPECT_EQ(RowCount(), 4);
  EXPECT_EQ(staged.Get("b", stop_.get_token()), MakeEntry("b", 3));
}

// A cache file can open fine and still hold a page SQLite finds malformed. Whether the save's
// lookups meet it or only the commit's write does, the lookups answer misses, the damaged file is
// moved aside with one warning, and the commit fills an empty cache in its place.
TEST_F(StagedFileMetaCacheTest, ADamagedPageIsMovedAsideAndTheCommitFillsAnEmptyCache) {
  const std::vector<std::string> paths =
      test::NumberedPaths(3000, "folder/with/a/longer/name/so/the/cache/spans/many/pages/f");
  for (const bool ignoreInner : {false, true}) {
    SCOPED_TRACE(ignoreInner ? "found while writing" : "found by the lookups");
    std::filesystem::remove_all(dir_.Path());
    std::filesystem::create_directories(dir_.Path());
    {
      SqliteFileMetaCache seed(DbPath());
      std::vector<FileMetaCacheEntry> entries;
      for (const auto& path : paths) entries.push_back(MakeEntry(path, 2500));
      seed.UpsertMany(entries, stop_.get_token());
    }
    test::WriteGarbageIntoMiddlePage(DbPath());
    const std::string damaged = test::ReadFile(DbPath());

    auto inner = std::make_unique<SqliteFileMetaCache>(DbPath());
    SqliteFileMetaCache& sqlite = *inner;
    StagedFileMetaCache staged(std::move(inner), ignoreInner);
    EXPECT_EQ(staged.GetMany(paths, stop_.get_token()), FileMetaCacheEntries{});
    EXPECT_EQ(staged.Get(paths.back(), stop_.get_token()), std::nullopt);
    EXPECT_EQ(sqlite.FoundDamage(), !ignoreInner);
    // Every path again, with new values: the write passes through the damaged page too.
    for (const auto& path : paths) staged.Upsert(MakeEntry(path, 7, 5, 3), stop_.get_token());
    staged.Commit(stop_.get_token());

    const auto warning = staged.TakeSetAsideWarning();
    ASSERT_TRUE(warning.has_value());
    EXPECT_NE(warning->find("Warning: The file-metadata cache '" + DbPath() +
                            "' is damaged and was moved aside to '" + DbPath() + ".bad'"),
              std::string::npos)
        << *warning;
    EXPECT_NE(warning->find("database disk image is malformed"), std::string::npos) << *warning;
    EXPECT_EQ(staged.TakeSetAsideWarning(), std::nullopt) << "warned once";
    EXPECT_FALSE(sqlite.FoundDamage());
    EXPECT_EQ(test::ReadFile(DbPath() + ".bad"), damaged);
    EXPECT_EQ(RowCount(), static_cast<std::int64_t>(paths.size()));
    EXPECT_EQ(SqliteFileMetaCache(DbPath()).Get(paths.back(), stop_.get_token()),
              MakeEntry(paths.back(), 7, 5, 3));
  }
}

TEST_F(StagedFileMetaCacheTest, EntriesBeyondTheMemoryBudgetAreSpilledAndStillFoundAndCommitted) {
  {
    SqliteFileMetaCache seed(DbPath());
    seed.Upsert(MakeEntry("stored", 10, 1, 1), stop_.get_token());
  }
  // A budget of a few entries: most of the 300 move to the spill, in several rounds.
  StagedFileMetaCache staged(std::make_unique<SqliteFileMetaCache>(DbPath()), false, 4096);
  const auto paths = test::NumberedPaths(300);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    staged.Upsert(MakeEntry(paths[i], 1500, 7, i), stop_.get_token());
  }
  // Replacing a spilled entry: the newer one wins in lookups and in the commit.
  const FileMetaCacheEntry newer = MakeEntry(paths[3], 2500, 8, 999);
  staged.Upsert(newer, stop_.get_token());

  EXPECT_EQ(staged.Get(paths[0], stop_.get_token()), MakeEntry(paths[0], 1500, 7, 0));
  EXPECT_EQ(staged.Get(paths[3], stop_.get_token()), newer);
  const FileMetaCacheEntries found = staged.GetMany(
      std::vector<std::string>{paths[1], paths[299], "stored", "missing"}, stop_.get_token());
  EXPECT_EQ(found, (FileMetaCacheEntries{{paths[1], MakeEntry(paths[1], 1500, 7, 1)},
                                         {paths[299], MakeEntry(paths[299], 1500, 7, 299)},
                                         {"stored", MakeEntry("stored", 10, 1, 1)}}));
  EXPECT_EQ(RowCount(), 1);

  staged.Commit(stop_.get_token());
  EXPECT_EQ(RowCount(), 301);
  SqliteFileMetaCache reader(DbPath());
  EXPECT_EQ(reader.Get(paths[3], stop_.get_token()), newer);
  EXPECT_EQ(reader.Get(paths[150], stop_.get_token()), MakeEntry(paths[150], 1500, 7, 150));
  // The stage is empty afterwards: a second commit writes nothing and lookups reach the database.
  staged.Commit(stop_.get_token());
  EXPECT_EQ(staged.Get(paths[299], stop_.get_token()), MakeEntry(paths[299], 1500, 7, 299));
}

// A spill is written while the other workers go on staging and looking up: every entry must be
// found all along, whether it is in memory, on its way to the spill or in it.
TEST_F(StagedFileMetaCacheTest, WorkersStagingAndLookingUpWhileOneSpillsFindEveryEntry) {
  StagedFileMetaCache staged(std::make_unique<SqliteFileMetaCache>(DbPath()), true, 16384);
  constexpr int kWorkers = 8;
  constexpr std::size_t kPerWorker = 400;
  std::vector<std::vector<std::string>> paths(kWorkers);
  for (int w = 0; w < kWorkers; ++w) {
    for (const auto& path : test::NumberedPaths(kPerWorker)) {
      paths[w].push_back(fmt::format("w{}/{}", w, path));
    }
  }
  std::atomic<int> wrong{0};
  {
    std::vector<std::jthread> workers;
    for (int w = 0; w < kWorkers; ++w) {
      workers.emplace_back([&, w] {
        for (std::size_t i = 0; i < kPerWorker; ++i) {
          staged.Upsert(MakeEntry(paths[w][i], 1500, w, i), {});
          // The entry just staged and one staged long before, perhaps spilled by now.
          const std::size_t earlier = i / 2;
          const FileMetaCacheEntries found =
              staged.GetMany(std::vector<std::string>{paths[w][i], paths[w][earlier]}, {});
          const auto expect = [&](std::size_t k) {
            const auto it = found.find(paths[w][k]);
            return it != found.end() && it->second == MakeEntry(paths[w][k], 1500, w, k);
          };
          if (!expect(i) || !expect(earlier)) ++wrong;
        }
      });
    }
  }
  EXPECT_EQ(wrong.load(), 0);
  staged.Commit(stop_.get_token());
  EXPECT_EQ(RowCount(), kWorkers * static_cast<std::int64_t>(kPerWorker));
  SqliteFileMetaCache reader(DbPath());
  for (int w = 0; w < kWorkers; ++w) {
    EXPECT_EQ(reader.Get(paths[w][7], {}), MakeEntry(paths[w][7], 1500, w, 7));
  }
}

// The walk looks paths up a folder at a time, so new rows must lie in path order in the table
// whether they were kept in memory, spilled, or both, and a newer entry still wins over a spilled
// one of its path.
TEST_F(StagedFileMetaCacheTest, CommitWritesNewRowsInPathOrderFromMemoryAndSpill) {
  for (const std::size_t budget : {StagedFileMetaCache::kMemoryBudgetBytes, std::size_t{4096}}) {
    SCOPED_TRACE(budget);
    std::filesystem::remove(DbPath());
    StagedFileMetaCache staged(std::make_unique<SqliteFileMetaCache>(DbPath()), false, budget);
    auto paths = test::NumberedPaths(500);
    // Staged in an order unlike the paths' own, as workers finish files.
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const std::size_t at = (i * 211) % paths.size();
      staged.Upsert(MakeEntry(paths[at], 1500, 7, at), stop_.get_token());
    }
    const FileMetaCacheEntry newer = MakeEntry(paths[0], 2500, 8, 999);
    staged.Upsert(newer, stop_.get_token());
    staged.Commit(stop_.get_token());

    SqliteConnection db(DbPath(), SqliteConnection::Mode::ReadOnly);
    SqliteStatement select = db.Prepare("SELECT logical_path FROM file_meta_cache ORDER BY rowid;");
    std::vector<std::string> stored;
    while (select.Step()) stored.push_back(select.GetText(0));
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(stored, paths);
    EXPECT_EQ(SqliteFileMetaCache(DbPath()).Get(paths[0], stop_.get_token()), newer);
  }
}

TEST_F(StagedFileMetaCacheTest, AFailedCommitOfSpilledEntriesKeepsThemForTheNextOne) {
  SqliteFileMetaCache(DbPath()).Upsert(MakeEntry("seed", 1), stop_.get_token());
  SqliteConnection db(DbPath(), SqliteConnection::Mode::ReadWrite);
  db.Execute(
      "CREATE TRIGGER refuse BEFORE INSERT ON file_meta_cache WHEN NEW.logical_path = 'last' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  StagedFileMetaCache staged(std::make_unique<SqliteFileMetaCache>(DbPath()), false, 4096);
  const auto paths = test::NumberedPaths(100);
  for (const auto& path : paths) staged.Upsert(MakeEntry(path, 1500), stop_.get_token());
  staged.Upsert(MakeEntry("last", 1), stop_.get_token());
  EXPECT_THROW(staged.Commit(stop_.get_token()), SqliteError);
  EXPECT_EQ(RowCount(), 1);
  EXPECT_EQ(staged.Get(paths[0], stop_.get_token()), MakeEntry(paths[0], 1500));

  db.Execute("DROP TRIGGER refuse;");
  staged.Commit(stop_.get_token());
  EXPECT_EQ(RowCount(), 102);
}

TEST_F(StagedFileMetaCacheTest, InnerCacheWithoutBatchesIsAskedPathByPath) {
  auto memory = std::make_unique<MemoryFileMetaCache>();
  MemoryFileMetaCache& inner = *memory;
  inner.rows.emplace("old", MakeEntry("old", 4));
  StagedFileMetaCache staged(std::move(memory), false);
  staged.Upsert(MakeEntry("new", 1), stop_.get_token());
  EXPECT_EQ(staged.GetMany(std::vector<std::string>{"old", "new", "gone"}, stop_.get_token()),
            (FileMetaCacheEntries{{"old", MakeEntry("old", 4)}, {"new", MakeEntry("new", 1)}}));
  EXPECT_EQ(inner.gets, 2);

  // An entry staged again while the commit writes is newer than what was written: it stays.
  const FileMetaCacheEntry newer = MakeEntry("new", 2, 7, 7);
  inner.duringUpsert = [&] { staged.Upsert(newer, stop_.get_token()); };
  staged.Commit(stop_.get_token());
  EXPECT_EQ(inner.rows.at("new"), MakeEntry("new", 1));
  staged.Commit(stop_.get_token());
  EXPECT_EQ(inner.rows.at("new"), newer);
}

TEST_F(StagedFileMetaCacheTest, ArgumentsAndDisposal) {
  EXPECT_THROW(StagedFileMetaCache(nullptr, false), ArgumentNullError);
  StagedFileMetaCache staged(std::make_unique<SqliteFileMetaCache>(DbPath()), false);
  staged.Dispose();
  staged.Dispose();
  EXPECT_THROW(staged.Get("a", stop_.get_token()), ObjectDisposedError);
  EXPECT_THROW(staged.GetMany({}, stop_.get_token()), ObjectDisposedError);
  EXPECT_THROW(staged.Upsert(MakeEntry("a", 1), stop_.get_token()), ObjectDisposedError);
  EXPECT_THROW(staged.Commit(stop_.get_token()), ObjectDisposedError);
}

}  // namespace
}  // namespace kovra

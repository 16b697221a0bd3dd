/*
 * Runs batch lookups against a real database file and watches which SQL they cause. Populate
 * writes numbered entries through one cache and plants trap rows beside them; each test then opens
 * another cache, calls GetMany and compares the result with the entries. SqliteConnectionHooks
 * records the statements, which shows whether the parameter list or json_each was used. The hooks
 * see only connections opened after them, so they are created before the cache under test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <latch>
#include <set>
#include <thread>

#include "FileMetaTestEntries.h"
#include "SqliteConnectionHooks.h"
#include "core/cas/filemeta/ChunkListJson.h"
#include "core/cas/filemeta/PreparedReadCommands.h"
#include "core/cas/filemeta/SqliteFileMetaCache.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using test::MakeEntry;
using test::NumberedPaths;

// These two fragments tell the lookup strategies apart. They are searched for in the SQL as
// prepared, so they must follow the wording of the production statements, parameter name included.
constexpr const char* kInList = "WHERE logical_path IN (";
constexpr const char* kJsonEach = "json_each($paths)";

// Counts matches that do not overlap: the search resumes after each whole match, so four quotes in
// a row hold two pairs. The part must not be empty, or the search would not move on.
std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

class FileMetaBatchLookupTest : public testing::Test {
 protected:
  std::string DbPath() const { return (dir_ / "filemeta.db").string(); }

  SqliteConnection OpenRaw() const {
    SqliteConnection db(DbPath(), SqliteConnection::Mode::ReadWriteCreate);
    db.SetBusyTimeout(5000);
    return db;
  }

  // Stores `count` numbered entries, plus rows a sentinel bound without its NUL bytes would hit:
  // one under the empty path and one under the sentinel itself.
  std::vector<FileMetaCacheEntry> Populate(std::size_t count) {
    std::vector<FileMetaCacheEntry> entries;
    std::uint64_t seed = 1;
    for (const std::string& path : NumberedPaths(count)) {
      // Entry i gets seed i + 1, so neighbours differ in length, time and hash, and a row returned
      // under the wrong path cannot pass as equal. Entry 0 has length 1, and lengths stay below
      // 3,000, which means at most three chunks.
      entries.push_back(MakeEntry(path, static_cast<std::int64_t>(seed % 3000), 638'000'000'000'000'000 + seed, seed));
      ++seed;
    }
    {
      // The writer creates the table that the raw inserts below depend on, and it is gone before
      // they run.
      SqliteFileMetaCache writer(DbPath());
      writer.UpsertMany(entries, stop_.get_token());
    }
    SqliteConnection db = OpenRaw();
    for (const std::string_view trap : {std::string_view(""), PreparedReadCommands::kSentinel,
                                        std::string_view("__KOVRA_SENTINEL__")}) {
      // Copies the other columns from a stored row, so count must be at least 1. The trap rows
      // therefore hold plausible data, and a lookup that hit one would return an extra entry and
      // fail the size check in ExpectFound.
      db.Prepare("INSERT INTO file_meta_cache SELECT ?1, length, last_write_utc, content_hash, "
                 "chunks_json, last_write_utc_ticks, chunks_blob FROM file_meta_cache LIMIT 1;")
          .Bind(1, trap)
          .Run();
    }
    return entries;
  }

  // Expects exactly the first count entries. The size check together with finding each path rules
  // out extra rows. ASSERT only leaves this helper, so the calling test goes on after a failure.
  static void ExpectFound(const FileMetaCacheEntries& found,
                          const std::vector<FileMetaCacheEntry>& entries, std::size_t count) {
    ASSERT_EQ(found.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      const auto it = found.find(entries[i].logicalPath);
      ASSERT_NE(it, found.end()) << entries[i].logicalPath;
      EXPECT_EQ(it->second, entries[i]);
    }
  }

  static std::vector<std::string> PathsOf(const std::vector<FileMetaCacheEntry>& entries,
                                          std::size_t count) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < count; ++i) paths.push_back(entries[i].logicalPath);
    return paths;
  }

  test::TempDir dir_;
  std::stop_source stop_;
};

TEST_F(FileMetaBatchLookupTest, SmallAndEmptyRequests) {
  SqliteFileMetaCache cache(DbPath());
  EXPECT_TRUE(cache.GetMany({}, stop_.get_token()).empty());
  EXPECT_TRUE(std::filesystem::exists(DbPath())) << "an empty request still initialises";
  // Empty paths are dropped from a request; the larger request below repeats this once a row under
  // the empty path exists.
  EXPECT_TRUE(cache.GetMany(std::vector<std::string>{"", ""}, stop_.get_token()).empty());

  const auto entries = Populate(3);
  // Six paths yield two entries: the repeat counts once, the empty path is ignored although a trap
  // row has it, and the upper-case spelling of entry 2 does not match because paths are
  // case-sensitive.
  const FileMetaCacheEntries found = cache.GetMany(
      std::vector<std::string>{entries[0].logicalPath, "", entries[1].logicalPath,
                               entries[0].logicalPath, "DIR/F00002.TXT", "missing"},
      stop_.get_token());
  ExpectFound(found, entries, 2);

  std::stop_source cancelled;
  cancelled.request_stop();
  EXPECT_THROW(cache.GetMany(PathsOf(entries, 3), cancelled.get_token()), OperationCanceledError);
  // A cancelled lookup leaves its connection usable.
  ExpectFound(cache.GetMany(PathsOf(entries, 3), stop_.get_token()), entries, 3);
}

TEST_F(FileMetaBatchLookupTest, MoreThan512DistinctPathsTakeOneJsonEachStatement) {
  const auto entries = Populate(1100);
  test::SqliteConnectionHooks hooks;
  SqliteFileMetaCache cache(DbPath());

  std::vector<std::string> paths = PathsOf(entries, 512);
  // The request now has 515 elements but still 512 distinct, non-empty paths, so it must stay with
  // the parameter list.
  paths.insert(paths.end(), {paths[0], "", paths[511]});
  ExpectFound(cache.GetMany(paths, stop_.get_token()), entries, 512);
  EXPECT_EQ(hooks.Runs(kInList).size(), 1u);
  EXPECT_TRUE(hooks.Runs(kJsonEach).empty());

  hooks.Clear();
  // The 513th distinct path is the first that no longer fits one parameter list.
  paths.push_back(entries[512].logicalPath);
  ExpectFound(cache.GetMany(paths, stop_.get_token()), entries, 513);
  EXPECT_TRUE(hooks.Runs(kInList).empty());
  EXPECT_EQ(hooks.Runs(kJsonEach).size(), 1u);
}

TEST_F(FileMetaBatchLookupTest, WithoutJsonEachBatchesOf512FillTheRestWithTheSentinel) {
  const auto entries = Populate(1100);
  // A table of that name hides SQLite's json_each function, so the probe finds it unusable.
  OpenRaw().Execute("CREATE TABLE json_each(x);");
  test::SqliteConnectionHooks hooks;
  SqliteFileMetaCache cache(DbPath());

  ExpectFound(cache.GetMany(PathsOf(entries, 513), stop_.get_token()), entries, 513);
  ASSERT_EQ(hooks.Runs(kInList).size(), 2u);
  EXPECT_TRUE(hooks.Runs(kJsonEach).empty());

  hooks.Clear();
  // 1,025 paths split into 512 + 512 + 1, so the third run binds one real path and 511 sentinels.
  // The 600 paths further down split into 512 + 88, which leaves 424 sentinels in the second run.
  ExpectFound(cache.GetMany(PathsOf(entries, 1025), stop_.get_token()), entries, 1025);
  auto runs = hooks.Runs(kInList);
  ASSERT_EQ(runs.size(), 3u);
  // Bound text is shown cut at its first NUL, so each sentinel shows as ''.
  EXPECT_EQ(CountOf(runs[0].expanded, "''"), 0u);
  EXPECT_EQ(CountOf(runs[2].expanded, "''"), 511u);
  EXPECT_NE(runs[2].expanded.find("'" + entries[1024].logicalPath + "'"), std::string::npos);

  hooks.Clear();
  ExpectFound(cache.GetMany(PathsOf(entries, 600), stop_.get_token()), entries, 600);
  runs = hooks.Runs(kInList);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(CountOf(runs[1].expanded, "''"), 512u - 88u);
}

TEST_F(FileMetaBatchLookupTest, JsonEachFailingAtRunTimeFallsBackAndStaysOff) {
  const auto entries = Populate(700);
  test::SqliteConnectionHooks hooks;
  SqliteFileMetaCache cache(DbPath());
  // This lookup makes the cache settle on json_each, so the table created next breaks it during a
  // lookup and not at the first probe.
  ExpectFound(cache.GetMany(PathsOf(entries, 600), stop_.get_token()), entries, 600);
  ASSERT_EQ(hooks.Runs(kJsonEach).size(), 1u);

  OpenRaw().Execute("CREATE TABLE json_each(x);");
  hooks.Clear();
  // The lookup that meets the failure must still return everything: 700 paths go out again as
  // batches of 512 and 188.
  ExpectFound(cache.GetMany(PathsOf(entries, 700), stop_.get_token()), entries, 700);
  EXPECT_EQ(hooks.Runs(kInList).size(), 2u);

  // Even with json_each usable again, this cache keeps to the parameter list.
  OpenRaw().Execute("DROP TABLE json_each;");
  hooks.Clear();
  ExpectFound(cache.GetMany(PathsOf(entries, 700), stop_.get_token()), entries, 700);
  EXPECT_TRUE(hooks.Runs(kJsonEach).empty());
  EXPECT_EQ(hooks.Runs(kInList).size(), 2u);
}

TEST_F(FileMetaBatchLookupTest, LegacyRowsOfACompleteTableAreReadFromTextAndBackfilled) {
  auto entries = Populate(800);
  // The two updates overlap on every fifteenth row. With rowids 1 to 800 that gives 266 + 160 - 53
  // = 373 incomplete rows, above the 300 asserted below.
  OpenRaw().Execute(
      "UPDATE file_meta_cache SET chunks_blob = NULL WHERE rowid % 3 = 0; "
      "UPDATE file_meta_cache SET last_write_utc_ticks = NULL WHERE rowid % 5 = 0;");
  // Also counts a blob that differs from its text, so a result of 0 proves that the backfill
  // copied the text exactly. The LIKE leaves out the trap rows, which no lookup asks for.
  const auto legacyCount = [&] {
    return OpenRaw().QueryInt64(
        "SELECT COUNT(*) FROM file_meta_cache WHERE logical_path LIKE 'dir/%' AND "
        "(last_write_utc_ticks IS NULL OR chunks_blob IS NULL OR "
        "CAST(chunks_blob AS TEXT) <> chunks_json);");
  };
  ASSERT_GT(legacyCount(), 300);
  SqliteFileMetaCache cache(DbPath());
  // 100 paths go through the parameter list and 800 through json_each, so both strategies meet
  // incomplete rows.
  ExpectFound(cache.GetMany(PathsOf(entries, 100), stop_.get_token()), entries, 100);
  ExpectFound(cache.GetMany(PathsOf(entries, 800), stop_.get_token()), entries, 800);
  EXPECT_EQ(legacyCount(), 0);
  ExpectFound(cache.GetMany(PathsOf(entries, 800), stop_.get_token()), entries, 800);
}

TEST_F(FileMetaBatchLookupTest, TheSentinelMatchesNoStoredPath) {
  const auto entries = Populate(3);
  SqliteConnection db = OpenRaw();
  // The row stored under the sentinel itself would rightly match, so it has to go. The other two
  // trap rows stay.
  db.Prepare("DELETE FROM file_meta_cache WHERE logical_path = ?1;")
      .Bind(1, PreparedReadCommands::kSentinel)
      .Run();
  PreparedReadCommands commands(db);
  auto& command = commands.GetOrCreateTicksBlob();
  const std::vector<std::string_view> paths{entries[0].logicalPath, entries[2].logicalPath};
  std::vector<std::string> returned;
  // The same command is filled with fewer paths each time. Since Reset keeps the bindings,
  // SetPaths must overwrite the slots left from the round before; otherwise entry 2 would come
  // back again. The rounds return two, one and no rows.
  for (const std::size_t count : {std::size_t{2}, std::size_t{1}, std::size_t{0}}) {
    command.SetPaths(paths, 0, count);
    EXPECT_EQ(command.UsedCount(), count);
    while (command.Statement().Step()) returned.push_back(command.Statement().GetText(0));
    command.Statement().Reset(/*clearBindings=*/false);
  }
  // SQL promises no row order without ORDER BY.
  std::sort(returned.begin(), returned.end());
  EXPECT_EQ(returned, (std::vector<std::string>{entries[0].logicalPath, entries[0].logicalPath,
                                                entries[2].logicalPath}));
}

// Open descriptors on the database file itself. SQLite may keep the descriptor of a closed
// connection open while other connections hold locks on the file, so this is an upper bound.
std::size_t OpenConnectionsTo(const std::string& path) {
  std::size_t count = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    // A descriptor can vanish between listing and reading its link. The error overload then gives
    // an empty path, which does not match, instead of throwing.
    std::error_code error;
    // Links under /proc show the resolved absolute path, so the argument must be spelled that way.
    // The -wal and -shm files have other names and are not counted.
    if (std::filesystem::read_symlink(fd.path(), error).string() == path) ++count;
  }
  return count;
}

TEST_F(FileMetaBatchLookupTest, EightWorkersLookUpAtOnceWithOneConnectionEach) {
  constexpr int kWorkers = 8;
  const auto entries = Populate(1500);
  test::SqliteConnectionHooks hooks;
  SqliteFileMetaCache cache(DbPath());
  // Counts the eight workers and the writer, so all nine start together. The main thread does not
  // take part.
  std::latch start(kWorkers + 1);
  // One slot for each thread, the last for the writer, so no lock is needed; the main thread reads
  // them only after the joins.
  std::vector<std::string> failures(kWorkers + 1);
  std::vector<std::thread> threads;
  for (int worker = 0; worker < kWorkers; ++worker) {
    threads.emplace_back([&, worker] {
      start.arrive_and_wait();
      for (int round = 0; round < 12; ++round) {
        // Sizes for both strategies; every worker asks for its own slice.
        const std::size_t count = (round % 3 == 0) ? 700 : 40 + 30 * static_cast<std::size_t>(worker);
        // The modulus keeps first + count below 1,500. Worker 7 in round 0 asks for 700 entries
        // from 679 % 800 = 679, which ends at entry 1378.
        const std::size_t first = (static_cast<std::size_t>(worker) * 97 + round * 13) % (1500 - count);
        std::vector<std::string> paths;
        for (std::size_t i = first; i < first + count; ++i) paths.push_back(entries[i].logicalPath);
        paths.push_back("missing/" + std::to_string(worker));
        const FileMetaCacheEntries found = cache.GetMany(paths, stop_.get_token());
        bool right = found.size() == count;
        for (std::size_t i = first; right && i < first + count; ++i) {
          const auto it = found.find(entries[i].logicalPath);
          right = it != found.end() && it->second == entries[i];
        }
        if (!right) failures[worker] = "wrong result in round " + std::to_string(round);
      }
    });
  }
  // A writer commits meanwhile; lookups must neither fail nor wait for it.
  threads.emplace_back([&] {
    start.arrive_and_wait();
    std::vector<FileMetaCacheEntry> more;
    // The separate prefix keeps the new rows out of the slices the workers compare.
    for (const std::string& path : NumberedPaths(300, "new/f")) more.push_back(MakeEntry(path, 5));
    try {
      cache.UpsertMany(more, stop_.get_token());
    } catch (const std::exception& e) {
      failures[kWorkers] = e.what();
    }
  });
  for (auto& thread : threads) thread.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  // Distinct connection handles seen for either strategy. Threads may share a connection one after
  // another, so the number can be lower than eight but must not exceed it.
  std::set<const void*> readers;
  for (const char* lookup : {kInList, kJsonEach}) {
    for (const auto& run : hooks.Runs(lookup)) readers.insert(run.connection);
  }
  EXPECT_GE(readers.size(), 1u);
  EXPECT_LE(readers.size(), static_cast<std::size_t>(kWorkers));
  EXPECT_GE(OpenConnectionsTo(cache.DatabasePath()), readers.size());
  cache.Dispose();
  EXPECT_EQ(OpenConnectionsTo(cache.DatabasePath()), 0u);
}

}  // namespace
}  // namespace kovra

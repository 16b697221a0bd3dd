#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/activity/ActivityDb.h"
#include "core/activity/ActivityEntry.h"
#include "core/activity/ActivityService.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraUuid.h"
#include "core/common/UtcTicks.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "support/TempDir.h"

namespace kovra::test {

// A workspace with an initialised activity log, and ways to fill it with chained entries.
class ActivityLogFixture {
 public:
  ActivityLogFixture() {
    std::filesystem::create_directories(dir_ / ".kovra");
    ActivityService::EnsureInitialized(Root());
  }

  std::string Root() const { return dir_.Str(); }
  std::string DbPath() const { return KovraPaths::GetActivityDbPath(Root()); }
  ActivityDb Db(ActivityDbOpenMode mode = ActivityDbOpenMode::ExistingReadWrite) const {
    return ActivityDb(Root(), mode);
  }
  SqliteConnection Sql() const {
    SqliteConnection connection(DbPath(), SqliteConnection::Mode::ReadWrite);
    connection.SetBusyTimeout(5000);
    return connection;
  }
  std::string Meta(const std::string& key) const {
    SqliteConnection connection = Sql();
    auto statement = connection.Prepare("SELECT value FROM activity_meta WHERE key = ?1;");
    statement.Bind(1, key);
    return statement.Step() ? statement.GetText(0) : "<missing>";
  }

  // Appends one chained entry through the database (no pruning) and returns it as stored.
  ActivityEntry Append(std::int64_t startedTicks, const std::string& commandLine = "version",
                       const ActivitySettings* settings = nullptr, std::string id = {}) {
    if (id.empty()) id = KovraUuid::NewV7(UtcTicks::ToUnixMilliseconds(startedTicks));
    ActivityEntry stored;
    Db().AppendEntry(
        [&](const std::string& prevHash) {
          ActivityEntry e;
          e.Id = id;
          e.StartedUtcTicks = startedTicks;
          e.EndedUtcTicks = startedTicks + 10'000;
          e.DurationMs = 1;
          e.CommandLine = commandLine;
          e.Result = "success";
          e.PrevHash = prevHash;
          e.EntryHash = ActivityService::ComputeEntryHash(e);
          stored = e;
          return e;
        },
        {}, settings);
    return stored;
  }

  // Appends `count` chained entries in one transaction, one second apart from `firstTicks`:
  // enough rows for size and count limits without a transaction per row.
  std::vector<ActivityEntry> Fill(int count, std::int64_t firstTicks,
                                  const std::string& commandLine = "version") {
    std::vector<ActivityEntry> entries;
    SqliteConnection connection = Sql();
    std::string prev = Meta("head_hash");
    connection.Execute("BEGIN IMMEDIATE;");
    auto insert = connection.Prepare(
        "INSERT INTO activity_entries VALUES(?1, ?2, ?3, 0, ?4, 'success', 0, NULL, ?5, ?6);");
    for (int i = 0; i < count; ++i) {
      ActivityEntry e;
      e.StartedUtcTicks = firstTicks + i * UtcTicks::kTicksPerSecond;
      e.Id = KovraUuid::NewV7(UtcTicks::ToUnixMilliseconds(e.StartedUtcTicks));
      e.EndedUtcTicks = e.StartedUtcTicks;
      e.CommandLine = commandLine;
      e.Result = "success";
      e.PrevHash = prev;
      e.EntryHash = ActivityService::ComputeEntryHash(e);
      insert.Bind(1, e.Id).Bind(2, e.StartedUtcTicks).Bind(3, e.EndedUtcTicks)
          .Bind(4, e.CommandLine).Bind(5, e.PrevHash).Bind(6, e.EntryHash);
      insert.Run();
      prev = e.EntryHash;
      entries.push_back(e);
    }
    auto head = connection.Prepare("UPDATE activity_meta SET value = ?2 WHERE key = ?1;");
    head.Bind(1, "head_id").Bind(2, entries.back().Id).Run();
    head.Bind(1, "head_hash").Bind(2, entries.back().EntryHash).Run();
    connection.Execute("COMMIT;");
    return entries;
  }

 private:
  TempDir dir_;
};

// A UTC time of day well inside the retention window.
inline std::int64_t RecentTicks() { return UtcTicks::Now() - 3600 * UtcTicks::kTicksPerSecond; }

}  // namespace kovra::test

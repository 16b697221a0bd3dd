/*
 * Checks the activity database itself: creating its schema, refusing files it cannot use,
 * appending to the hash chain, listing, searching and reporting status. Most tests write through
 * the fixture and read back through the database class, while a raw SQL connection inspects or
 * alters what is stored. The existing-file modes require an initialised database of a known
 * version, so initialisation must come first. The head id and head hash in the meta table tie
 * appends together: an append takes its previous hash from there and moves the head to the new
 * entry.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "core/activity/ActivityDb.h"
#include "core/activity/ActivityDbSchema.h"
#include "core/common/KovraErrors.h"
#include "support/TempDir.h"
#include "activity/ActivityLogFixture.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

const std::string kZero(kActivityZeroHash);

TEST(ActivityDbTest, InitialisationCreatesVersionOneSchemaAndSixMetaKeysOnce) {
  test::ActivityLogFixture log;
  SqliteConnection sql = log.Sql();
  EXPECT_EQ(sql.QueryInt64("PRAGMA user_version;"), 1);
  EXPECT_EQ(sql.QueryText("PRAGMA journal_mode;"), "wal");
  EXPECT_EQ(sql.QueryInt64("SELECT COUNT(*) FROM sqlite_master WHERE name = "
                           "'ix_activity_entries_started_id';"),
            1);
  EXPECT_EQ(sql.QueryInt64("SELECT COUNT(*) FROM activity_meta;"), 6);
  EXPECT_EQ(log.Meta("head_id"), "");
  EXPECT_EQ(log.Meta("head_hash"), kZero);
  EXPECT_EQ(log.Meta("retained_from_id"), "");
  EXPECT_EQ(log.Meta("retained_from_prev_hash"), kZero);
  EXPECT_EQ(log.Meta("pruned_until_utc_ticks"), "0");
  const std::string epoch = log.Meta("activity_epoch");
  EXPECT_EQ(epoch.size(), 36u);

  // A second initialisation must leave the existing log alone. A changed epoch would mean that its
  // meta values had been written again.
  log.Db(ActivityDbOpenMode::CreateReadWrite).EnsureInitialized();
  EXPECT_EQ(log.Meta("activity_epoch"), epoch);
}

TEST(ActivityDbTest, ExistingModesRefuseMissingAndForeignDatabases) {
  test::TempDir dir;
  // The folder exists, so the database file is the only thing missing in the checks below.
  std::filesystem::create_directories(dir / ".kovra" / "activity");
  for (auto mode : {ActivityDbOpenMode::ExistingReadOnly, ActivityDbOpenMode::ExistingReadWrite}) {
    EXPECT_THROW(ActivityDb(dir.Str(), mode), FileNotFoundError);
  }
  EXPECT_THROW(ActivityDb("  ", ActivityDbOpenMode::CreateReadWrite), ArgumentError);

  // An empty file has no schema yet: refused until initialised, then accepted.
  const std::string path = KovraPaths::GetActivityDbPath(dir.Str());
  test::WriteFile(path, "");
  // An empty file gives a different error from a missing one: it is there, but its data is not a
  // usable log.
  EXPECT_THROW(ActivityDb(dir.Str(), ActivityDbOpenMode::ExistingReadOnly), InvalidDataError);
  ActivityDb(dir.Str(), ActivityDbOpenMode::CreateReadWrite).EnsureInitialized();
  EXPECT_NO_THROW(ActivityDb(dir.Str(), ActivityDbOpenMode::ExistingReadOnly));
}

TEST(ActivityDbTest, DatabaseOfUnknownVersionIsRefusedAndLeftUntouched) {
  test::ActivityLogFixture log;
  log.Append(test::RecentTicks());
  // The raw connection changes the version without the database class noticing, which imitates a
  // log written with another schema.
  log.Sql().Execute("PRAGMA user_version=7;");

  for (auto mode : {ActivityDbOpenMode::ExistingReadOnly, ActivityDbOpenMode::ExistingReadWrite}) {
    try {
      ActivityDb(log.Root(), mode);
      FAIL() << "a version-7 log was opened";
    } catch (const InvalidDataError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Activity DB schema version is not supported: " + log.DbPath());
    }
  }
  // Initialisation, which runs before every recorded run, must not re-create it either.
  EXPECT_THROW(log.Db(ActivityDbOpenMode::CreateReadWrite).EnsureInitialized(), InvalidDataError);
  SqliteConnection sql = log.Sql();
  EXPECT_EQ(sql.QueryInt64("PRAGMA user_version;"), 7);
  // The surviving row proves that the refused initialisation neither dropped nor replaced the
  // tables.
  EXPECT_EQ(sql.QueryInt64("SELECT COUNT(*) FROM activity_entries;"), 1);
}

TEST(ActivityDbTest, AppendChainsToTheHeadAndLeavesNothingWhenTheEntryFails) {
  test::ActivityLogFixture log;
  const ActivityEntry first = log.Append(test::RecentTicks());
  EXPECT_EQ(first.PrevHash, kZero);
  EXPECT_EQ(log.Meta("head_id"), first.Id);
  EXPECT_EQ(log.Meta("head_hash"), first.EntryHash);
  const ActivityEntry second = log.Append(test::RecentTicks() + 1);
  EXPECT_EQ(second.PrevHash, first.EntryHash);

  // The callback builds the entry during the append. When it throws, the caller gets the same
  // exception, and neither a row nor a new head may remain.
  EXPECT_THROW(log.Db().AppendEntry(
                   [](const std::string&) -> ActivityEntry { throw std::runtime_error("no"); },
                   {}, nullptr),
               std::runtime_error);
  EXPECT_EQ(log.Db().ListEntriesOldestFirst().size(), 2u);
  EXPECT_EQ(log.Meta("head_hash"), second.EntryHash);

  // A blank head hash is read as no head, so the next entry starts from the zero hash instead of
  // linking to spaces.
  log.Sql().Execute("UPDATE activity_meta SET value = '  ' WHERE key = 'head_hash';");
  EXPECT_EQ(log.Append(test::RecentTicks() + 2).PrevHash, kZero);
}

TEST(ActivityDbTest, ListsNewestFirstWithinInclusiveSinceAndExclusiveUntil) {
  test::ActivityLogFixture log;
  const std::int64_t t = test::RecentTicks();
  // Two entries share a start time and have fixed ids that differ in the last digit, which makes
  // the tie-break predictable.
  log.Append(t, "a", nullptr, "01000000-0000-7000-8000-00000000000a");
  log.Append(t, "b", nullptr, "01000000-0000-7000-8000-00000000000b");
  log.Append(t + 100, "c");
  ActivityDb db = log.Db(ActivityDbOpenMode::ExistingReadOnly);

  const auto all = db.ListEntries(0, 10, std::nullopt, std::nullopt);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].CommandLine, "c");
  EXPECT_EQ(all[1].CommandLine, "b") << "equal starts: the greater id first";
  EXPECT_EQ(all[2].CommandLine, "a");
  EXPECT_EQ(db.ListEntries(1, 1, std::nullopt, std::nullopt)[0].CommandLine, "b");
  // Since t includes both entries that start at t, giving 3. Until t + 100 leaves out "c", giving
  // 2, and a range from t to t is empty.
  EXPECT_EQ(db.ListEntries(0, 10, t, std::nullopt).size(), 3u);
  EXPECT_EQ(db.ListEntries(0, 10, std::nullopt, t + 100).size(), 2u);
  EXPECT_TRUE(db.ListEntries(0, 10, t, t).empty());
  EXPECT_EQ(db.GetEntryByIndex(0)->CommandLine, "c");
  // An index past the end yields no entry, while a negative one is an error by the caller and
  // throws.
  EXPECT_FALSE(db.GetEntryByIndex(3));
  EXPECT_THROW(db.ListEntries(-1, 1, std::nullopt, std::nullopt), ArgumentOutOfRangeError);
  EXPECT_THROW(db.GetEntryByIndex(-1), ArgumentOutOfRangeError);

  // A limit below 1 never touches the database.
  std::filesystem::remove(log.DbPath());
  EXPECT_TRUE(db.ListEntries(0, 0, std::nullopt, std::nullopt).empty());
}

// The first two ids differ only at the twelfth digit, 5c3e against 5c3f, so a prefix ending in 5c3
// finds both and one digit more would tell them apart.
TEST(ActivityDbTest, FindsByFullIdOrCompactPrefixIgnoringCaseAndHyphens) {
  test::ActivityLogFixture log;
  const std::int64_t t = test::RecentTicks();
  log.Append(t, "one", nullptr, "0192a4f0-5c3e-7abc-9def-0123456789ab");
  log.Append(t + 1, "two", nullptr, "0192a4f0-5c3f-7abc-9def-0123456789ab");
  log.Append(t + 2, "three", nullptr, "01a5b6c7-1111-7abc-9def-0123456789ab");
  ActivityDb db = log.Db(ActivityDbOpenMode::ExistingReadOnly);

  EXPECT_EQ(db.FindEntriesByIdOrPrefix("  0192A4F0-5C3  ", 10).size(), 2u);
  const auto exact = db.FindEntriesByIdOrPrefix("0192A4F0-5C3E-7ABC-9DEF-0123456789AB", 10);
  ASSERT_EQ(exact.size(), 1u);
  EXPECT_EQ(exact[0].CommandLine, "one");
  // This prefix runs across the first hyphen of the stored id, so it matches only when hyphens are
  // left out of the comparison.
  EXPECT_EQ(db.FindEntriesByIdOrPrefix("01a5b6c71", 10).size(), 1u);
  // All three ids start with 01, so the 2 results come from the limit. Two are enough to tell a
  // unique match from an ambiguous one.
  EXPECT_EQ(db.FindEntriesByIdOrPrefix("01", 0).size(), 2u) << "a limit below 1 means 2";
  // As a prefix, empty text would match every id, so it is treated as matching none.
  EXPECT_TRUE(db.FindEntriesByIdOrPrefix("", 10).empty());
  // LIKE wildcards in the selector are text, not patterns.
  EXPECT_TRUE(db.FindEntriesByIdOrPrefix("%", 10).empty());
  // As a wildcard, the underscore would stand for the 5 in 0192a4f05c3 and find two entries.
  EXPECT_TRUE(db.FindEntriesByIdOrPrefix("0192a4f0_c3", 10).empty());
}

TEST(ActivityDbTest, StatusReportsTheHeadAndTheFileSizes) {
  test::ActivityLogFixture log;
  const ActivityEntry last = log.Append(test::RecentTicks());
  auto settings = std::make_shared<const ActivitySettings>();
  const ActivityStatus status = log.Db(ActivityDbOpenMode::ExistingReadOnly).GetStatus(settings);
  EXPECT_EQ(status.Entries, 1);
  EXPECT_EQ(status.HeadId, last.Id);
  EXPECT_EQ(status.HeadHash, last.EntryHash);
  EXPECT_EQ(status.RetainedFromPrevHash, kZero);
  EXPECT_FALSE(status.HasPrunedPrefix());
  EXPECT_EQ(status.DatabasePath, log.DbPath());
  EXPECT_EQ(status.SettingsPath, KovraPaths::GetActivitySettingsPath(log.Root()));
  // Compares the shared pointers, so the status must carry the very settings object it was given,
  // not an equal copy.
  EXPECT_EQ(status.Settings, settings);
  // The reported size is at least that of the main file; in WAL mode SQLite can keep further data
  // in files beside it.
  EXPECT_GE(status.DatabaseBytes, static_cast<std::int64_t>(std::filesystem::file_size(log.DbPath())));
  EXPECT_THROW(log.Db().GetStatus(nullptr), ArgumentNullError);
}

}  // namespace
}  // namespace kovra

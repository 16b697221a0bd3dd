/*
 * Checks how entries leave the activity log: by age, by count, by database size, during an append
 * and by a full clear. Each test fills a log of its own through the fixture, prunes or clears it,
 * then compares the returned result with the meta values or the rows that are left. Entries form a
 * hash chain, so a prune may cut only its oldest end and must record where the kept part begins.
 * Several tests therefore finish with a verification of the whole log, which fails if that anchor
 * and the rows disagree.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "activity/ActivityLogFixture.h"
#include "core/activity/ActivityDb.h"
#include "core/activity/ActivityService.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

const std::string kZero(kActivityZeroHash);
// One day in ticks of 100 nanoseconds: 86,400 seconds times 10,000,000.
constexpr std::int64_t kDay = 864'000'000'000;

// The default size limit is 128 MiB, far more than these tests write, so size plays no part unless
// a test passes its own limit.
ActivitySettings Limits(int retentionDays, int maxEntries, std::int64_t maxBytes = 134217728) {
  ActivitySettings settings;
  settings.RetentionDays = retentionDays;
  settings.MaxEntries = maxEntries;
  settings.MaxDatabaseBytes = maxBytes;
  return settings;
}

// Counts only pages in use. Deleted rows leave their pages on SQLite's free list, where they still
// add to the file size but hold no data.
std::int64_t LogicalBytes(test::ActivityLogFixture& log) {
  SqliteConnection sql = log.Sql();
  return (*sql.QueryInt64("PRAGMA page_count;") - *sql.QueryInt64("PRAGMA freelist_count;")) *
         *sql.QueryInt64("PRAGMA page_size;");
}

// With five entries and a limit of one, entries 0 to 3 go and entry 4 stays.
TEST(ActivityDbPruneTest, CountLimitKeepsTheNewestAndRecordsTheRetainedAnchor) {
  test::ActivityLogFixture log;
  const auto entries = log.Fill(5, test::RecentTicks());
  const ActivityPruneResult result = log.Db().Prune(Limits(180, 1));

  EXPECT_EQ(result.DeletedEntries, 4);
  EXPECT_EQ(result.EntriesRemaining, 1);
  EXPECT_TRUE(result.PrunedPrefix);
  EXPECT_EQ(result.RetainedFromId, entries[4].Id);
  // The hash of the last deleted entry is what the first kept entry names as its predecessor.
  // Storing it lets verification start in the middle of the chain.
  EXPECT_EQ(result.RetainedFromPrevHash, entries[3].EntryHash);
  EXPECT_EQ(result.PrunedUntilUtcTicks, entries[3].StartedUtcTicks);
  EXPECT_EQ(log.Meta("retained_from_id"), entries[4].Id);
  EXPECT_EQ(log.Meta("retained_from_prev_hash"), entries[3].EntryHash);
  EXPECT_EQ(log.Meta("pruned_until_utc_ticks"), std::to_string(entries[3].StartedUtcTicks));
  EXPECT_TRUE(ActivityService::Verify(log.Root()).IsOk);

  // Nothing more to delete: the earlier prune's values are reported and kept.
  const ActivityPruneResult again = log.Db().Prune(Limits(180, 1));
  EXPECT_EQ(again.DeletedEntries, 0);
  EXPECT_TRUE(again.PrunedPrefix);
  EXPECT_EQ(again.RetainedFromId, entries[4].Id);
  EXPECT_EQ(again.PrunedUntilUtcTicks, entries[3].StartedUtcTicks);
}

// The age step removes the 3 old entries, then the count step cuts the 4 recent ones to 2, so the
// last entry deleted is recent[1].
TEST(ActivityDbPruneTest, AgeAndCountStepsAddUpAndTheNewestEntrySurvivesAnyAge) {
  test::ActivityLogFixture log;
  const std::int64_t old = UtcTicks::Now() - 400 * kDay;
  log.Fill(3, old);
  const auto recent = log.Fill(4, test::RecentTicks());
  const ActivityPruneResult result = log.Db().Prune(Limits(180, 2));
  EXPECT_EQ(result.DeletedEntries, 3 + 2);
  EXPECT_EQ(result.EntriesRemaining, 2);
  EXPECT_EQ(result.PrunedUntilUtcTicks, recent[1].StartedUtcTicks);

  // A lone entry of 400 days is far past the 180-day limit but stays, so the log keeps its head.
  test::ActivityLogFixture single;
  single.Fill(1, old);
  const ActivityPruneResult kept = single.Db().Prune(Limits(180, 100));
  EXPECT_EQ(kept.DeletedEntries, 0);
  EXPECT_EQ(kept.EntriesRemaining, 1);

  test::ActivityLogFixture ageOff;
  ageOff.Fill(3, old);
  EXPECT_EQ(ageOff.Db().Prune(Limits(0, 100)).DeletedEntries, 0) << "retention 0 is off";
  EXPECT_EQ(ageOff.Db().Prune(Limits(0, 1)).DeletedEntries, 2) << "the count still applies";
}

// The number of entries to keep is the entry count times limit / bytes in use, rounded down. With
// 3,000,000 bytes in use, 600 entries would be cut to floor(209.7) = 209.
TEST(ActivityDbPruneTest, SizeLimitCutsProportionallyToTheLogicalSize) {
  test::ActivityLogFixture log;
  const std::string wide(4000, 'x');
  log.Fill(600, test::RecentTicks() - 1000 * UtcTicks::kTicksPerSecond, wide);
  const std::int64_t limit = 1048576;
  const std::int64_t bytes = LogicalBytes(log);
  ASSERT_GT(bytes, limit);
  const auto keep = static_cast<std::int64_t>(std::floor(600.0 * limit / bytes));

  const ActivityPruneResult result = log.Db().Prune(Limits(180, 100000, limit));
  EXPECT_EQ(result.EntriesRemaining, keep);
  EXPECT_EQ(result.DeletedEntries, 600 - keep);
  // The cut assumes entries of equal size and ignores pages that do not shrink with the rows, so
  // the result may end slightly above the limit; 64 KiB is allowed for that.
  EXPECT_LE(LogicalBytes(log), limit + 64 * 1024);
  EXPECT_LT(result.DatabaseBytesAfter, result.DatabaseBytesBefore / 2)
      << "the space of the deleted rows is given back before the size is reported";

  // The files keep their size after rows are deleted; only the pages in use count.
  log.Sql().Execute(
      "DELETE FROM activity_entries WHERE id NOT IN (SELECT id FROM activity_entries "
      "ORDER BY started_utc_ticks DESC LIMIT 20);");
  // This guard gives the next check its meaning: the files are still over the limit, so a prune
  // that measured them instead of the used pages would delete rows.
  ASSERT_GT(log.Db().GetDatabaseBytes(), limit);
  EXPECT_EQ(log.Db().Prune(Limits(180, 100000, limit)).DeletedEntries, 0);
}

// Two entries of 700 KiB take at least 1,433,600 bytes, and 2 * 1,048,576 / 1,433,600 rounds down
// to 1 kept. The single entry of 1,200 KiB would round down to 0, yet one entry is kept.
TEST(ActivityDbPruneTest, SizeLimitDeletesOneOfTwoAndNeverTheLast) {
  test::ActivityLogFixture log;
  const std::string huge(700 * 1024, 'y');
  log.Fill(2, test::RecentTicks(), huge);
  EXPECT_EQ(log.Db().Prune(Limits(180, 100000, 1048576)).DeletedEntries, 1);
  test::ActivityLogFixture one;
  one.Fill(1, test::RecentTicks(), std::string(1200 * 1024, 'z'));
  EXPECT_EQ(one.Db().Prune(Limits(180, 100000, 1048576)).DeletedEntries, 0);
}

TEST(ActivityDbPruneTest, AppendPrunesInsideItsTransactionWhenAsked) {
  test::ActivityLogFixture log;
  // These start 100 seconds earlier, so the two entries appended below are the newest.
  log.Fill(5, test::RecentTicks() - 100 * UtcTicks::kTicksPerSecond);
  ActivitySettings settings = Limits(180, 3);
  settings.PruneOnAppend = false;
  log.Append(test::RecentTicks(), "version", &settings);
  // With pruning on append switched off, the limit of 3 is ignored and the log grows to 6.
  EXPECT_EQ(log.Db().ListEntriesOldestFirst().size(), 6u);
  settings.PruneOnAppend = true;
  // The seventh entry triggers the prune, which counts it too: 4 go, and the new entry is among
  // the 3 kept.
  const ActivityEntry newest = log.Append(test::RecentTicks() + 1, "version", &settings);
  const auto kept = log.Db().ListEntriesOldestFirst();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept.back(), newest);
  EXPECT_EQ(log.Meta("retained_from_id"), kept.front().Id);
  EXPECT_TRUE(ActivityService::Verify(log.Root()).IsOk);
}

TEST(ActivityDbPruneTest, ClearStartsANewEpochThatChainsFromTheZeroHash) {
  test::ActivityLogFixture log;
  const std::string epoch = log.Meta("activity_epoch");
  // Clearing an empty log deletes nothing but still changes the epoch.
  const ActivityClearResult empty = log.Db().Clear();
  EXPECT_EQ(empty.DeletedEntries, 0);
  EXPECT_NE(empty.ActivityEpoch, epoch);

  log.Fill(4, test::RecentTicks() - 100 * UtcTicks::kTicksPerSecond, std::string(100000, 'w'));
  // This prune sets the retained anchor and the pruned-until time, so the checks after the clear
  // prove that they are reset and not merely untouched.
  log.Db().Prune(Limits(180, 2));
  const std::int64_t bytesBefore = log.Db().GetDatabaseBytes();
  const ActivityClearResult cleared = log.Db().Clear();
  EXPECT_EQ(cleared.DeletedEntries, 2);
  EXPECT_EQ(log.Meta("activity_epoch"), cleared.ActivityEpoch);
  EXPECT_EQ(log.Meta("head_id"), "");
  EXPECT_EQ(log.Meta("head_hash"), kZero);
  EXPECT_EQ(log.Meta("retained_from_id"), "");
  EXPECT_EQ(log.Meta("retained_from_prev_hash"), kZero);
  EXPECT_EQ(log.Meta("pruned_until_utc_ticks"), "0");
  EXPECT_LT(cleared.DatabaseBytesAfter, bytesBefore / 2) << "vacuumed and checkpointed";

  EXPECT_EQ(log.Append(test::RecentTicks()).PrevHash, kZero);
  const ActivityVerifyResult verified = ActivityService::Verify(log.Root());
  EXPECT_TRUE(verified.IsOk);
  // The cleared entries do not count as a pruned prefix, because the new chain begins at the zero
  // hash.
  EXPECT_FALSE(verified.PrunedPrefix);
}

}  // namespace
}  // namespace kovra

namespace kovra {
namespace KOVRA_UNITY_ID {

// Runs of different processes are appended when they end, so a run that started earlier can be
// appended after one that started later.
TEST(ActivityDbPruneTest, ChainFollowsTheAppendOrderWhenRunsEndOutOfStartOrder) {
  test::ActivityLogFixture log;
  const std::int64_t now = UtcTicks::Now();
  // In append order the starts are 400 days, 10 seconds, 300 days and 20 seconds ago, so sorting
  // by start time would give a different order from the chain.
  log.Append(now - 400 * kDay, "old");
  log.Append(now - 10 * UtcTicks::kTicksPerSecond, "late starter appended first");
  log.Append(now - 300 * kDay, "long run started long ago");
  const ActivityEntry last = log.Append(now - 20 * UtcTicks::kTicksPerSecond, "last appended");
  EXPECT_TRUE(ActivityService::Verify(log.Root()).IsOk);

  // Age pruning cuts only before the first young entry: the old run appended after it stays.
  const ActivityPruneResult byAge = log.Db().Prune(Limits(180, 100));
  // The third entry is also older than 180 days, but deleting it would break the link between its
  // neighbours.
  EXPECT_EQ(byAge.DeletedEntries, 1);
  ActivityVerifyResult verified = ActivityService::Verify(log.Root());
  EXPECT_TRUE(verified.IsOk) << (verified.Issues.empty() ? "" : verified.Issues.front());

  // Retention 0 leaves only the count limit. Of the three remaining entries the last appended
  // survives, although the second one started 10 seconds later than it.
  const ActivityPruneResult byCount = log.Db().Prune(Limits(0, 1));
  EXPECT_EQ(byCount.DeletedEntries, 2);
  EXPECT_EQ(byCount.RetainedFromId, last.Id);
  verified = ActivityService::Verify(log.Root());
  EXPECT_TRUE(verified.IsOk) << (verified.Issues.empty() ? "" : verified.Issues.front());
}

}  // namespace
}  // namespace kovra

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "activity/ActivityLogFixture.h"
#include "core/activity/ActivityService.h"
#include "core/common/KovraErrors.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using Args = std::vector<std::string>;
const std::string kZero(kActivityZeroHash);

TEST(ActivityServiceTest, CommandLineHidesMessagesAndNoteTextsInEveryAcceptedForm) {
  const struct {
    Args args;
    const char* recorded;
  } cases[] = {
      {{"save", "-m", "secret"}, "save -m <message>"},
      {{"save", "--MESSAGE", "x"}, "save --MESSAGE <message>"},
      {{"save", "-M", "x"}, "save -M <message>"},  // save matches its options ignoring case
      {{"SAVE", "--full", "--message", "secret words", "--space", "dev"},
       "SAVE --full --message <message> --space dev"},
      {{"save", "--message=secret"}, "save --message=<message>"},
      {{"save", "-msecret"}, "save -m<message>"},
      {{"save", "-m"}, "save -m"},
      {{"save", "-m", "one", "-m", "two"}, "save -m <message> -m <message>"},
      {{"fuse", "@0", "@1", "-m", "secret"}, "fuse @0 @1 -m <message>"},
      {{"autosave", "-m", "Auto save", "--space", "dev"}, "autosave -m <message> --space dev"},
      {{"AutoSave", "--Message", "x"}, "AutoSave --Message <message>"},
      {{"note", "main", "@0", "append", "first", "second"}, "note main @0 append <text>"},
      {{"note", "@0", "OVERWRITE", "secret"}, "note @0 OVERWRITE <text>"},
      {{"note", "@0", "append"}, "note @0 append"},
      {{"note", "list"}, "note list"},
      {{"diff", "a b"}, "diff \"a b\""},
      {{"diff", "say \"hi\""}, "diff \"say \\\"hi\\\"\""},
      {{"diff", ""}, "diff \"\""},
      {{"diff", "line\nbreak\ttab"}, "diff \"line break tab\""},
      {{"history", "-m", "kept"}, "history -m kept"},
      {{}, "help"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ActivityService::BuildCommandLine(c.args, 256), c.recorded);
  }
  EXPECT_EQ(ActivityService::BuildCommandLine({"diff", "abcdef ghij"}, 8), "diff \"ab");
  EXPECT_EQ(ActivityService::BuildCommandLine({"version"}, 0), "");
}

TEST(ActivityServiceTest, ErrorMessagesBecomeOneCleanLineOrNothing) {
  EXPECT_EQ(ActivityService::SanitizeErrorMessage(" \t\n ", 512), "");
  EXPECT_EQ(ActivityService::SanitizeErrorMessage(std::nullopt, 512), "");
  EXPECT_EQ(ActivityService::SanitizeErrorMessage("bad", 0), "");
  EXPECT_EQ(ActivityService::SanitizeErrorMessage("  two\r\n\x01lines  ", 512), "two lines");
  // Non-breaking space is white space; cutting never splits a character.
  EXPECT_EQ(ActivityService::SanitizeErrorMessage("a\xC2\xA0" "b", 512), "a b");
  EXPECT_EQ(ActivityService::SanitizeErrorMessage("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
}

TEST(ActivityServiceTest, RecordsNothingAndCreatesNothingWhileDisabled) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / ".kovra");
  ActivityService::TryAppendBestEffort(dir.Str(), {"version"}, UtcTicks::Now(), UtcTicks::Now(), 0,
                                       "success", std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(dir / ".kovra" / "activity"));

  test::TempDir bare;  // no .kovra at all
  test::WriteFile(bare / ".kovra-not", "");
  ActivityService::TryAppendBestEffort(bare.Str(), {"version"}, 1, 1, 0, "success", std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(bare / ".kovra"));
  EXPECT_THROW(ActivityService::GetStatus(" "), ArgumentError);
}

TEST(ActivityServiceTest, RecordsARunWithItsFieldsChainedAndNormalised) {
  test::ActivityLogFixture log;
  test::WriteFile(KovraPaths::GetActivitySettingsPath(log.Root()), R"({"enabled": true})");
  const std::int64_t started = test::RecentTicks();
  ActivityService::TryAppendBestEffort(log.Root(), {"save", "-m", "secret"}, started,
                                       started + 25'000'000, 1, "failed", "Error:\nboom");
  ActivityService::TryAppendBestEffort(log.Root(), {"version"}, started + 1, started - 5, 0,
                                       "weird", "   ");

  const auto entries = ActivityService::ListEntries(log.Root(), 0, 10, std::nullopt, std::nullopt);
  ASSERT_EQ(entries.size(), 2u);
  const ActivityEntry& saved = entries[1];
  EXPECT_EQ(saved.CommandLine, "save -m <message>");
  EXPECT_EQ(saved.DurationMs, 2500);
  EXPECT_EQ(saved.ExitCode, 1);
  EXPECT_EQ(saved.ErrorMessage, "Error: boom");
  EXPECT_EQ(saved.PrevHash, kZero);
  EXPECT_EQ(saved.Id.size(), 36u);
  EXPECT_EQ(saved.Id.substr(0, 8),
            KovraUuid::NewV7(UtcTicks::ToUnixMilliseconds(started)).substr(0, 8));
  const ActivityEntry& version = entries[0];
  EXPECT_EQ(version.Result, "failed") << "unknown result words are recorded as failed";
  EXPECT_EQ(version.EndedUtcTicks, version.StartedUtcTicks);
  EXPECT_EQ(version.DurationMs, 0);
  EXPECT_FALSE(version.ErrorMessage);
  EXPECT_EQ(version.PrevHash, saved.EntryHash);
  EXPECT_EQ(version.EntryHash, ActivityService::ComputeEntryHash(version));

  EXPECT_EQ(ActivityService::GetEntryByIndex(log.Root(), 0)->Id, version.Id);
  EXPECT_THROW(ActivityService::GetEntryByIndex(log.Root(), -1), ArgumentOutOfRangeError);
  EXPECT_EQ(ActivityService::FindEntriesByIdOrPrefix(log.Root(), saved.ShortId(32)).size(), 1u);
  EXPECT_TRUE(ActivityService::Verify(log.Root()).IsOk);
}

TEST(ActivityServiceTest, VerifyReportsEachKindOfTampering) {
  test::ActivityLogFixture fresh;
  const ActivityVerifyResult empty = ActivityService::Verify(fresh.Root());
  EXPECT_TRUE(empty.IsOk);
  EXPECT_EQ(empty.VerifiedEntries, 0);

  test::ActivityLogFixture log;
  const auto e = log.Fill(3, test::RecentTicks());
  const auto shortId = [](const ActivityEntry& entry) { return entry.ShortId(12); };

  log.Sql().Prepare("UPDATE activity_entries SET command_line = 'versioN' WHERE id = ?1;")
      .Bind(1, e[1].Id).Run();
  ActivityVerifyResult r = ActivityService::Verify(log.Root());
  ASSERT_EQ(r.Issues.size(), 1u);
  EXPECT_EQ(r.Issues[0], "entry_hash mismatch at " + shortId(e[1]) + ": expected=" +
                             ActivityService::ComputeEntryHash([&] {
                               ActivityEntry t = e[1];
                               t.CommandLine = "versioN";
                               return t;
                             }()) +
                             ", actual=" + e[1].EntryHash + ".");
  EXPECT_FALSE(r.IsOk);
  EXPECT_EQ(r.VerifiedEntries, 3);

  test::ActivityLogFixture chain;
  const auto c = chain.Fill(3, test::RecentTicks());
  const std::string forged(64, 'a');
  chain.Sql().Prepare("UPDATE activity_entries SET entry_hash = ?2 WHERE id = ?1;")
      .Bind(1, c[0].Id).Bind(2, forged).Run();
  chain.Sql().Prepare("UPDATE activity_entries SET entry_hash = ?2 WHERE id = ?1;")
      .Bind(1, c[2].Id).Bind(2, forged).Run();
  r = ActivityService::Verify(chain.Root());
  const std::vector<std::string> expected = {
      "entry_hash mismatch at " + shortId(c[0]) + ": expected=" + c[0].EntryHash +
          ", actual=" + forged + ".",
      "prev_hash mismatch at " + shortId(c[1]) + ": expected=" + forged + ", actual=" +
          c[0].EntryHash + ".",
      "entry_hash mismatch at " + shortId(c[2]) + ": expected=" + c[2].EntryHash +
          ", actual=" + forged + ".",
      "activity_meta.head_hash does not match the newest entry hash: meta=" + c[2].EntryHash +
          ", newest=" + forged + ".",
  };
  EXPECT_EQ(r.Issues, expected);

  test::ActivityLogFixture shape;
  const auto s = shape.Fill(1, test::RecentTicks());
  shape.Sql().Prepare("UPDATE activity_entries SET result = 'ok', prev_hash = 'X' WHERE id = ?1;")
      .Bind(1, s[0].Id).Run();
  r = ActivityService::Verify(shape.Root());
  ASSERT_GE(r.Issues.size(), 3u);
  EXPECT_EQ(r.Issues[0], "oldest entry " + shortId(s[0]) + " does not start from the empty hash.");
  EXPECT_EQ(r.Issues[1], "entry " + shortId(s[0]) + " has an invalid result: ok.");
  EXPECT_EQ(r.Issues[2], "entry " + shortId(s[0]) + " has an invalid prev_hash.");
}

TEST(ActivityServiceTest, ConcurrentAppendsKeepOneUnbrokenChain) {
  test::ActivityLogFixture log;
  test::WriteFile(KovraPaths::GetActivitySettingsPath(log.Root()), R"({"enabled": true})");
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 10; ++i) {
        ActivityService::TryAppendBestEffort(log.Root(), {"version", std::to_string(w)},
                                             UtcTicks::Now(), UtcTicks::Now(), 0, "success",
                                             std::nullopt);
      }
    });
  }
  for (auto& writer : writers) writer.join();
  const ActivityVerifyResult r = ActivityService::Verify(log.Root());
  EXPECT_EQ(r.VerifiedEntries, 40);
  EXPECT_TRUE(r.IsOk) << (r.Issues.empty() ? "" : r.Issues.front());
}

TEST(ActivityServiceTest, ALogWithASizeLimitKeepsItsRecentEntries) {
  test::ActivityLogFixture log;
  test::WriteFile(KovraPaths::GetActivitySettingsPath(log.Root()),
                  R"({"enabled": true, "maxDatabaseBytes": 1048576, "maxCommandLineChars": 4096})");
  const std::string wide(4000, 'q');
  for (int i = 0; i < 400; ++i) {
    ActivityService::TryAppendBestEffort(log.Root(), {"diff", std::to_string(i), wide},
                                         UtcTicks::Now(), UtcTicks::Now(), 0, "success",
                                         std::nullopt);
  }
  const ActivityStatus status = ActivityService::GetStatus(log.Root());
  // About 4 KiB per entry: a 1 MiB log holds some 200 of them, not one.
  EXPECT_GE(status.Entries, 100);
  EXPECT_LT(status.Entries, 400);
  const auto newest = ActivityService::GetEntryByIndex(log.Root(), 0);
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->CommandLine.substr(0, 9), "diff 399 ");
  EXPECT_TRUE(ActivityService::Verify(log.Root()).IsOk);
}

}  // namespace
}  // namespace kovra

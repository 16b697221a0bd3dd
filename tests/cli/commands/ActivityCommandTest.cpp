/*
 * Runs the program as a child process in a temporary workspace and checks the activity log it
 * keeps, both through the activity subcommands and by reading the SQLite database directly. A run
 * is recorded once it has finished, so a command never counts itself in its own output but does
 * count in the next one. The expected numbers therefore depend on how many commands ran before,
 * including failed ones, and adding a call to a test shifts its later counts and positions.
 * Entries form a hash chain, which verify recomputes.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "core/common/KovraPaths.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using test::ProcessResult;

// A final line end adds no empty item, and empty text gives an empty list, so the size equals the
// number of printed lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Checks that `text` has one line per label, in order, each starting with it.
void ExpectLabels(const std::string& text, const std::vector<std::string>& labels) {
  const auto lines = Lines(text);
  // The size check protects the indexing below. It ends only this helper, so the calling test
  // continues after a mismatch.
  ASSERT_EQ(lines.size(), labels.size()) << text;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    EXPECT_EQ(lines[i].substr(0, labels[i].size()), labels[i]) << "line " << i << ": " << lines[i];
  }
}

// A workspace whose activity log records every run.
class ActivityCommandTest : public ::testing::Test {
 protected:
  // The .kovra folder is enough to make the directory a workspace. The settings command runs while
  // recording is still off, so it leaves no entry and each test starts with an empty log. Settings
  // not named in the written JSON keep their defaults.
  void SetUp() override {
    std::filesystem::create_directories(dir_ / ".kovra");
    ASSERT_EQ(Kovra({"activity", "settings"}).exitCode, 0);
    test::WriteFile(KovraPaths::GetActivitySettingsPath(Root()), R"({"enabled": true})");
  }

  std::string Root() const { return dir_.Str(); }
  ProcessResult Kovra(const std::vector<std::string>& args,
                      const std::filesystem::path& cwd = {}) const {
    test::ProcessOptions options;
    options.workingDirectory = cwd.empty() ? dir_.Path() : cwd;
    // A fixed time zone makes local dates equal UTC dates in the child, which the date filters
    // below rely on.
    options.environment = {{"TZ", "UTC"}};
    return test::RunKovra(args, options);
  }
  // Each call opens a new connection. The busy timeout makes SQLite wait for a lock held by
  // another connection instead of failing at once.
  SqliteConnection Sql() const {
    SqliteConnection connection(KovraPaths::GetActivityDbPath(Root()),
                                SqliteConnection::Mode::ReadWrite);
    connection.SetBusyTimeout(5000);
    return connection;
  }
  std::vector<std::string> RecordedCommandLines() const {
    // The connection needs a name of its own here, because it must outlive the statement prepared
    // on it.
    SqliteConnection sql = Sql();
    // Rowid order is the order in which the entries were added.
    auto rows = sql.Prepare("SELECT command_line FROM activity_entries ORDER BY rowid;");
    std::vector<std::string> lines;
    while (rows.Step()) lines.push_back(rows.GetText(0));
    return lines;
  }
  std::int64_t Count() const {
    return *Sql().QueryInt64("SELECT COUNT(*) FROM activity_entries;");
  }

  test::TempDir dir_;
};

// One log is used from start to end, so the entry count rises by one with each command: status
// sees 0, prune sees 3, verify sees 4 and list prints 5 lines.
TEST_F(ActivityCommandTest, EverySubcommandPrintsItsLabels) {
  ProcessResult r = Kovra({"activity"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ExpectLabels(r.out, {"Activity status", "  enabled                  : yes",
                       "  path                     : " + KovraPaths::GetActivityDbPath(Root()),
                       "  settings                 : ", "  entries                  : 0",
                       "  database bytes           : ", "  head id                  : -",
                       "  head hash                : 0000", "  pruned prefix            : no",
                       "  retained from id         : -", "  retained from prev hash  : 0000",
                       "  pruned until             : -", "  retention days           : 180",
                       "  max entries              : 100000",
                       "  max database bytes       : 134217728"});

  r = Kovra({"activity", "settings"});
  ASSERT_EQ(r.exitCode, 0);
  ExpectLabels(r.out, {"Activity settings", "  path                 : ",
                       "  enabled              : yes", "  maxCommandLineChars  : 256",
                       "  maxErrorMessageChars : 512", "  retentionDays        : 180",
                       "  maxEntries           : 100000", "  maxDatabaseBytes     : 134217728",
                       "  defaultListLimit     : 50", "  maxListLimit         : 500",
                       "  shortIdChars         : 12", "  pruneOnAppend        : yes",
                       "  failureMode          : bestEffort"});

  // At this point the log holds the status run and the settings run. Position @1 is the older of
  // the two, which is why the command line shown is plain "activity".
  r = Kovra({"activity", "show", "@1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ExpectLabels(r.out, {"Activity entry", "  selector       : ", "  id             : ",
                       "  started local  : ", "  started utc    : ", "  ended utc      : ",
                       "  duration ms    : ", "  result         : success",
                       "  exit code      : 0", "  command line   : activity",
                       "  error message  : -", "  prev hash      : 0000", "  entry hash     : "});

  r = Kovra({"activity", "prune"});
  ASSERT_EQ(r.exitCode, 0);
  ExpectLabels(r.out, {"Activity prune complete.", "Deleted entries       : 0",
                       "Entries remaining     : 3", "Database bytes before : ",
                       "Database bytes after  : ", "Pruned prefix         : no",
                       "Retained from id      : -", "Retained prev hash    : 0000",
                       "Pruned until          : -"});

  r = Kovra({"activity", "verify"});
  ASSERT_EQ(r.exitCode, 0);
  ExpectLabels(r.out, {"Activity chain OK.", "Verified range : 20", "Verified entries: 4",
                       "Pruned prefix  : no"});

  r = Kovra({"activity", "list"});
  ASSERT_EQ(r.exitCode, 0);
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].substr(0, 5), "@0   ");
  // The offset 29 skips the label column of 5, a space and a column of 23. The 46 characters from
  // there hold the padded result, exit code and the first 26 characters of the command column.
  EXPECT_EQ(lines[0].substr(29, 46), "  success  exit=0   activity verify           ");
  // The sum spells out the column widths and the spaces between them, 90 in all. It fails if a
  // column changes its width or loses its padding.
  EXPECT_EQ(lines[0].size(), 5 + 1 + 23 + 2 + 8 + 1 + 8 + 1 + 28 + 1 + 12u);
}

TEST_F(ActivityCommandTest, MessagesAndNoteTextsNeverReachTheLog) {
  // Covers the ways to pass a message: short or long, in either case, with an equals sign or
  // joined to the switch. The note runs carry their text as plain arguments instead.
  const std::vector<std::vector<std::string>> runs = {
      {"save", "-m", "secret"},         {"save", "--message", "secret"},
      {"save", "--MESSAGE", "secret"},  {"save", "-M", "secret"},
      {"save", "--message=secret"},     {"save", "-msecret"},
      {"note", "@0", "append", "secret", "more secret"},
      {"note", "main", "@0", "overwrite", "secret"},
      {"fuse", "@0", "@1", "--message", "secret"},
  };
  // The exit codes are ignored because a run has to be recorded without its text whether it
  // succeeds or not.
  for (const auto& run : runs) Kovra(run);
  const auto lines = RecordedCommandLines();
  ASSERT_EQ(lines.size(), runs.size());
  EXPECT_EQ(lines[0], "save -m <message>");
  // The switch keeps the spelling the user typed; only its value is replaced.
  EXPECT_EQ(lines[3], "save -M <message>");
  EXPECT_EQ(lines[4], "save --message=<message>");
  // One placeholder stands for everything after the action, so the second text argument leaves no
  // trace either.
  EXPECT_EQ(lines[6], "note @0 append <text>");
  SqliteConnection sql = Sql();
  // Error messages are searched as well, since a failed command could repeat its arguments there.
  // LIKE ignores the case of ASCII letters in SQLite, so other spellings would also be found.
  EXPECT_EQ(sql.QueryInt64("SELECT COUNT(*) FROM activity_entries WHERE command_line LIKE "
                           "'%secret%' OR error_message LIKE '%secret%';"),
            0);
}

TEST_F(ActivityCommandTest, VerifyNamesTheTamperedEntryAndExitsWithSix) {
  Kovra({"version"});
  Kovra({"version"});
  ASSERT_EQ(Kovra({"activity", "verify"}).exitCode, 0);

  SqliteConnection sql = Sql();
  // Offset 1 picks the second entry, which has neighbours on both sides because the first verify
  // run was recorded too.
  auto row = sql.Prepare("SELECT id, entry_hash FROM activity_entries ORDER BY rowid LIMIT 1 "
                         "OFFSET 1;");
  ASSERT_TRUE(row.Step());
  const std::string id = row.GetText(0), hash = row.GetText(1);
  std::string shortId;
  // Builds the short form that verify prints: the first 12 characters of the id, not counting
  // dashes.
  for (char c : id) if (c != '-' && shortId.size() < 12) shortId.push_back(c);
  // The tampering tool is the one a user would reach for.
  const ProcessResult tamper = test::RunProcess(
      {"/usr/bin/sqlite3", KovraPaths::GetActivityDbPath(Root()),
       "UPDATE activity_entries SET command_line = 'versioN' WHERE id = '" + id + "';"});
  ASSERT_EQ(tamper.exitCode, 0) << tamper.err;

  const ProcessResult r = Kovra({"activity", "verify"});
  EXPECT_EQ(r.exitCode, 6);
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 6u) << r.out;
  EXPECT_EQ(lines[0], "Activity chain FAILED.");
  // Only the command line was changed, not the stored hash. The next entry still links to that
  // hash, so the change shows up as one mismatch and not as a broken link too.
  EXPECT_EQ(lines[4], "Issue count    : 1");
  const std::string head = "- entry_hash mismatch at " + shortId + ": expected=";
  // The value called actual is the hash stored in the entry, while expected is the one recomputed
  // from its changed content.
  const std::string tail = ", actual=" + hash + ".";
  EXPECT_EQ(lines[5].substr(0, head.size()), head);
  EXPECT_EQ(lines[5].substr(lines[5].size() - tail.size()), tail);
  // The recomputed hash is not known to the test, so only its length of 64 characters is checked
  // between the known start and end.
  EXPECT_EQ(lines[5].size(), head.size() + 64 + tail.size());
}

TEST_F(ActivityCommandTest, ClearStartsANewEpochAndKeepsOnlyItsOwnEntry) {
  Kovra({"version"});
  const std::string epoch = *Sql().QueryText(
      "SELECT value FROM activity_meta WHERE key = 'activity_epoch';");
  // The switch is case-sensitive. Both refused attempts are recorded, which together with the
  // version run gives the 3 entries deleted below.
  EXPECT_EQ(Kovra({"activity", "clear", "--FORCE"}).exitCode, 2);
  EXPECT_EQ(Kovra({"activity", "clear"}).exitCode, 2);

  const ProcessResult r = Kovra({"activity", "clear", "--force"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ExpectLabels(r.out, {"Activity clear complete.", "Deleted entries      : 3",
                       "New activity epoch   : ", "Database bytes after : ",
                       "Note: this clear command is recorded after command completion, so one "
                       "new entry will remain."});
  // The label with its colon and space takes 23 characters, and the epoch follows it.
  const std::string newEpoch = Lines(r.out)[2].substr(23);
  EXPECT_NE(newEpoch, epoch);
  EXPECT_EQ(*Sql().QueryText("SELECT value FROM activity_meta WHERE key = 'activity_epoch';"),
            newEpoch);
  // The clear run is recorded after the old entries are gone, so it is the only one left and the
  // new chain starts with it.
  EXPECT_EQ(RecordedCommandLines(), std::vector<std::string>{"activity clear --force"});
  EXPECT_EQ(Kovra({"activity", "verify"}).exitCode, 0);
}

// Each entry links to the hash of the one before it, so two processes must not append after the
// same entry. The count reveals lost entries and verify reveals wrong links.
TEST_F(ActivityCommandTest, FourProcessesAppendingInParallelKeepAValidChain) {
  std::vector<std::thread> processes;
  for (int p = 0; p < 4; ++p) {
    // The threads only start child processes and share nothing but the workspace path, which they
    // read. The competition is between the processes at the database.
    processes.emplace_back([&] {
      for (int i = 0; i < 5; ++i) Kovra({"activity", "status"});
    });
  }
  // All threads must be joined before counting, and a thread that is still joinable would end the
  // program when destroyed.
  for (auto& process : processes) process.join();
  EXPECT_EQ(Count(), 20);
  const ProcessResult r = Kovra({"activity", "verify"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
}

TEST_F(ActivityCommandTest, ListPagesFiltersAndRejectsBadOptions) {
  for (int i = 0; i < 3; ++i) Kovra({"version"});
  // Subcommands are accepted in any case, unlike options. Skipping 2 of the 3 version runs leaves
  // one line, and a limit far above the maximum is accepted without an error.
  ProcessResult r = Kovra({"activity", "LIST", "--skip", "2", "--limit", "100000"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 5), "@0   ") << "labels count from @0 on every page";

  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  const std::string today =
      fmt::format("{:04}-{:02}-{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
  // A plain until date includes the whole day, so the runs made just now are listed: three version
  // runs and the first list.
  EXPECT_EQ(Lines(Kovra({"activity", "list", "--until", today}).out).size(), 4u);
  // The start lies at the last tick of today, later than all the runs so far, and an empty result
  // prints no line at all.
  EXPECT_EQ(Lines(Kovra({"activity", "list", "--since", today + "T23:59:59.9999999Z"}).out).size(),
            0u);
  // By now the log holds three version runs and three list runs. The offset in the start time is
  // accepted here as well.
  EXPECT_EQ(Lines(Kovra({"activity", "list", "--since", "2000-01-01T00:00:00+02:00"}).out).size(),
            6u);

  // All of these are usage errors with code 2. An option is tied to its subcommand, so --skip is
  // unknown without list, and --Skip is unknown because of its capital letter.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } failures[] = {
      {{"activity", "list", "--limit", "0"}, "Error: --limit must be an integer >= 1.\n"},
      {{"activity", "list", "--skip", "-1"}, "Error: --skip must be an integer >= 0.\n"},
      {{"activity", "list", "--skip"}, "Error: --skip requires a value.\n"},
      {{"activity", "list", "--since"}, "Error: --since requires a date value.\n"},
      {{"activity", "list", "--until", "2026-13-01"}, "Error: invalid date for --until: 2026-13-01\n"},
      {{"activity", "list", "--since", "soon"}, "Error: invalid date/time for --since: soon\n"},
      {{"activity", "list", "--Skip", "1"}, "unknown option: --Skip\n"},
      {{"activity", "--skip", "5"}, "unknown option: --skip\n"},
      {{"activity", "verify", "now"}, "unknown option: now\n"},
      {{"activity", "frobnicate"}, "unknown subcommand: frobnicate\n"},
  };
  for (const auto& f : failures) {
    r = Kovra(f.args);
    EXPECT_EQ(r.exitCode, 2) << f.err;
    EXPECT_EQ(r.err, f.err);
  }
  // The error text goes to the error stream, while the usage help goes to standard output.
  r = Kovra({"activity", "frobnicate"});
  EXPECT_EQ(r.out.substr(0, 11), "Use:\nUsage:");
}

TEST_F(ActivityCommandTest, ShowSelectsByPositionOrIdAndExplainsFailures) {
  Kovra({"version"});
  SqliteConnection sql = Sql();
  // Reads the newest entry from the database, to compare with what position @0 selects.
  const std::string newest = *sql.QueryText(
      "SELECT id FROM activity_entries ORDER BY started_utc_ticks DESC LIMIT 1;");
  ProcessResult r = Kovra({"activity", "show", "@0"});
  EXPECT_EQ(Lines(r.out).at(2), "  id             : " + newest);
  // Thirteen characters cover the first two groups of the id and the dash between them. Blanks
  // around the selector are ignored.
  r = Kovra({"activity", "show", " " + newest.substr(0, 13) + " "});
  EXPECT_EQ(r.exitCode, 0) << r.err;

  // Malformed and ambiguous selectors end with code 2, well-formed ones that match nothing with 4.
  // The text abc is refused before any lookup, while ffff is looked up and not found. The last
  // case needs several entries whose ids share their first four characters.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string errStart;
  } failures[] = {
      {{"activity", "show", "@"}, 2, "Error: invalid activity selector: @\n"},
      {{"activity", "show", "@-1"}, 2, "Error: invalid activity selector: @-1\n"},
      {{"activity", "show", "abc"}, 2, "Error: invalid activity selector: abc\n"},
      {{"activity", "show", "@99"}, 4, "Error: activity selector out of range: @99\n"},
      {{"activity", "show", "ffff"}, 4, "Error: no activity entry matches: ffff\n"},
      {{"activity", "show"}, 2, "Error: activity show requires exactly one selector.\nUse:\n"},
      {{"activity", "show", newest.substr(0, 4)}, 2, "Error: activity selector is ambiguous: "},
  };
  for (const auto& f : failures) {
    r = Kovra(f.args);
    EXPECT_EQ(r.exitCode, f.exitCode) << f.errStart;
    EXPECT_EQ(r.err.substr(0, f.errStart.size()), f.errStart);
  }
}

// The command itself accepts only the workspace folder as its working directory, but recording
// also finds the workspace from a folder below it. The refused run is therefore logged in the
// parent workspace with its exit code 4.
TEST_F(ActivityCommandTest, WorksOnlyInTheWorkspaceFolderButRecordsRunsBelowIt) {
  const auto sub = dir_ / "sub";
  std::filesystem::create_directories(sub);
  const ProcessResult r = Kovra({"activity", "status"}, sub);
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(r.err, "Error: This directory is not a Kovra workspace.\n"
                   "       Please run 'kovra init' first.\n");
  const auto lines = RecordedCommandLines();
  EXPECT_EQ(lines.back(), "activity status");
  // With descending rowids the first row, which is the one read, belongs to the newest entry.
  EXPECT_EQ(*Sql().QueryInt64("SELECT exit_code FROM activity_entries ORDER BY rowid DESC;"), 4);
}

TEST_F(ActivityCommandTest, ALogOfAnUnknownVersionIsRefusedNotReplaced) {
  Kovra({"version"});
  // The user_version number is kept in the database file for the application's own use. Here it is
  // set to one the program does not support.
  Sql().Execute("PRAGMA user_version=7;");
  const ProcessResult r = Kovra({"activity", "status"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Error: Activity DB schema version is not supported: " +
                       KovraPaths::GetActivityDbPath(Root()) + "\n");
  EXPECT_EQ(Sql().QueryInt64("PRAGMA user_version;"), 7);
  // Only the first version run is present: the refused command neither reset the log nor added an
  // entry for itself.
  EXPECT_EQ(Count(), 1);
}

// Uses no fixture because the fixture switches recording on. Without a settings file it is off: a
// run does not even create the activity folder, yet the status command still succeeds and reports
// 0 entries.
TEST(ActivityCommandDisabledTest, RecordsNothingWhileSwitchedOff) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / ".kovra");
  test::ProcessOptions options;
  options.workingDirectory = dir.Path();
  test::RunKovra({"version"}, options);
  EXPECT_FALSE(std::filesystem::exists(dir / ".kovra" / "activity"));
  const ProcessResult r = test::RunKovra({"activity"}, options);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("  entries                  : 0\n"), std::string::npos);
}

}  // namespace
}  // namespace kovra

/*
 * Runs real kovra saves, reads the manifest database through the store and the snapshot index, and
 * compares the results with what the sqlite3 side returns for the same rows. A read goes from the
 * snapshot list to a sequence number, from there to the root tree hash, and from the hash to the
 * tree payload. The fixture shares one workspace among its tests, so those only read; the test
 * that damages a database makes its own. The last tests need no repository and check how snapshot
 * ids, ticks and date patterns become display text.
 */
#include "gui/read/repository/SqliteGuiManifestStore.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/common/KovraErrors.h"
#include "core/common/UtcTicks.h"
#include "core/format/TreePayloadCodec.h"
#include "gui/read/repository/WorkspaceSnapshotIndexService.h"
#include "gui/support/KovraWorkspace.h"
#include "gui/support/SqliteLockWaitWatch.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using test::KovraWorkspace;

// Writes two upper-case digits per byte, because SQLite's hex() gives upper case and the texts are
// compared as they are.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (const std::uint8_t b : bytes) text += fmt::format("{:02X}", b);
  return text;
}

// Joins the fields with "|" to match the rows Query returns; the order must stay that of the
// SELECT list in the comparison below.
std::string Row(const GuiSnapshotLiteRow& r) {
  return fmt::format("{}|{}|{}|{}|{}|{}|{}", r.Seq, r.Space, r.SnapshotId, r.Version,
                     r.CreatedUtcTicks, r.FileCount, r.TotalBytes);
}

// Two saves in main (a file and a folder, then one more file) and one in "dev".
class ManifestReaderTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, since every step starts the kovra command. Tests rely on the
  // counts made here: two snapshots in main and one in dev.
  static void SetUpTestSuite() {
    workspace_ = new KovraWorkspace();
    workspace_->Write("a.txt", "alpha");
    workspace_->Write("sub/b.txt", "beta");
    workspace_->Run({"save", "-m", "first"});
    workspace_->Write("c.txt", "gamma");
    workspace_->Run({"save", "-m", "second"});
    workspace_->Run({"space", "create", "dev"});
    workspace_->Run({"save", "--space", "dev"});
  }
  static void TearDownTestSuite() { delete workspace_; }

  std::string Db() const { return paths_.GetManifestDbPath(workspace_->Str()); }

  static KovraWorkspace* workspace_;
  // Must stay declared before store_, which is built from it; members are initialised in the order
  // of declaration.
  KovraGuiPathService paths_;
  SqliteGuiManifestStore store_{paths_};
};

KovraWorkspace* ManifestReaderTest::workspace_ = nullptr;

TEST_F(ManifestReaderTest, ReadsWhatSqliteReadsAndChangesNoByteOfTheRepository) {
  // Taken before the first read and compared at the end, so a stray byte written by a read in
  // between would show.
  const auto before = workspace_->RepositoryBytes();
  for (const char* space : {"main", "dev"}) {
    std::vector<std::string> rows;
    // Blanks around the workspace path are trimmed, and an empty limit returns every finished
    // snapshot of the space.
    for (const auto& row : store_.ListSnapshotsLite("  " + workspace_->Str() + " ", space, {})) {
      rows.push_back(Row(row));
    }
    EXPECT_EQ(rows, workspace_->Query(Db(), fmt::format(
                                                "SELECT seq, space, snapshot_id, version, "
                                                "created_utc_ticks, file_count, total_bytes FROM "
                                                "snapshots WHERE space = '{}' AND status = 1 "
                                                "ORDER BY snapshot_id DESC;",
                                                space)));
  }
  // A blank space name means main, and the limit of 1 keeps the newest snapshot, whose Seq the
  // reads below use.
  const auto main = store_.ListSnapshotsLite(workspace_->Str(), " ", 1);
  ASSERT_EQ(main.size(), 1u);
  EXPECT_EQ(main[0].Space, "main");

  const auto overview = store_.TryGetSnapshotOverview(workspace_->Str(), main[0].Seq);
  ASSERT_TRUE(overview);
  EXPECT_EQ(overview->Lite, main[0]);
  const auto root = store_.TryGetSnapshotTreeRoot(workspace_->Str(), main[0].Seq);
  ASSERT_TRUE(root);
  // Reads the same three columns directly; the boolean becomes 1 or 0 because SQLite stores it as
  // a number.
  EXPECT_EQ(workspace_->Query(Db(), fmt::format("SELECT root_tree_hash, case_sensitive, "
                                                "new_file_content_count FROM snapshots WHERE seq = {};",
                                                main[0].Seq)),
            std::vector<std::string>{fmt::format("{}|{}|{}", root->RootTreeHash,
                                                 root->CaseSensitive ? 1 : 0,
                                                 overview->NewFileContentCount)});
  EXPECT_EQ(overview->RootTreeHash, root->RootTreeHash);

  const auto payload = store_.TryGetTreePayload(workspace_->Str(), root->RootTreeHash);
  ASSERT_TRUE(payload);
  EXPECT_EQ(workspace_->Query(Db(), "SELECT hex(payload) FROM trees WHERE tree_hash = '" +
                                        root->RootTreeHash + "';"),
            std::vector<std::string>{Hex(*payload)});
  TreePayloadCodec::TreeEntryEnumerator entries(*payload);
  ASSERT_TRUE(entries.IsValid());
  std::vector<std::string> names;
  for (TreePayloadCodec::TreeEntry entry; entries.MoveNext(entry);) names.push_back(entry.Name);
  // Asked after the loop, to tell a payload read to its end from one that broke off midway.
  EXPECT_FALSE(entries.HasFailed());
  // The payload covers a single folder level: "sub" is listed, but the b.txt inside it is not.
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "c.txt", "kovraignore.json", "sub"}));

  EXPECT_EQ(workspace_->ChangedSince(before), std::vector<std::string>{});
}

TEST_F(ManifestReaderTest, GivesNothingForBlankInputsMissingRowsAndAMissingDatabase) {
  test::TempDir empty;
  // The limit of 0 raises no error here, because a workspace without a database gives an empty
  // list first. The blank workspace with -1 behaves the same; the refusal further down needs an
  // existing database.
  EXPECT_TRUE(store_.ListSnapshotsLite(empty.Str(), "main", 0).empty());
  EXPECT_TRUE(store_.ListSnapshotsLite(" ", "main", -1).empty());
  EXPECT_FALSE(store_.TryGetSnapshotOverview(empty.Str(), 1));
  // A read must not create the repository folder it looks for.
  EXPECT_FALSE(std::filesystem::exists(empty.Path() / ".kovra"));
  EXPECT_FALSE(store_.TryGetSnapshotOverview(workspace_->Str(), 0));
  EXPECT_FALSE(store_.TryGetSnapshotTreeRoot(workspace_->Str(), 999));
  EXPECT_FALSE(store_.TryGetTreePayload(workspace_->Str(), " "));
  // A hash of the right length that no tree has gives nothing, just as the blank one does.
  EXPECT_FALSE(store_.TryGetTreePayload(workspace_->Str(), std::string(64, 'A')));
  EXPECT_TRUE(store_.ListSnapshotsLite(workspace_->Str(), "nosuch", {}).empty());
  // Written as try and catch because both the message and the parameter name are checked.
  try {
    store_.ListSnapshotsLite(workspace_->Str(), "main", 0);
    FAIL() << "a limit of 0 is refused";
  } catch (const ArgumentOutOfRangeError& error) {
    EXPECT_STREQ(error.what(), "limit must be > 0.");
    EXPECT_EQ(error.ParamName(), "limit");
  }
}

// A lock held for a moment, as while another connection (often a sibling read of the desktop
// program) rebuilds the WAL index or kovra checkpoints as it closes, is waited out: a read that
// gave up at once showed a snapshot as missing ("(tree not available)" in the Files tab).
TEST_F(ManifestReaderTest, EveryReadWaitsOutALockHeldForAMoment) {
  const std::string ws = workspace_->Str();
  // The sequence number and the hash are fetched before a lock is taken, so each read below waits
  // for its own query alone.
  const std::int64_t seq = store_.ListSnapshotsLite(ws, "main", 1).at(0).Seq;
  const std::string rootHash = store_.TryGetSnapshotTreeRoot(ws, seq).value().RootTreeHash;
  // Each check is true only when the data came back. A read that gave up on the lock and returned
  // an empty result would count as failed.
  const test::CheckedRead reads[] = {
      {"snapshot list", [&] { return store_.ListSnapshotsLite(ws, "main", {}).size() == 2; }},
      {"overview", [&] { return store_.TryGetSnapshotOverview(ws, seq).has_value(); }},
      {"tree root", [&] { return store_.TryGetSnapshotTreeRoot(ws, seq).has_value(); }},
      {"tree payload", [&] { return store_.TryGetTreePayload(ws, rootHash).has_value(); }},
  };
  test::ExpectEveryReadWaitsOutALock(Db(), reads);
}

TEST(ManifestReaderEdgeTest, SkipsPendingSnapshotsAndRootlessOnesAndSurvivesADamagedFile) {
  KovraWorkspace workspace;
  workspace.Write("a.txt", "alpha");
  workspace.Run({"save"});
  // The second save has no changed file and still makes a snapshot, which gives the two rows
  // edited below.
  workspace.Run({"save"});
  KovraGuiPathService paths;
  SqliteGuiManifestStore store(paths);
  const std::string db = paths.GetManifestDbPath(workspace.Str());
  // Newest first: rows[0] becomes the pending snapshot, and rows[1] the one with a blank root
  // hash.
  auto rows = store.ListSnapshotsLite(workspace.Str(), "main", {});
  ASSERT_EQ(rows.size(), 2u);
  // The test edits the database itself; the reader only has to see it.
  ASSERT_EQ(test::RunProcess({"/usr/bin/sqlite3", db,
                              fmt::format("UPDATE snapshots SET status = 0 WHERE seq = {}; "
                                          "UPDATE snapshots SET root_tree_hash = ' ' WHERE seq = {};",
                                          rows[0].Seq, rows[1].Seq)})
                .exitCode,
            0);
  const auto remaining = store.ListSnapshotsLite(workspace.Str(), "main", {});
  ASSERT_EQ(remaining.size(), 1u);
  EXPECT_EQ(remaining[0].Seq, rows[1].Seq);
  EXPECT_FALSE(store.TryGetSnapshotOverview(workspace.Str(), rows[0].Seq));
  // A blank root hash hides the tree root alone; the snapshot stays in the list and its overview
  // can still be read.
  EXPECT_TRUE(store.TryGetSnapshotOverview(workspace.Str(), rows[1].Seq));
  EXPECT_FALSE(store.TryGetSnapshotTreeRoot(workspace.Str(), rows[1].Seq));

  // A leftover write-ahead log could still supply pages of the old database, so both side files go
  // before the main file is overwritten. Removing a file that does not exist is no error here.
  for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(db + suffix);
  test::WriteFile(db, "this is no database");
  // A file that is no database reads as an empty one and raises no error.
  EXPECT_TRUE(store.ListSnapshotsLite(workspace.Str(), "main", 5).empty());
  EXPECT_FALSE(store.TryGetSnapshotOverview(workspace.Str(), rows[1].Seq));
}

TEST_F(ManifestReaderTest, ListsSpacesAndSnapshotsNewestFirst) {
  WorkspaceSnapshotIndexService index(paths_, store_);
  EXPECT_EQ(index.ListSpaces(workspace_->Str()), (std::vector<std::string>{"dev", "main"}));
  const auto items = index.ListSnapshots(workspace_->Str(), "");
  ASSERT_EQ(items.size(), 2u);
  // Ids begin with their UTC time stamp, so comparing them as text compares their times.
  EXPECT_GT(items[0].SnapshotId(), items[1].SnapshotId());
  // In an id such as 20250305T090703123Z the date, the "T" and the time to the second fill 15
  // characters, so the three milliseconds start at index 15.
  EXPECT_TRUE(items[0].HasListMillis());
  const auto rows = store_.ListSnapshotsLite(workspace_->Str(), "main", {});
  EXPECT_EQ(items[0].Seq(), rows[0].Seq);
  // The milliseconds of the id's time stamp, as every other window shows them.
  EXPECT_EQ(items[0].ListMillisText().toStdString(), items[0].SnapshotId().substr(15, 3));
}

TEST(SnapshotIndexTest, ListsSpaceFoldersAndTheCurrentFileInCodeUnitOrder) {
  test::TempDir workspace;
  // "CURRENT" is left out of the result although its case differs from the file "current", while
  // "current2" counts as a space. "Main" and "main" stay apart, so the test needs a file system
  // that tells case apart.
  for (const char* folder : {"main", "dev", "Main", "current2", "CURRENT"}) {
    std::filesystem::create_directories(workspace.Path() / ".kovra/snapshots" / folder);
  }
  // Names a space that has no folder. The byte-order mark, the blanks and the line feed must go
  // before "zeta" joins the list.
  test::WriteFile(workspace.Path() / ".kovra/snapshots/current", "\xEF\xBB\xBF  zeta \n");
  KovraGuiPathService paths;
  SqliteGuiManifestStore store(paths);
  WorkspaceSnapshotIndexService index(paths, store);
  // There is no database here, so the names come from the folders and the file. Upper-case letters
  // sort before lower-case ones, which puts "Main" first.
  EXPECT_EQ(index.ListSpaces(workspace.Str()),
            (std::vector<std::string>{"Main", "current2", "dev", "main", "zeta"}));
  EXPECT_TRUE(index.ListSpaces("  ").empty());
}

TEST(SnapshotListItemTest, TakesTheTimeFromTheIdElseFromTheTicksElseShowsTheId) {
  // A fixed locale keeps the date texts independent of the machine's settings.
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  // The ticks end in 456 milliseconds and the id in 123, so the result shows which of the two was
  // used.
  const std::int64_t laterTicks =
      UtcTicks::FromUnixMilliseconds(QDateTime(QDate(2025, 3, 5), QTime(9, 7, 3, 456), Qt::UTC).toMSecsSinceEpoch());
  // The id's time wins whether the ticks are missing (0) or disagree with it.
  for (const std::int64_t ticks : {std::int64_t{0}, laterTicks}) {
    const SnapshotListItem fromId(" ", "20250305T090703123Z_x", 1, ticks, "v", 1, 2, english);
    EXPECT_EQ(fromId.Space(), "main");
    EXPECT_EQ(fromId.ListMillisText(), QStringLiteral("123"));
    EXPECT_EQ(fromId.CreatedUtc(), QDateTime(QDate(2025, 3, 5), QTime(9, 7, 3, 123), Qt::UTC));
  }
  const SnapshotListItem fromTicks("main", "imported", 1, laterTicks, "v", 1, 2, english);
  EXPECT_EQ(fromTicks.ListMillisText(), QStringLiteral("456"));
  EXPECT_EQ(fromTicks.CreatedUtc(), QDateTime(QDate(2025, 3, 5), QTime(9, 7, 3, 456), Qt::UTC));
  // The first id lacks the "Z" after its time and the second has a letter among its date digits.
  // With ticks of 0 no time is left, so the id itself is shown.
  for (const char* id : {"20250305T090703123", "2025030XT090703123Z_x"}) {
    const SnapshotListItem unknown("main", id, 1, 0, "v", 1, 2, english);
    EXPECT_EQ(unknown.ListDateText(), QString::fromLatin1(id));
    EXPECT_EQ(unknown.DateText(), QString::fromLatin1(id));
    EXPECT_FALSE(unknown.HasListMillis());
  }
  EXPECT_THROW(SnapshotListItem("main", "x", 1, UtcTicks::kMaxTicks + 1, "v", 1, 2), ArgumentOutOfRangeError);
}

TEST(SnapshotListItemTest, MessagesNameASnapshotByItsDateAndShortId) {
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  const std::string id = "20250305T090703123Z_01956b3a-1c2d-7e8f-9a0b-1c2d3e4f5a6b";
  // Takes the date text from the class itself, so the cases check how a message is put together
  // and not how the locale writes a date.
  const QString date = SnapshotListItem("main", id, 1, 0, "v", 1, 2, english).DateText();
  // The short id keeps eight characters after the underscore and marks the cut with an ellipsis;
  // "0195" is shorter and gets none. A blank selector means the same as "@0". "@2" and the
  // incomplete "2025030" hold no time stamp and come back unchanged.
  const std::pair<std::string, QString> cases[] = {
      {id, date + QStringLiteral(" \u00B7 20250305T090703123Z_01956b3a\u2026")},
      {"  " + id + " ", date + QStringLiteral(" \u00B7 20250305T090703123Z_01956b3a\u2026")},
      {"20250305T090703123Z_0195", date + QStringLiteral(" \u00B7 20250305T090703123Z_0195")},
      {"", "the newest snapshot (@0)"},
      {" @0 ", "the newest snapshot (@0)"},
      {"@2", "@2"},
      {"2025030", "2025030"},
  };
  for (const auto& [selector, name] : cases) {
    EXPECT_EQ(SnapshotListItem::DescribeSelector(selector, english), name) << selector;
  }
  EXPECT_TRUE(date.endsWith(QStringLiteral(" (123)"))) << date.toStdString();
}

TEST(SnapshotListItemTest, WidensOneLetterFieldsAndKeepsLiterals) {
  struct Case {
    const char* pattern;
    const char* widened;
  };
  // Single letters are doubled, while fields already wider and "AP" stay. Quoted text is copied:
  // the 'h' is no field, and the doubled quote in 'it''s' does not end the literal. A trailing
  // backslash and a quote that is never closed are kept, the latter up to the end of the pattern.
  const Case cases[] = {
      {"M/d/yyyy", "MM/dd/yyyy"},
      {"h:mm:ss AP", "hh:mm:ss AP"},
      {"dd.MM.yyyy HH:mm:ss", "dd.MM.yyyy HH:mm:ss"},
      {"H 'h' m", "HH 'h' mm"},
      {"H 'it''s' s", "HH 'it''s' ss"},
      {"d\\", "dd\\"},
      {"d 'open", "dd 'open"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SnapshotListItem::NormalizeFixedWidthPattern(QString::fromLatin1(c.pattern)),
              QString::fromLatin1(c.widened))
        << c.pattern;
  }
}

}  // namespace
}  // namespace kovra::gui

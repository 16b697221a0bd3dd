/*
 * Checks what opening a manifest database does to the file: a new one gets its folder, schema and
 * meta rows, and an existing one is brought up to date and tidied. Most tests plant rows with
 * plain SQL, close that connection, call ManifestDb::Open and inspect the outcome through a
 * read-only connection. The cleanup goes by the status of a snapshot: 0 is pending and removed
 * with all it introduced, 1 is finished and kept, 2 is deleted and moved to the tombstones. A
 * database with an unsupported schema version must be refused before anything is written to it.
 */
#include "core/cas/manifestdb/ManifestDb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/common/KovraErrors.h"
#include "core/cas/ChunkFileLayout.h"
#include "core/common/KovraPaths.h"
#include "core/common/UtcTicks.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "ManifestDbDump.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using Mode = SqliteConnection::Mode;

// Repeats one character to the length of a digest. With 0-9 or A-F it passes as hex, which the
// tree store path handling depends on.
std::string Hash(char c) { return std::string(64, c); }

// Every column of `table` as "name TYPE notnull default pk", as PRAGMA table_info reports it.
std::vector<std::string> Columns(SqliteConnection& db, const std::string& table) {
  std::vector<std::string> columns;
  auto q = db.Prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1);");
  q.Bind(1, table);
  while (q.Step()) {
    // A column without a default shows "-", and the last number is its place in the primary key.
    // "file_count INTEGER 1 0 0" is thus not null, default 0 and no key, while "ord INTEGER 1 - 2"
    // is the second key column.
    columns.push_back(q.GetText(0) + " " + q.GetText(1) + " " + std::to_string(q.GetInt64(2)) +
                      " " + (q.IsNull(3) ? "-" : q.GetText(3)) + " " +
                      std::to_string(q.GetInt64(4)));
  }
  return columns;
}

// Named indexes as "table(col, col)".
std::map<std::string, std::string> NamedIndexes(SqliteConnection& db) {
  std::map<std::string, std::string> indexes;
  // SQLite stores no SQL text for the indexes it makes itself for PRIMARY KEY and UNIQUE, so this
  // condition leaves just those created by name.
  auto q = db.Prepare(
      "SELECT name, tbl_name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL;");
  while (q.Step()) {
    const std::string name = q.GetText(0);
    std::string text = q.GetText(1) + "(";
    // The order of columns decides which queries an index can serve, so it is part of the
    // comparison.
    auto cols = db.Prepare("SELECT name FROM pragma_index_info(?1) ORDER BY seqno;");
    cols.Bind(1, name);
    bool first = true;
    while (cols.Step()) {
      text += (first ? "" : ", ") + cols.GetText(0);
      first = false;
    }
    indexes[name] = text + ")";
  }
  return indexes;
}

std::set<std::string> Tables(SqliteConnection& db) {
  std::set<std::string> tables;
  // Leaves out SQLite's internal tables, such as the sqlite_sequence that AUTOINCREMENT brings
  // along.
  auto q = db.Prepare(
      "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%';");
  while (q.Step()) tables.insert(q.GetText(0));
  return tables;
}

std::map<std::string, std::string> Meta(SqliteConnection& db) {
  std::map<std::string, std::string> meta;
  auto q = db.Prepare("SELECT key, value FROM meta;");
  while (q.Step()) meta[q.GetText(0)] = q.GetText(1);
  return meta;
}

// The full content of meta after opening alone. The hash type rows are missing because no snapshot
// writer has run on these databases.
const std::map<std::string, std::string> kExpectedMeta = {
    {"tree.payload.magic", "KTREE"},
    {"tree.payload.version", "1"},
    {"tree.payload.sort.windows", "ordinal_ignore_case_then_ordinal"},
    {"tree.payload.sort.linux", "ordinal"},
    {"name.casefold.windows", "ordinal_ignore_case"},
    {"name.casefold.linux", "ordinal"},
    {"unicode.normalize", "none"},
    {"schema_version", "1"},
};

// Does not open a database in advance, so each test can first lay down an older, foreign or
// damaged one at the same path.
class ManifestDbTest : public ::testing::Test {
 protected:
  std::string Workspace() const { return dir_.Str(); }
  std::string DbPath() const { return KovraPaths::GetManifestDbPath(Workspace()); }
  std::string TreeRoot() const { return KovraPaths::GetTreeStoreRoot(Workspace()); }
  std::string TreeFile(const std::string& hash) const {
    return ChunkFileLayout::ForTrees(TreeRoot()).PathOf(hash);
  }
  // The content is no real compressed tree. These tests look only at whether the file exists.
  void MakeTreeFile(const std::string& hash) const { test::WriteFile(TreeFile(hash), "zst"); }

  test::TempDir dir_;
};

TEST_F(ManifestDbTest, OpeningCreatesFolderAndExactSchema) {
  // The returned object is dropped at once, which closes its connection, so everything checked
  // below comes from the file itself.
  ManifestDb::Open(DbPath());
  SqliteConnection db(DbPath(), Mode::ReadOnly);

  EXPECT_EQ(Tables(db), (std::set<std::string>{"meta", "snapshots", "snapshot_tombstones",
                                               "contents", "content_chunks", "trees"}));
  EXPECT_EQ(Columns(db, "meta"),
            (std::vector<std::string>{"key TEXT 0 - 1", "value TEXT 1 - 0"}));
  EXPECT_EQ(Columns(db, "snapshots"),
            (std::vector<std::string>{
                "seq INTEGER 0 - 1", "space TEXT 1 - 0", "snapshot_id TEXT 1 - 0",
                "version TEXT 1 - 0", "snapshot_root_rel TEXT 1 - 0", "is_windows INTEGER 1 - 0",
                "case_sensitive INTEGER 1 - 0", "created_utc_ticks INTEGER 1 - 0",
                "status INTEGER 1 - 0", "root_tree_hash TEXT 0 - 0", "file_count INTEGER 1 0 0",
                "dir_count INTEGER 1 0 0", "symlink_count INTEGER 1 0 0",
                "total_bytes INTEGER 1 0 0", "new_file_content_hash_alg TEXT 0 - 0",
                "new_file_content_hash TEXT 0 - 0", "new_file_content_count INTEGER 1 0 0",
                "new_file_content_bytes INTEGER 1 0 0"}));
  EXPECT_EQ(Columns(db, "snapshot_tombstones"),
            (std::vector<std::string>{
                "seq INTEGER 0 - 1", "space TEXT 1 - 0", "snapshot_id TEXT 1 - 0",
                "version TEXT 1 - 0", "snapshot_root_rel TEXT 1 - 0", "is_windows INTEGER 1 - 0",
                "case_sensitive INTEGER 1 - 0", "created_utc_ticks INTEGER 1 - 0",
                "deleted_utc_ticks INTEGER 1 - 0", "root_tree_hash TEXT 0 - 0",
                "file_count INTEGER 1 0 0", "dir_count INTEGER 1 0 0",
                "symlink_count INTEGER 1 0 0", "total_bytes INTEGER 1 0 0"}));
  EXPECT_EQ(Columns(db, "contents"),
            (std::vector<std::string>{"content_hash TEXT 0 - 1", "bytes INTEGER 1 - 0",
                                      "first_seen_seq INTEGER 1 - 0"}));
  // The key is the content hash plus the position, so one content can have many chunks but just
  // one at each position.
  EXPECT_EQ(Columns(db, "content_chunks"),
            (std::vector<std::string>{"content_hash TEXT 1 - 1", "ord INTEGER 1 - 2",
                                      "chunk_id TEXT 1 - 0", "chunk_len INTEGER 1 - 0"}));
  // first_seen_seq may be NULL here, unlike in contents, because trees from an older layout gain
  // the column without a known snapshot.
  EXPECT_EQ(Columns(db, "trees"),
            (std::vector<std::string>{"tree_hash TEXT 0 - 1", "entry_count INTEGER 1 - 0",
                                      "payload BLOB 1 - 0", "first_seen_seq INTEGER 0 - 0"}));

  EXPECT_EQ(NamedIndexes(db),
            (std::map<std::string, std::string>{
                {"ix_snapshot_tombstones_space_deleted_seq",
                 "snapshot_tombstones(space, deleted_utc_ticks, seq)"},
                {"ix_snapshot_tombstones_deleted_seq", "snapshot_tombstones(deleted_utc_ticks, seq)"},
                {"ix_snapshot_tombstones_root_tree_hash", "snapshot_tombstones(root_tree_hash)"},
                {"ix_snapshots_space_status_seq", "snapshots(space, status, seq)"},
                {"ix_contents_first_seen", "contents(first_seen_seq, content_hash)"},
                {"ix_content_chunks_chunk_id", "content_chunks(chunk_id)"},
                {"ix_content_chunks_content_hash", "content_chunks(content_hash)"},
                {"ix_trees_first_seen", "trees(first_seen_seq, tree_hash)"}}));
  EXPECT_EQ(Meta(db), kExpectedMeta);

  // Constraints that table_info does not show.
  for (const char* table : {"snapshots", "snapshot_tombstones"}) {
    // Origin 'u' picks indexes that come from a UNIQUE constraint and not from the primary key.
    // Their columns are joined into one string, so a second such constraint would show up as extra
    // names.
    auto unique = db.Prepare(
        "SELECT group_concat(ii.name, ',') FROM pragma_index_list(?1) il, "
        "pragma_index_info(il.name) ii WHERE il.\"unique\" = 1 AND il.origin = 'u';");
    unique.Bind(1, table);
    ASSERT_TRUE(unique.Step());
    EXPECT_EQ(unique.GetText(0), "space,snapshot_id") << table;
  }
  auto fk = db.Prepare(
      "SELECT \"table\", \"from\", \"to\", on_delete FROM pragma_foreign_key_list('content_chunks');");
  ASSERT_TRUE(fk.Step());
  // Deleting a content takes its chunk rows along, though SQLite acts on this only for connections
  // that have foreign_keys switched on.
  EXPECT_EQ(fk.GetText(0) + " " + fk.GetText(1) + " " + fk.GetText(2) + " " + fk.GetText(3),
            "contents content_hash content_hash CASCADE");
  EXPECT_FALSE(fk.Step());
  // AUTOINCREMENT keeps SQLite from giving the seq of a deleted snapshot to a new one. Rows that
  // refer to a snapshot by first_seen_seq could otherwise end up with the wrong owner.
  EXPECT_EQ(db.QueryText("SELECT sql LIKE '%AUTOINCREMENT%' FROM sqlite_master WHERE name='snapshots';"),
            "1");
  // WAL mode is recorded in the database file, so a new connection sees it too.
  EXPECT_EQ(db.QueryText("PRAGMA journal_mode;"), "wal");
}

TEST_F(ManifestDbTest, SqliteShellSeesExactlyTheSchemaObjects) {
  ManifestDb::Open(DbPath());
  // Needs the sqlite3 shell at this path. It looks at the file from outside the program's own
  // SQLite wrapper.
  const auto result = test::RunProcess({"/usr/bin/sqlite3", DbPath(), ".schema"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::string text = result.out;
  for (char& c : text) {
    // Turns "meta(" into a separate word, so that names can be read with plain white space
    // splitting.
    if (c == '(' || c == '\n') c = ' ';
  }
  std::set<std::string> objects;
  std::istringstream words(text);
  for (std::string word, kind, name; words >> word;) {
    // Takes the two words after each CREATE as kind and name, for example "TABLE meta". The rest
    // of the statement passes by as words that match nothing.
    if (word == "CREATE" && words >> kind >> name) objects.insert(kind + " " + name);
  }
  EXPECT_EQ(objects,
            (std::set<std::string>{
                "TABLE meta", "TABLE snapshots", "TABLE snapshot_tombstones", "TABLE contents",
                "TABLE content_chunks", "TABLE trees",
                "INDEX ix_snapshot_tombstones_space_deleted_seq",
                "INDEX ix_snapshot_tombstones_deleted_seq",
                "INDEX ix_snapshot_tombstones_root_tree_hash", "INDEX ix_snapshots_space_status_seq",
                "INDEX ix_contents_first_seen", "INDEX ix_content_chunks_chunk_id",
                "INDEX ix_content_chunks_content_hash", "INDEX ix_trees_first_seen",
                // SQLite's own bookkeeping for the AUTOINCREMENT of snapshots.seq.
                "TABLE sqlite_sequence"}));
}

TEST_F(ManifestDbTest, ReopeningChangesNothingButRestoresDescriptiveMeta) {
  ManifestDb::Open(DbPath());
  {
    SqliteConnection db(DbPath(), Mode::ReadWrite);
    // One row in each main table, with a finished snapshot as owner, so the cleanup has no reason
    // to touch any of them.
    db.Execute(
        "INSERT INTO snapshots(space, snapshot_id, version, snapshot_root_rel, is_windows, "
        "case_sensitive, created_utc_ticks, status, root_tree_hash) "
        "VALUES('main', 's1', 'cas:1', 'r', 0, 1, 5, 1, '" + Hash('A') + "');"
        "INSERT INTO contents VALUES('" + Hash('C') + "', 3, 1);"
        "INSERT INTO content_chunks VALUES('" + Hash('C') + "', 0, '" + Hash('D') + "', 3);"
        "INSERT INTO trees VALUES('" + Hash('A') + "', 0, x'00', 1);");
  }
  const std::string before = test::DumpRows(DbPath());
  ManifestDb::Open(DbPath());
  // A second open must be a no-op for the data: rows compare equal to the dump taken before it.
  EXPECT_EQ(test::DumpRows(DbPath()), before);

  {
    SqliteConnection db(DbPath(), Mode::ReadWrite);
    // One known key gets a wrong value and one unknown key is added. Opening has to repair the
    // first and leave the second alone.
    db.Execute("UPDATE meta SET value='changed' WHERE key='tree.payload.sort.linux';"
               "INSERT INTO meta VALUES('extra', 'kept');");
  }
  ManifestDb::Open(DbPath());
  SqliteConnection db(DbPath(), Mode::ReadOnly);
  auto expected = kExpectedMeta;
  expected["extra"] = "kept";
  EXPECT_EQ(Meta(db), expected);
}

TEST_F(ManifestDbTest, UnsupportedSchemaVersionIsRefusedAndLeftByteIdentical) {
  // Each case writes its own schema_version row, or none, and names the text that the error must
  // contain. In the blob case the byte is the digit 1, yet it is refused because its type is not
  // text.
  const struct {
    const char* label;
    const char* metaSql;
    const char* versionInMessage;
  } cases[] = {
      {"version 2", "INSERT INTO meta VALUES('schema_version', '2');", "'2'"},
      {"not a number", "INSERT INTO meta VALUES('schema_version', 'one');", "'one'"},
      {"empty", "INSERT INTO meta VALUES('schema_version', '');", "''"},
      {"missing", "", "no schema version"},
      {"blob", "INSERT INTO meta VALUES('schema_version', x'31');", "not text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    const std::string path = (dir / "manifest.db").string();
    {
      SqliteConnection db(path, Mode::ReadWriteCreate);
      // The pending snapshot and the files table are things an accepted open would remove. If the
      // cleanup ran before the version check, the byte comparison below would catch it.
      db.Execute(std::string("CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                             "CREATE TABLE snapshots(seq INTEGER PRIMARY KEY, status INTEGER);"
                             "INSERT INTO snapshots VALUES(1, 0);"
                             "CREATE TABLE files(x);") +
                 c.metaSql);
    }
    // Read after the connection above has closed, so the file is complete and holds what the open
    // must leave alone.
    const std::string bytes = test::ReadFile(path);
    try {
      ManifestDb::Open(path);
      FAIL() << "opening should be refused";
    } catch (const InvalidDataError& e) {
      const std::string message = e.what();
      // The message has to name the database path, so that a user can tell which file was refused.
      EXPECT_NE(message.find(path), std::string::npos) << message;
      EXPECT_NE(message.find(c.versionInMessage), std::string::npos) << message;
    }
    EXPECT_EQ(test::ReadFile(path), bytes);
    // A leftover -wal file would mean that the database had been switched to WAL mode or written
    // to before the refusal.
    EXPECT_EQ(fs::directory_entry(path + "-wal").exists(), false);
  }
}

TEST_F(ManifestDbTest, VersionOneWithWhiteSpaceOrSignKeepsItsData) {
  // All three read as the number 1 when white space, a sign and leading zeros are allowed.
  for (const char* version : {" 1 ", "+1", "01"}) {
    SCOPED_TRACE(version);
    test::TempDir dir;
    const std::string path = (dir / "manifest.db").string();
    ManifestDb::Open(path);
    {
      SqliteConnection db(path, Mode::ReadWrite);
      // This row shows whether the data survived. Treating the odd version text as unknown and
      // building the database anew would lose it.
      db.Execute("INSERT INTO contents VALUES('" + Hash('C') + "', 3, 1);");
      auto set = db.Prepare("UPDATE meta SET value=?1 WHERE key='schema_version';");
      set.Bind(1, version).Run();
    }
    ManifestDb::Open(path);
    SqliteConnection db(path, Mode::ReadOnly);
    EXPECT_EQ(db.QueryInt64("SELECT count(*) FROM contents;"), 1);
    // Opening also rewrites the value in its plain form, so " 1 " becomes "1".
    EXPECT_EQ(db.QueryText("SELECT value FROM meta WHERE key='schema_version';"), "1");
  }
}

TEST_F(ManifestDbTest, OlderLayoutsGainTheSchemaWithoutLosingRows) {
  // SQLite creates a missing database file but not its folders, and here the file is made without
  // ManifestDb::Open.
  fs::create_directories(fs::path(DbPath()).parent_path());
  {
    SqliteConnection db(DbPath(), Mode::ReadWriteCreate);
    // This layout has no meta table at all, which is accepted as old. A meta table that lacks its
    // version row is refused, as the test of unsupported versions shows.
    db.Execute(
        "CREATE TABLE snapshots(seq INTEGER PRIMARY KEY, space TEXT, snapshot_id TEXT, "
        "status INTEGER);"
        "INSERT INTO snapshots VALUES(4, 'main', 'old', 1);"
        "CREATE TABLE trees(tree_hash TEXT PRIMARY KEY, entry_count INTEGER NOT NULL, "
        "payload BLOB NOT NULL);"
        "INSERT INTO trees VALUES('" + Hash('A') + "', 2, x'01');"
        "CREATE TABLE files(seq INTEGER, content_hash TEXT);"
        "CREATE INDEX ix_files_seq_content_hash ON files(seq, content_hash);"
        "CREATE TABLE file_chunks(x); CREATE TABLE dirs(x); CREATE TABLE symlinks(x);");
  }
  ManifestDb::Open(DbPath());
  SqliteConnection db(DbPath(), Mode::ReadOnly);
  EXPECT_EQ(Tables(db), (std::set<std::string>{"meta", "snapshots", "snapshot_tombstones",
                                               "contents", "content_chunks", "trees"}));
  // The old snapshots table keeps its four columns. Opening creates missing tables and adds
  // first_seen_seq to trees, but does not rebuild this one.
  EXPECT_EQ(Columns(db, "snapshots").size(), 4u);
  EXPECT_EQ(db.QueryText("SELECT snapshot_id FROM snapshots WHERE seq=4;"), "old");
  EXPECT_EQ(Columns(db, "trees").back(), "first_seen_seq INTEGER 0 - 0");
  // The old tree row stays with a NULL owner, so removing a pending snapshot by its seq cannot
  // match it.
  EXPECT_EQ(db.QueryInt64("SELECT count(*) FROM trees WHERE first_seen_seq IS NULL;"), 1);
  EXPECT_EQ(NamedIndexes(db).count("ix_trees_first_seen"), 1u);
  // The index went together with its files table; file_chunks, dirs and symlinks are gone as well.
  EXPECT_EQ(NamedIndexes(db).count("ix_files_seq_content_hash"), 0u);
  EXPECT_EQ(Meta(db), kExpectedMeta);
}

TEST_F(ManifestDbTest, PendingSnapshotIsRemovedWithEverythingItIntroduced) {
  ManifestDb::Open(DbPath());
  const std::string keptTree = Hash('1'), keptFileTree = Hash('2'), pendingTree = Hash('3'),
                    pendingFileTree = Hash('4');
  {
    SqliteConnection db(DbPath(), Mode::ReadWrite);
    // SQLite leaves foreign keys off by default for a connection. With them on, the contents must
    // be inserted before the chunks that refer to them.
    db.Execute("PRAGMA foreign_keys=ON;");
    // Snapshot 1 is finished and snapshot 2 pending. Both contents use chunk E, so removal has to
    // go by owner and not by chunk. Trees with an empty payload are the ones whose bytes are in a
    // tree store file.
    db.Execute(
        "INSERT INTO snapshots(seq, space, snapshot_id, version, snapshot_root_rel, is_windows, "
        "case_sensitive, created_utc_ticks, status) VALUES"
        "(1, 'main', 'done', 'cas:1', 'r', 0, 1, 1, 1),"
        "(2, 'main', 'pending', 'cas:1', 'r', 0, 1, 2, 0);"
        "INSERT INTO contents VALUES('" + Hash('A') + "', 1, 1), ('" + Hash('B') + "', 2, 2);"
        "INSERT INTO content_chunks VALUES('" + Hash('A') + "', 0, '" + Hash('E') + "', 1),"
        "('" + Hash('B') + "', 0, '" + Hash('E') + "', 1), ('" + Hash('B') + "', 1, '" +
        Hash('F') + "', 1);"
        "INSERT INTO trees VALUES('" + keptTree + "', 1, x'00', 1), ('" + keptFileTree +
        "', 1, x'', 1), ('" + pendingTree + "', 1, x'00', 2), ('" + pendingFileTree +
        "', 1, x'', 2);");
  }
  // One file for each snapshot, so the test sees both that the pending one is deleted and that the
  // finished one is spared.
  for (const auto& hash : {keptFileTree, pendingFileTree}) MakeTreeFile(hash);

  ManifestDb::Open(DbPath());
  SqliteConnection db(DbPath(), Mode::ReadOnly);
  EXPECT_EQ(db.QueryText("SELECT group_concat(snapshot_id) FROM snapshots;"), "done");
  EXPECT_EQ(db.QueryText("SELECT group_concat(content_hash) FROM contents;"), Hash('A'));
  // The shared chunk id does not matter: the row of content A stays and both rows of content B go.
  EXPECT_EQ(db.QueryText("SELECT group_concat(DISTINCT content_hash) FROM content_chunks;"),
            Hash('A'));
  EXPECT_EQ(db.QueryText("SELECT group_concat(tree_hash) FROM "
                         "(SELECT tree_hash FROM trees ORDER BY tree_hash);"),
            keptTree + "," + keptFileTree);
  EXPECT_TRUE(fs::exists(TreeFile(keptFileTree)));
  EXPECT_FALSE(fs::exists(TreeFile(pendingFileTree)));
}

TEST_F(ManifestDbTest, TreeFileThatCannotBeDeletedStaysAndOpeningSucceeds) {
  ManifestDb::Open(DbPath());
  const std::string stuck = Hash('9'), removable = Hash('8');
  {
    SqliteConnection db(DbPath(), Mode::ReadWrite);
    // Two trees of the same pending snapshot, so that one file that resists deletion can be seen
    // not to stop the other.
    db.Execute(
        "INSERT INTO snapshots(seq, space, snapshot_id, version, snapshot_root_rel, is_windows, "
        "case_sensitive, created_utc_ticks, status) VALUES(5, 'main', 'p', 'cas:1', 'r', 0, 1, 1, 0);"
        "INSERT INTO trees VALUES('" + stuck + "', 1, x'', 5), ('" + removable + "', 1, x'', 5);");
  }
  // A non-empty folder in the tree file's place cannot be unlinked, whoever runs the test.
  test::WriteFile(fs::path(TreeFile(stuck)) / "inside", "x");
  MakeTreeFile(removable);
  EXPECT_NO_THROW(ManifestDb::Open(DbPath()));
  EXPECT_TRUE(fs::exists(TreeFile(stuck)));
  EXPECT_FALSE(fs::exists(TreeFile(removable)));
  SqliteConnection db(DbPath(), Mode::ReadOnly);
  // The rows go whether or not the file could be deleted. The stuck entry then stays on disk
  // without a row that names it.
  EXPECT_EQ(db.QueryInt64("SELECT count(*) FROM trees;"), 0);
}

TEST_F(ManifestDbTest, TreeHashesThatAreNotHexNeverLeaveTheTreeStore) {
  // Joined to store/trees, the name "../../outside" would climb two levels and reach this file.
  test::WriteFile(dir_ / "outside.ktree.zst", "user file");
  test::WriteFile(dir_ / "store/trees/AB/CD/ABCD.ktree.zst", "tree");
  // The name with dots is skipped for not being hex and does not stop the call. "ABCD" comes after
  // it, is hex though far shorter than a digest, and is deleted from the folders AB and CD.
  const std::vector<std::string> hashes = {"../../outside", "ABCD"};
  ManifestDb::DeleteTreeFilesBestEffort((dir_ / "store/trees").string(), hashes);
  EXPECT_TRUE(fs::exists(dir_ / "outside.ktree.zst"));
  EXPECT_FALSE(fs::exists(dir_ / "store/trees/AB/CD/ABCD.ktree.zst"));
}

TEST_F(ManifestDbTest, LegacyDeletedRowsMoveToTombstones) {
  ManifestDb::Open(DbPath());
  {
    SqliteConnection db(DbPath(), Mode::ReadWrite);
    // The tombstone already present has seq 1, the same as the deleted snapshot gone1, which sets
    // up a clash. gone2 has its seq to itself, and the live row must stay.
    db.Execute(
        "INSERT INTO snapshots(seq, space, snapshot_id, version, snapshot_root_rel, is_windows, "
        "case_sensitive, created_utc_ticks, status, root_tree_hash, file_count, total_bytes) "
        "VALUES(1, 'main', 'gone1', 'cas:1', 'r1', 0, 1, 11, 2, 'H1', 3, 30),"
        "(2, 'main', 'gone2', 'cas:1', 'r2', 0, 1, 12, 2, 'H2', 4, 40),"
        "(3, 'main', 'live', 'cas:1', 'r3', 0, 1, 13, 1, 'H3', 5, 50);"
        "INSERT INTO snapshot_tombstones(seq, space, snapshot_id, version, snapshot_root_rel, "
        "is_windows, case_sensitive, created_utc_ticks, deleted_utc_ticks) "
        "VALUES(1, 'main', 'earlier', 'v', 'r', 0, 1, 1, 99);");
  }
  // These two readings bracket the open, so the deletion time it assigns can be checked without
  // knowing it exactly.
  const std::int64_t before = UtcTicks::Now();
  ManifestDb::Open(DbPath());
  const std::int64_t after = UtcTicks::Now();
  SqliteConnection db(DbPath(), Mode::ReadOnly);
  EXPECT_EQ(db.QueryText("SELECT group_concat(snapshot_id) FROM snapshots;"), "live");
  // On a clash the existing tombstone wins with its own id and time, 99. gone1 still leaves the
  // snapshots table.
  EXPECT_EQ(db.QueryText("SELECT snapshot_id || deleted_utc_ticks FROM snapshot_tombstones "
                         "WHERE seq=1;"),
            "earlier99");
  auto q = db.Prepare(
      "SELECT space, snapshot_id, snapshot_root_rel, created_utc_ticks, deleted_utc_ticks, "
      "root_tree_hash, file_count, total_bytes FROM snapshot_tombstones WHERE seq=2;");
  ASSERT_TRUE(q.Step());
  EXPECT_EQ(q.GetText(1), "gone2");
  EXPECT_EQ(q.GetText(2), "r2");
  EXPECT_EQ(q.GetInt64(3), 12);
  // The old row had no deletion time, so the moment of the move is used. The creation time 12 is
  // carried over unchanged.
  EXPECT_GE(q.GetInt64(4), before);
  EXPECT_LE(q.GetInt64(4), after);
  EXPECT_EQ(q.GetText(5), "H2");
  EXPECT_EQ(q.GetInt64(6), 4);
  EXPECT_EQ(q.GetInt64(7), 40);
}

TEST_F(ManifestDbTest, ArgumentsLifecycleAndTreeStoreRoot) {
  // White space alone counts as missing, the same as an empty path.
  for (const char* blank : {"", "  "}) {
    try {
      ManifestDb::Open(blank);
      FAIL();
    } catch (const ArgumentNullError& e) {
      EXPECT_EQ(e.ParamName(), "dbPath");
    }
  }
  auto db = ManifestDb::Open(DbPath());
  EXPECT_NO_THROW(db->Connection().Execute("SELECT 1;"));
  db->Dispose();
  // A second Dispose has no effect, but using the connection afterwards is an error.
  db->Dispose();
  EXPECT_THROW(db->Connection(), ObjectDisposedError);

  // Goes up from the file and its manifests folder and then into trees beside it. A bare file name
  // has no such folders above it, so the answer is nullopt.
  EXPECT_EQ(ManifestDb::TryGetTreeStoreRootFromDbPath("/r/store/manifests/manifest.db"),
            "/r/store/trees");
  EXPECT_EQ(ManifestDb::TryGetTreeStoreRootFromDbPath("manifest.db"), std::nullopt);
  // Two separate ways to the tree store have to agree: the one derived from the database path and
  // the one KovraPaths builds from the workspace.
  EXPECT_EQ(ManifestDb::TryGetTreeStoreRootFromDbPath(DbPath()), TreeRoot());
}

}  // namespace
}  // namespace kovra

/*
 * Reads manifest databases of two layouts through ManifestDbReader and compares the listed rows,
 * their order and the errors. The tree tests build snapshots with ManifestReadFixture, while
 * LegacyManifestTest creates per-file tables by script, so the same listing calls are answered
 * from tables instead of trees. Selections are checked through the reader and also directly on
 * ManifestDbSelectionFilter, both as in-memory matching and as SQL with parameters. Many reader
 * calls return generators, so a test has to pull rows before a failure inside the walk can show.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "cas/manifestdb/ManifestReadFixture.h"
#include "cli/host/CliExitCodeClassifier.h"
#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/cas/manifestdb/ManifestDbSelectionFilter.h"
#include "core/common/KovraErrors.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using test::ManifestReadFixture;
using test::SnapshotIdAt;
using F = ManifestReadFixture;

std::string Hash(char c) { return std::string(64, c); }

// Both lists are always set, so a {} argument becomes an empty list, not an absent one.
ManifestDbSelection Sel(std::vector<std::string> files, std::vector<std::string> dirs) {
  return ManifestDbSelection{std::move(files), std::move(dirs)};
}

// Takes the generator by value and runs it to its end, so an error raised during the walk surfaces
// here. The rows are copied and stay usable after the generator is gone.
template <class Row>
std::vector<Row> All(Generator<Row> rows) {
  std::vector<Row> all;
  for (auto& row : rows) all.push_back(row);
  return all;
}

template <class Row>
std::vector<std::string> PathsOf(Generator<Row> rows) {
  std::vector<std::string> paths;
  for (const auto& row : rows) paths.push_back(row.RelativePath);
  return paths;
}

// Within one directory files come sorted by name, but sibling directories are entered last first,
// as with a stack: the root gives b, then c gives y, then a gives back\slash and x. The links
// follow in the same directory order, after the last file: l0, c/l2, a/l1.
TEST(ManifestDbReaderListingTest, FromTreesAllFilesThenAllLinksInWalkOrder) {
  ManifestReadFixture fixture;
  const std::string a = fixture.AddTree({F::File("x", Hash('X'), 1, 11), F::Link("l1", "file", "x"),
                                         F::File("back\\slash", Hash('S'), 5, 55)});
  const std::string c =
      fixture.AddTree({F::File("y", Hash('Y'), 2, 22), F::Link("l2", "unknown", "")});
  const std::string root = fixture.AddTree({F::Dir("a", a), F::File("b", Hash('B'), 3, 33),
                                            F::Dir("c", c), F::Link("l0", "directory", "c")});
  const auto seq = fixture.AddSnapshot("main", SnapshotIdAt(1), 1, root);
  ManifestDbReader reader(fixture.DbPath());

  const auto rows = All(reader.EnumerateFilesAndSymlinksForDiff(seq));
  std::vector<std::string> paths;
  for (const auto& row : rows) paths.push_back(row.RelativePath);
  EXPECT_EQ(paths,
            (std::vector<std::string>{"b", "c/y", "a/back\\slash", "a/x", "l0", "c/l2", "a/l1"}));
  EXPECT_EQ(rows[0], (ManifestDiffEntryRow{"b", DiffEntryKind::RegularFile, Hash('B'), 3, 33,
                                           std::nullopt, std::nullopt}));
  // A link has no content, so its hash is empty and its size 0; its kind and target fill the last
  // two fields, which stay absent for a regular file.
  EXPECT_EQ(rows[4], (ManifestDiffEntryRow{"l0", DiffEntryKind::Symlink, "", 0, std::nullopt,
                                           "directory", "c"}));

  // A directory that the selection keeps out contributes nothing, not even its links.
  EXPECT_EQ(PathsOf(reader.EnumerateFilesAndSymlinksForDiff(seq, Sel({"b"}, {"c"}))),
            (std::vector<std::string>{"b", "c/y", "c/l2"}));
  // The generator is never advanced here, so a negative seq must be refused by the call itself.
  EXPECT_THROW(reader.EnumerateFilesAndSymlinksForDiff(-1), ArgumentOutOfRangeError);

  // This snapshot is added with an empty root hash. The call still succeeds, and the error appears
  // only when the first row is requested.
  const auto pending = fixture.AddSnapshot("main", SnapshotIdAt(2), 0, "");
  auto none = reader.EnumerateFilesAndSymlinksForDiff(pending);
  // The inner catch checks the text and rethrows, so that EXPECT_THROW can still check the type
  // and also fails if nothing was thrown.
  EXPECT_THROW(
      {
        try {
          none.Next();
        } catch (const InvalidOperationError& error) {
          EXPECT_EQ(std::string(error.what()),
                    fmt::format("Snapshot seq={} not found or missing root_tree_hash.", pending));
          throw;
        }
      },
      InvalidOperationError);
}

TEST(ManifestDbReaderListingTest, TreeFilesAreLoadedForTheListing) {
  ManifestReadFixture fixture;
  // The external tree's hash is used as a child like that of any other tree, and the listing must
  // still reach its file and prefix it with the parent's name.
  const std::string external = fixture.AddExternalTree({F::File("in-file", Hash('I'), 9, 99)});
  const std::string root = fixture.AddTree({F::Dir("ext", external)});
  const auto seq = fixture.AddSnapshot("main", SnapshotIdAt(1), 1, root);
  ManifestDbReader reader(fixture.DbPath());
  EXPECT_EQ(PathsOf(reader.EnumerateFilesAndSymlinksForDiff(seq)),
            std::vector<std::string>{"ext/in-file"});
}

// A database of the older per-file layout, as an SQL script made it: no meta table, no trees,
// a snapshots table without status or root_tree_hash.
class LegacyManifestTest : public ::testing::Test {
 protected:
  // The connection is local, so it is closed before a test opens its reader. AUTOINCREMENT numbers
  // the two snapshots 1 and 2 in insertion order, and the seq values in the other tables rely on
  // that. The paths include near misses on purpose: docs, docs2 and Docs, or 100% and 100x.
  void SetUp() override {
    SqliteConnection connection(dbPath, SqliteConnection::Mode::ReadWriteCreate);
    connection.Execute(R"sql(
      CREATE TABLE snapshots(seq INTEGER PRIMARY KEY AUTOINCREMENT, space TEXT NOT NULL,
        snapshot_id TEXT NOT NULL, is_windows INTEGER NOT NULL, created_utc_ticks INTEGER);
      CREATE TABLE files(seq INTEGER, path TEXT, bytes INTEGER, content_hash TEXT);
      CREATE TABLE dirs(seq INTEGER, path TEXT, path_key TEXT);
      CREATE TABLE symlinks(seq INTEGER, path TEXT, kind TEXT, target TEXT);
      INSERT INTO snapshots(space, snapshot_id, is_windows, created_utc_ticks)
        VALUES('main', '20240101T000000000Z_a', 0, 5), ('main', '20240102T000000000Z_b', 1, 6);
      INSERT INTO files VALUES(1, 'docs/a.txt', 10, 'HA'), (1, 'docs2/b.txt', 20, 'HB'),
        (1, 'Docs/C.txt', 30, 'HC'), (1, 'top.txt', 40, 'HT'), (1, '100%/x', 1, 'HP'),
        (1, '100x/y', 1, 'HQ'), (2, 'other.txt', 1, 'HO');
      INSERT INTO dirs VALUES(1, 'docs', 'DOCS'), (1, 'docs2', 'DOCS2'), (1, 'docs/Sub', 'DOCS/SUB'),
        (1, 'b', 'B'), (1, 'a', 'A');
      INSERT INTO symlinks VALUES(1, 'docs/link', 'file', 'a.txt'), (1, 'zz', 'directory', 'docs');
    )sql");
  }

  // Must stay declared before dbPath, whose initializer uses it; members are initialized in
  // declaration order.
  test::TempDir dir;
  std::string dbPath = (dir / "manifest.db").string();
};

// The files table has no path_key, so its order is by the bytes of path: "Docs" sorts before
// "docs", and "docs/" before "docs2" because '/' is lower than '2'.
TEST_F(LegacyManifestTest, FilesAndDirsComeFromTheTablesOrderedByKey) {
  ManifestDbReader reader(dbPath);
  EXPECT_EQ(PathsOf(reader.EnumerateFiles(1)),
            (std::vector<std::string>{"100%/x", "100x/y", "Docs/C.txt", "docs/a.txt", "docs2/b.txt",
                                      "top.txt"}));
  EXPECT_EQ(All(reader.EnumerateFiles(2)), (std::vector<ManifestFileRow>{{"other.txt", 1, "HO"}}));
  // An unknown seq gives an empty listing, unlike a negative one, which is rejected.
  EXPECT_TRUE(All(reader.EnumerateFiles(9)).empty());
  // dirs has path_key, so it orders and matches by the key.
  EXPECT_EQ(PathsOf(reader.EnumerateDirs(1)),
            (std::vector<std::string>{"a", "b", "docs", "docs/Sub", "docs2"}));
  EXPECT_THROW(reader.EnumerateFiles(-1), ArgumentOutOfRangeError);
}

// Each selected directory must match as a literal prefix ending at a slash. Unescaped, "100%"
// would also take 100x/y, "docs_" would take docs2/b.txt, and "%" would take every path that has a
// directory.
TEST_F(LegacyManifestTest, SelectionsAreLiteralInSql) {
  ManifestDbReader reader(dbPath);
  const struct {
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    // Decides how selected file paths compare here; the directory match by LIKE folds ASCII case
    // even when this is false.
    bool ignoreCase;
    std::vector<std::string> expected;
  } cases[] = {
      {{}, {"docs"}, false, {"Docs/C.txt", "docs/a.txt"}},  // LIKE folds ASCII case
      {{"top.txt"}, {}, false, {"top.txt"}},
      {{"TOP.TXT"}, {}, false, {}},
      {{"TOP.TXT"}, {}, true, {"top.txt"}},
      {{"/top.txt/"}, {}, false, {"top.txt"}},  // selected paths are cleaned
      // Wildcards of LIKE are plain characters in a selected directory.
      {{}, {"100%"}, false, {"100%/x"}},
      {{}, {"%"}, false, {}},
      {{}, {"docs_"}, false, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathsOf(reader.EnumerateFiles(1, ManifestDbSelection{c.files, c.dirs}, c.ignoreCase)),
              c.expected)
        << fmt::format("files={} dirs={}", fmt::join(c.files, ","), fmt::join(c.dirs, ","));
  }
  // path_key: the selected path is upper-cased when case is ignored.
  EXPECT_EQ(PathsOf(reader.EnumerateDirs(1, Sel({}, {"Docs"}), true)),
            (std::vector<std::string>{"docs", "docs/Sub"}));
}

TEST_F(LegacyManifestTest, TheComparisonListingReadsTheTables) {
  ManifestDbReader reader(dbPath);
  // The three rows are Docs/C.txt, docs/a.txt and docs/link: LIKE lets in the first, files come
  // before links, and the link zz lies outside the selection.
  const auto rows = All(reader.EnumerateFilesAndSymlinksForDiff(1, Sel({}, {"docs"})));
  ASSERT_EQ(rows.size(), 3u);
  // The files table has no column for the fifth field, so it is absent rather than zero.
  EXPECT_EQ(rows[1], (ManifestDiffEntryRow{"docs/a.txt", DiffEntryKind::RegularFile, "HA", 10,
                                           std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(rows[2], (ManifestDiffEntryRow{"docs/link", DiffEntryKind::Symlink, "", 0, std::nullopt,
                                           "file", "a.txt"}));
}

TEST_F(LegacyManifestTest, SnapshotQueriesLeaveOutMissingColumns) {
  ManifestDbReader reader(dbPath);
  // No status column: every row counts.
  EXPECT_EQ(reader.ListSnapshotIdsBySpaceOrderedByIdDesc("main").size(), 2u);
  const auto base = reader.ReadSnapshotBaseRow(1);
  ASSERT_TRUE(base.has_value());
  // The base row falls back to status 1 when the column is missing, whereas GetSnapshotMeta below
  // reports the status as absent.
  EXPECT_EQ(base->Status, 1);
  EXPECT_FALSE(base->RootTreeHash.has_value());
  EXPECT_TRUE(base->CaseSensitive);
  EXPECT_FALSE(reader.GetSnapshotMeta(1).Status.has_value());
  EXPECT_TRUE(reader.GetSnapshotMeta(2).IsWindows);
  EXPECT_EQ(reader.GetSnapshotCreatedUtcTicks(2), 6);
  const auto lite = reader.ListSnapshotsLite("main", false);
  ASSERT_EQ(lite.size(), 2u);
  EXPECT_FALSE(lite[0].FileCount.has_value());
  // Ticks 6 belong to the second snapshot, so the newer one is listed first.
  EXPECT_EQ(lite[0].CreatedUtcTicks, 6);
  // Tree metadata has no fallback: without the needed columns the call fails instead of returning
  // defaults.
  EXPECT_THROW(
      {
        try {
          reader.GetSnapshotTreeMeta(1);
        } catch (const InvalidOperationError& error) {
          EXPECT_STREQ(error.what(), "Manifest DB schema is missing required snapshot columns.");
          throw;
        }
      },
      InvalidOperationError);
}

// The third argument of SelectionMatches makes case count, and the fourth says that the path is a
// directory. A match needs the whole name or a slash after it, so "docs" covers docs/a.txt but
// neither docs2/a.txt nor doc.
TEST(ManifestDbSelectionFilterTest, InMemoryMatching) {
  using Filter = ManifestDbSelectionFilter;
  const ManifestDbSelection docs = Sel({}, {"docs"});
  EXPECT_TRUE(Filter::SelectionMatches("docs", docs, true, true));
  EXPECT_TRUE(Filter::SelectionMatches("docs/a.txt", docs, true, false));
  EXPECT_FALSE(Filter::SelectionMatches("docs2/a.txt", docs, true, false));
  EXPECT_FALSE(Filter::SelectionMatches("doc", docs, true, false));
  EXPECT_TRUE(Filter::ShouldTraverseDir("docs/sub", docs, true));
  EXPECT_TRUE(Filter::ShouldTraverseDir("", docs, true));
  EXPECT_FALSE(Filter::ShouldTraverseDir("src", docs, true));

  const ManifestDbSelection file = Sel({"docs/a.txt"}, {});
  // A directory is entered when it leads to a selected file, though it is not selected itself.
  EXPECT_TRUE(Filter::ShouldTraverseDir("docs", file, true));
  EXPECT_FALSE(Filter::ShouldTraverseDir("docs/b", file, true));
  // The file list applies only to files: the same path taken as a directory does not match.
  EXPECT_FALSE(Filter::SelectionMatches("docs/a.txt", file, true, true));
  EXPECT_TRUE(Filter::SelectionMatches("DOCS/A.TXT", file, false, false));
  EXPECT_FALSE(Filter::SelectionMatches("DOCS/A.TXT", file, true, false));

  // Entering and matching differ: a and a/b must be walked to reach a/b/c, yet a file such as
  // a/x.txt passed on the way is not selected.
  const ManifestDbSelection deep = Sel({}, {"a/b/c"});
  EXPECT_TRUE(Filter::ShouldTraverseDir("a", deep, true));
  EXPECT_TRUE(Filter::ShouldTraverseDir("a/b", deep, true));
  EXPECT_FALSE(Filter::SelectionMatches("a/x.txt", deep, true, false));
}

TEST(ManifestDbSelectionFilterTest, SqlCarriesPathsOnlyAsParameters) {
  using Filter = ManifestDbSelectionFilter;
  // An empty selection adds no condition beyond seq, so every path of the snapshot is returned.
  EXPECT_EQ(Filter::BuildSelectPathsSql("dirs", false, {}, false).Text,
            "SELECT path FROM dirs WHERE seq = $seq ORDER BY path;");
  const auto built = Filter::BuildSelectPathsSql("files", false, Sel({"a'b", "c"}, {"d%"}), true,
                                                 "bytes, content_hash");
  EXPECT_EQ(built.Text.find("a'b"), std::string::npos);
  EXPECT_EQ(built.Text.find("d%"), std::string::npos);
  EXPECT_NE(built.Text.find("path COLLATE NOCASE IN ($fp0, $fp1)"), std::string::npos);
  EXPECT_NE(built.Text.find("ESCAPE"), std::string::npos);
  // File and directory parameters are numbered separately, each from 0. The value "d%" is bound
  // unchanged, so the escaping of its wildcard has to be done by the statement.
  EXPECT_EQ(built.Parameters, (std::vector<std::pair<std::string, std::string>>{
                                  {"$fp0", "a'b"}, {"$fp1", "c"}, {"$dp0", "d%"}}));
  // With path_key the selected path is upper-cased before binding, so a plain IN is enough and
  // NOCASE is not needed. The clause starts with " AND " because it is appended to the seq
  // condition.
  const auto keyed = Filter::BuildWhereClause(true, Sel({"Docs/A.txt"}, {}), true);
  EXPECT_EQ(keyed.first, " AND (path_key IN ($fp0))");
  EXPECT_EQ(keyed.second.at(0).second, "DOCS/A.TXT");
}

}  // namespace
}  // namespace kovra

namespace kovra {
namespace KOVRA_UNITY_ID {

// Every failure a command can meet on an older database, as the command would classify it.
TEST_F(LegacyManifestTest, MessagesOfOlderLayoutsAndTheirExitCodes) {
  // The temporary connection ends with this statement, before the reader is opened. Two rows now
  // share one id in the same space, which makes looking it up ambiguous.
  SqliteConnection(dbPath, SqliteConnection::Mode::ReadWrite)
      .Execute(
          "INSERT INTO snapshots(space, snapshot_id, is_windows) "
          "VALUES('main', 'twice', 0), ('main', 'twice', 0);");
  ManifestDbReader reader(dbPath);
  // Pulls every row and drops it, since a generator may hold back its error until it is advanced.
  // Calls that return plain values are made without it.
  const auto drain = [](auto generator) {
    while (generator.Next()) {
    }
  };
  const struct {
    std::function<void()> call;
    std::string message;
    int exitCode;
  } cases[] = {
      {[&] { drain(reader.EnumerateTreeEntries("ROOT", true)); },
       "Manifest DB does not contain trees.payload.", 1},
      {[&] { drain(reader.EnumerateReachableTreeHashesFromRoot("ROOT")); },
       "Manifest DB does not contain trees.payload.", 1},
      {[&] { drain(reader.EnumerateContentChunks("HA")); },
       "Manifest DB does not contain content_chunks.", 1},
      {[&] { reader.ReadContentChunkIdsByContentHashes({"HA"}); },
       "Manifest DB does not contain content_chunks.", 1},
      {[&] { reader.ResolveSnapshotById("main", "twice"); },
       "SnapshotId 'twice' is not unique in space 'main'.", 1},
      {[&] { reader.GetSnapshotTreeMeta(1); },
       "Manifest DB schema is missing required snapshot columns.", 1},
      {[&] { drain(reader.EnumerateFilesFromTree(1)); },
       "Manifest DB schema is missing required snapshot columns.", 1},
      {[&] { reader.ListSnapshotIdsBySpaceOrderedByIdDesc("main", 0); }, "limit must be > 0.", 1},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no failure for: " << c.message;
    } catch (const std::exception& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
      EXPECT_EQ(CliExitCodeClassifier::FromException(error, 1), c.exitCode) << c.message;
    }
  }
  EXPECT_FALSE(reader.ReadTreePayload("ROOT").has_value());  // no trees table: no payload
}

// Here each directory is followed directly by its own entries, and siblings are sorted by name
// whatever order they were added in.
TEST(ManifestDbReaderTreeEdgesTest, EmptyChildHashesRootsAndBackslashes) {
  using F = ManifestReadFixture;
  ManifestReadFixture fixture;
  const std::string inner = fixture.AddTree({F::File("f", Hash('F'), 1)});
  const std::string root = fixture.AddTree(
      {F::Dir("hollow", ""), F::Dir("win\\dir", inner), F::File(".\\dot", Hash('D'), 1)});
  const std::string empty = fixture.AddTree({});
  ManifestDbReader reader(fixture.DbPath());

  const auto rows = All(reader.EnumerateTreeEntries(root, true));
  std::vector<std::string> paths;
  for (const auto& row : rows) paths.push_back(row.RelativePath);
  // Names are joined byte for byte: a backslash is part of a Linux name, never a separator. The
  // hollow directory is listed, not entered.
  EXPECT_EQ(paths, (std::vector<std::string>{".\\dot", "hollow", "win\\dir", "win\\dir/f"}));
  // The empty child hash is handed on as stored, so a caller has to expect it and not look it up
  // as a tree.
  EXPECT_EQ(rows[1].TreeHash, "");
  EXPECT_TRUE(All(reader.EnumerateTreeEntries(empty, true)).empty());

  // Directories produce no rows of their own in this listing, so hollow disappears and only the
  // two files remain.
  const auto seq = fixture.AddSnapshot("main", SnapshotIdAt(1), 1, root);
  // The comparison listing keeps names as stored too.
  EXPECT_EQ(PathsOf(reader.EnumerateFilesAndSymlinksForDiff(seq)),
            (std::vector<std::string>{".\\dot", "win\\dir/f"}));
}

}  // namespace
}  // namespace kovra

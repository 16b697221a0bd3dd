#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "cas/manifestdb/ManifestReadFixture.h"
#include "core/cas/ZstdTreeObjectStore.h"
#include "core/cas/manifestdb/ManifestDb.h"
#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/cas/manifestdb/TreeFuseMerger.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/common/sqlite/SqliteTransaction.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using test::ManifestReadFixture;
using test::SnapshotIdAt;
using F = ManifestReadFixture;
using Entry = TreePayloadCodec::TreeEntry;

std::string Content(char c) { return std::string(64, c); }

struct Row {
  int Status = 0;
  std::string RootTreeHash;
  std::int64_t Files = 0, Dirs = 0, Symlinks = 0, Bytes = 0;
  std::string Version;
  std::string RootRel;
  bool DigestIsNull = false;
  std::int64_t NewContentCount = -1;
};

class ManifestDbFuseTest : public ::testing::Test {
 protected:
  // A row written by hand records no counts (all zero, as a row whose counts were never set),
  // so these tests see the merge alone; RecordingCounts gives a row counts to be checked.
  std::int64_t Snapshot(int second, const std::string& root, int status = 1) {
    const std::int64_t seq = fixture.AddSnapshot("main", SnapshotIdAt(second), status, root);
    RecordingCounts(seq, 0, 0, 0);
    return seq;
  }

  void RecordingCounts(std::int64_t seq, std::int64_t files, std::int64_t dirs,
                       std::int64_t symlinks) {
    fixture.Connect().Execute(fmt::format(
        "UPDATE snapshots SET file_count = {}, dir_count = {}, symlink_count = {} WHERE seq = {};",
        files, dirs, symlinks, seq));
  }

  std::int64_t Count(const std::string& sql) {
    return *fixture.Connect().QueryInt64(sql);
  }

  std::optional<Row> ReadRow(const std::string& id) {
    SqliteConnection connection = fixture.Connect();
    SqliteStatement query = connection.Prepare(
        "SELECT status, root_tree_hash, file_count, dir_count, symlink_count, total_bytes, "
        "version, snapshot_root_rel, new_file_content_hash IS NULL, new_file_content_count "
        "FROM snapshots WHERE snapshot_id = ?1;");
    query.Bind(1, id);
    if (!query.Step()) return std::nullopt;
    return Row{static_cast<int>(query.GetInt64(0)),
               query.GetText(1),
               query.GetInt64(2),
               query.GetInt64(3),
               query.GetInt64(4),
               query.GetInt64(5),
               query.GetText(6),
               query.GetText(7),
               query.GetInt64(8) != 0,
               query.GetInt64(9)};
  }

  ManifestDb::FuseOutcome Fuse(std::int64_t left, std::int64_t right, const std::string& id,
                               std::stop_token stop = {}) {
    auto db = ManifestDb::Open(fixture.DbPath());
    return db->FuseSnapshots("main", id, "./.kovra/snapshots/main/" + id + "/", 42, left, right,
                             std::nullopt, stop);
  }

  std::vector<std::filesystem::path> TreeFiles() const {
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::exists(fixture.TreeRoot())) return files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(fixture.TreeRoot())) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
    return files;
  }

  std::string SpoolDir() const {
    return KovraPaths::Combine(KovraPaths::GetTempRoot(fixture.Workspace()), "tree_payload_spool");
  }

  ManifestReadFixture fixture;
};

TEST_F(ManifestDbFuseTest, LeftWinsEveryConflictAndOnlyChangedDirectoriesBecomeRows) {
  // left:  a.txt (file), src/ {x.txt=L}, only-left.txt, ln -> x
  // right: a.txt/ {deep.txt}, src/ {x.txt=R, y.txt}, only-right/ {z}
  const std::string leftSrc = fixture.AddTree({F::File("x.txt", Content('L'), 10, 7)});
  const std::string leftRoot = fixture.AddTree({F::File("a.txt", Content('A'), 1),
                                                F::Dir("src", leftSrc),
                                                F::File("only-left.txt", Content('O'), 100),
                                                F::Link("ln", "file", "x")});
  const std::string deep = fixture.AddTree({F::File("deep.txt", Content('D'), 1000)});
  const std::string rightSrc = fixture.AddTree(
      {F::File("x.txt", Content('R'), 20), F::File("y.txt", Content('Y'), 30, 9)});
  const std::string onlyRight = fixture.AddTree({F::File("z", Content('Z'), 5)});
  const std::string rightRoot = fixture.AddTree(
      {F::Dir("a.txt", deep), F::Dir("src", rightSrc), F::Dir("only-right", onlyRight)});
  const auto left = Snapshot(1, leftRoot);
  const auto right = Snapshot(2, rightRoot);
  const auto treesBefore = Count("SELECT COUNT(*) FROM trees;");

  const std::string id = SnapshotIdAt(3);
  const auto outcome = Fuse(left, right, id);

  const auto mergedSrc =
      F::Encode({F::File("x.txt", Content('L'), 10, 7), F::File("y.txt", Content('Y'), 30, 9)});
  const auto mergedRoot = F::Encode({F::File("a.txt", Content('A'), 1),
                                     F::Dir("src", F::HashOf(mergedSrc)),
                                     F::File("only-left.txt", Content('O'), 100),
                                     F::Link("ln", "file", "x"), F::Dir("only-right", onlyRight)});
  const auto row = ReadRow(id);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(outcome.SnapshotId, id);
  EXPECT_EQ(outcome.Seq, *fixture.Connect().QueryInt64("SELECT MAX(seq) FROM snapshots;"));
  EXPECT_EQ(row->Status, 1);
  EXPECT_EQ(row->RootTreeHash, F::HashOf(mergedRoot));
  // Files a.txt, only-left.txt, x.txt, y.txt, z; folders src, only-right; the right a.txt/ and
  // its deep.txt are gone.
  EXPECT_EQ((TreeStats{row->Files, row->Dirs, row->Symlinks, row->Bytes}),
            (TreeStats{5, 2, 1, 1 + 100 + 10 + 30 + 5}));
  EXPECT_EQ(row->Version, "cas:1");
  EXPECT_EQ(row->RootRel, ".kovra/snapshots/main/" + id);
  EXPECT_TRUE(row->DigestIsNull);
  EXPECT_EQ(row->NewContentCount, 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM trees;"), treesBefore + 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM trees WHERE first_seen_seq IS NULL AND tree_hash IN ('" +
                  F::HashOf(mergedSrc) + "','" + F::HashOf(mergedRoot) + "');"),
            2);

  // The reader walks the new snapshot like any other.
  ManifestDbReader reader(fixture.DbPath());
  std::vector<std::string> files;
  for (const auto& file : reader.EnumerateFilesFromTree(outcome.Seq)) {
    files.push_back(file.RelativePath + "=" + file.ContentHash.substr(0, 1));
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"a.txt=A", "only-left.txt=O", "only-right/z=Z",
                                             "src/x.txt=L", "src/y.txt=Y"}));
}

TEST_F(ManifestDbFuseTest, FusesThatEqualOneSideAddNoTreeRow) {
  const std::string sub = fixture.AddTree({F::File("f", Content('F'), 3)});
  const std::string small = fixture.AddTree({F::Dir("sub", sub), F::Link("l", "directory", "sub")});
  const std::string extra = fixture.AddTree({F::File("g", Content('G'), 4)});
  const std::string large = fixture.AddTree(
      {F::Dir("sub", sub), F::Link("l", "directory", "sub"), F::Dir("extra", extra)});
  const auto smallSeq = Snapshot(1, small);
  const auto largeSeq = Snapshot(2, large);
  const auto treesBefore = Count("SELECT COUNT(*) FROM trees;");

  struct Case {
    std::int64_t left, right;
    std::string expectedRoot;
    TreeStats expected;
  };
  const std::vector<Case> cases = {
      {smallSeq, smallSeq, small, {1, 1, 1, 3}},   // self-fuse
      {smallSeq, largeSeq, large, {2, 2, 1, 7}},   // the right side is a superset
      {largeSeq, smallSeq, large, {2, 2, 1, 7}},   // the left side is a superset
  };
  int second = 10;
  for (const auto& c : cases) {
    const std::string id = SnapshotIdAt(second++);
    Fuse(c.left, c.right, id);
    const auto row = ReadRow(id);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->RootTreeHash, c.expectedRoot) << id;
    EXPECT_EQ((TreeStats{row->Files, row->Dirs, row->Symlinks, row->Bytes}), c.expected) << id;
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM trees;"), treesBefore);
}

TEST_F(ManifestDbFuseTest, CaseInsensitivePairsKeepNamesThatDifferOnlyInCase) {
  const std::string left = fixture.AddTree({F::File("Readme", Content('L'), 1)});
  const std::string right = fixture.AddTree({F::File("README", Content('R'), 2)});
  const auto l = Snapshot(1, left);
  const auto r = Snapshot(2, right);
  fixture.Connect().Execute("UPDATE snapshots SET case_sensitive = 0;");

  const std::string id = SnapshotIdAt(3);
  Fuse(l, r, id);

  const auto row = ReadRow(id);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->Files, 2);
  const auto expected = TreePayloadCodec::EncodePayload(
      std::vector<Entry>{F::File("README", Content('R'), 2), F::File("Readme", Content('L'), 1)},
      false);
  EXPECT_EQ(row->RootTreeHash, F::HashOf(expected));
  EXPECT_EQ(*fixture.Connect().QueryInt64(
                "SELECT case_sensitive FROM snapshots WHERE snapshot_id = '" + id + "';"),
            0);
}

TEST_F(ManifestDbFuseTest, RefusedFusesWriteNothing) {
  const std::string tree = fixture.AddTree({F::File("f", Content('F'), 3)});
  const auto complete = Snapshot(1, tree);
  const auto pending = Snapshot(2, tree);
  const auto noRoot = Snapshot(3, "");
  const auto windows = Snapshot(4, tree);
  const auto caseless = Snapshot(5, tree);
  const auto other = Snapshot(6, tree);
  {
    SqliteConnection connection = fixture.Connect();
    connection.Execute("UPDATE snapshots SET is_windows = 1 WHERE seq = " +
                       std::to_string(windows) + ";");
    connection.Execute("UPDATE snapshots SET case_sensitive = 0 WHERE seq = " +
                       std::to_string(caseless) + ";");
  }
  // Opened once: opening removes pending rows left by a crash, and this one must be seen.
  auto db = ManifestDb::Open(fixture.DbPath());
  fixture.Connect().Execute("UPDATE snapshots SET status = 0 WHERE seq = " +
                            std::to_string(pending) + ";");
  const auto rowsBefore = Count("SELECT COUNT(*) FROM snapshots;");
  const auto treesBefore = Count("SELECT COUNT(*) FROM trees;");

  struct Case {
    std::string space, id;
    std::int64_t left, right;
    std::string message;
    std::function<void(const std::function<void()>&)> expectThrow;
  };
  const auto invalid = [](const std::function<void()>& f) {
    EXPECT_THROW(f(), InvalidOperationError);
  };
  const auto null = [](const std::function<void()>& f) { EXPECT_THROW(f(), ArgumentNullError); };
  const auto range = [](const std::function<void()>& f) {
    EXPECT_THROW(f(), ArgumentOutOfRangeError);
  };
  const std::string fresh = SnapshotIdAt(30);
  const std::vector<Case> cases = {
      {"main", fresh, pending, complete,
       "Left snapshot is not finalized (status=0). seq=" + std::to_string(pending) + ".", invalid},
      {"main", fresh, complete, pending,
       "Right snapshot is not finalized (status=0). seq=" + std::to_string(pending) + ".", invalid},
      {"main", fresh, noRoot, complete,
       "Left snapshot does not have root_tree_hash. seq=" + std::to_string(noRoot) + ".", invalid},
      {"main", fresh, complete, noRoot,
       "Right snapshot does not have root_tree_hash. seq=" + std::to_string(noRoot) + ".",
       invalid},
      {"main", fresh, complete, windows,
       "Cannot fuse snapshots created with different path-key normalization (is_windows "
       "mismatch). left.is_windows=False, right.is_windows=True.",
       invalid},
      {"main", fresh, caseless, complete,
       "Cannot fuse snapshots created with different case sensitivity rules (case_sensitive "
       "mismatch). left.case_sensitive=False, right.case_sensitive=True.",
       invalid},
      {"main", SnapshotIdAt(6), complete, other,
       "Snapshot already exists in manifest.db: space='main', id='" + SnapshotIdAt(6) + "'.",
       invalid},
      {"main", fresh, complete, 999, "Snapshot not found in manifest.db. seq=999.", invalid},
      {" ", fresh, complete, other, "", null},
      {"main", "", complete, other, "", null},
      {"main", fresh, 0, other, "", range},
      {"main", fresh, complete, -1, "", range},
  };
  for (const auto& c : cases) {
    const auto run = [&] {
      db->FuseSnapshots(c.space, c.id, "x", 1, c.left, c.right, std::nullopt);
    };
    c.expectThrow(run);
    if (!c.message.empty()) {
      try {
        run();
      } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
      }
    }
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM snapshots;"), rowsBefore);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM trees;"), treesBefore);

  db->Dispose();
  EXPECT_THROW(db->FuseSnapshots("main", fresh, "x", 1, complete, other, std::nullopt),
               ObjectDisposedError);
}

// A directory of `count` files named <prefix><n>: about 92 bytes per entry in its payload.
std::vector<Entry> ManyFiles(const std::string& prefix, int count) {
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    entries.push_back(F::File(prefix + std::to_string(i), Content('C'), i));
  }
  return entries;
}

TEST_F(ManifestDbFuseTest, MergedPayloadsOver4MiBGoToTheTreeStoreWithoutSpoolFiles) {
  // Each side stays under 4 MiB; their union does not.
  const auto leftEntries = ManyFiles("l", 26000);
  const auto rightEntries = ManyFiles("r", 26000);
  const std::string leftBig = fixture.AddTree(leftEntries);
  const std::string rightBig = fixture.AddTree(rightEntries);
  const auto l = Snapshot(1, fixture.AddTree({F::Dir("big", leftBig)}));
  const auto r = Snapshot(2, fixture.AddTree({F::Dir("big", rightBig)}));

  const std::string id = SnapshotIdAt(3);
  Fuse(l, r, id);

  std::vector<Entry> all = leftEntries;
  all.insert(all.end(), rightEntries.begin(), rightEntries.end());
  const auto merged = F::Encode(all);
  ASSERT_GT(merged.size(), 4194304u);
  const std::string mergedHash = F::HashOf(merged);
  EXPECT_EQ(*fixture.Connect().QueryInt64("SELECT length(payload) FROM trees WHERE tree_hash='" +
                                          mergedHash + "';"),
            0);
  EXPECT_EQ(ZstdTreeObjectStore(fixture.TreeRoot(), 4).LoadTree(mergedHash), merged);
  const auto row = ReadRow(id);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->RootTreeHash, F::HashOf(F::Encode({F::Dir("big", mergedHash)})));
  EXPECT_EQ(row->Files, 52000);
  EXPECT_TRUE(!std::filesystem::exists(SpoolDir()) || std::filesystem::is_empty(SpoolDir()));
}

TEST_F(ManifestDbFuseTest, AFailedOrCanceledFuseLeavesNoRowAndNoTreeFile) {
  // "big" merges into a payload over 4 MiB (a new tree file) before "broken" fails, since names
  // are merged in order.
  const std::string leftBig = fixture.AddTree(ManyFiles("l", 26000));
  const std::string rightBig = fixture.AddTree(ManyFiles("r", 26000));
  const std::string missing = std::string(64, 'E');
  const std::string present = fixture.AddTree({F::File("p", Content('P'), 1)});
  const auto l = Snapshot(1, fixture.AddTree({F::Dir("big", leftBig), F::Dir("broken", present)}));
  const auto r = Snapshot(2, fixture.AddTree({F::Dir("big", rightBig), F::Dir("broken", missing)}));
  const auto rowsBefore = Count("SELECT COUNT(*) FROM snapshots;");
  const auto treesBefore = Count("SELECT COUNT(*) FROM trees;");
  const auto filesBefore = TreeFiles();

  try {
    Fuse(l, r, SnapshotIdAt(3));
    FAIL() << "a fuse over a missing tree must fail";
  } catch (const InvalidOperationError& e) {
    EXPECT_EQ(std::string(e.what()), "Tree not found in manifest.db. tree_hash=" + missing);
  }
  std::stop_source canceled;
  canceled.request_stop();
  EXPECT_THROW(Fuse(l, l, SnapshotIdAt(4), canceled.get_token()), OperationCanceledError);

  EXPECT_EQ(Count("SELECT COUNT(*) FROM snapshots;"), rowsBefore);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM trees;"), treesBefore);
  EXPECT_EQ(TreeFiles(), filesBefore);
  EXPECT_TRUE(!std::filesystem::exists(SpoolDir()) || std::filesystem::is_empty(SpoolDir()));
}

TEST_F(ManifestDbFuseTest, DamagedTreesAreReportedWithTheirHash) {
  const std::string junk = std::string(64, 'J');
  fixture.AddTreeRow(junk, {'K', 'T', 'R', 'E', 'E', 2, 0});
  const std::string truncated = std::string(64, 'T');
  auto cut = F::Encode({F::File("a", Content('A'), 1), F::File("b", Content('B'), 2)});
  cut.resize(cut.size() - 5);
  fixture.AddTreeRow(truncated, cut);
  const std::string good = fixture.AddTree({F::File("g", Content('G'), 1)});
  // Each payload is checked against its hash before it is decoded.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {junk, "Tree payload of tree_hash='" + junk + "' in manifest.db is damaged"},
      {truncated, "Tree payload of tree_hash='" + truncated + "' in manifest.db is damaged"},
  };
  int second = 1;
  for (const auto& [bad, message] : cases) {
    const auto l = Snapshot(second++, fixture.AddTree({F::Dir("d", good)}));
    const auto r = Snapshot(second++, fixture.AddTree({F::Dir("d", bad)}));
    try {
      Fuse(l, r, SnapshotIdAt(100 + second));
      ADD_FAILURE() << "damaged tree " << bad << " was accepted";
    } catch (const InvalidDataError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
    }
  }
}

TEST_F(ManifestDbFuseTest, NestingBeyondTheSafetyLimitIsRefused) {
  // Two chains of 4098 nested folders "d" that differ at every level.
  std::string left = fixture.AddTree({F::File("l", Content('L'), 1)});
  std::string right = fixture.AddTree({F::File("r", Content('R'), 1)});
  {
    SqliteConnection connection = fixture.Connect();
    SqliteTransaction tx(connection);
    SqliteStatement insert = connection.Prepare(
        "INSERT OR IGNORE INTO trees(tree_hash, entry_count, payload) VALUES(?1, 1, ?2);");
    for (int level = 0; level < 4098; ++level) {
      for (std::string* side : {&left, &right}) {
        const auto payload = F::Encode({F::Dir("d", *side)});
        *side = F::HashOf(payload);
        insert.Bind(1, *side).BindBlob(2, payload);
        insert.Run();
      }
    }
    tx.Commit();
  }
  const auto l = Snapshot(1, left);
  const auto r = Snapshot(2, right);
  try {
    Fuse(l, r, SnapshotIdAt(3));
    FAIL() << "a fuse deeper than the limit must fail";
  } catch (const InvalidOperationError& e) {
    EXPECT_EQ(std::string(e.what()), "Tree depth exceeded safety limit (4096).");
  }
}

TEST(TreeFuseMergerTest, MissingCollaboratorsAreArgumentErrors) {
  ManifestReadFixture fixture;
  SqliteConnection connection = fixture.Connect();
  SqliteTransaction tx(connection);
  Blake3HashCalculator::Blake3IncrementalHasher hasher;
  ZstdTreeObjectStore store(fixture.TreeRoot(), 4);
  const auto paramOf = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const ArgumentNullError& e) {
      return e.ParamName();
    }
    return std::string("<none>");
  };
  EXPECT_EQ(paramOf([&] { TreeFuseMerger(nullptr, &tx, true, &hasher, &store, "t"); }), "conn");
  EXPECT_EQ(paramOf([&] { TreeFuseMerger(&connection, nullptr, true, &hasher, &store, "t"); }),
            "tx");
  EXPECT_EQ(paramOf([&] { TreeFuseMerger(&connection, &tx, true, nullptr, &store, "t"); }),
            "hasher");
  EXPECT_EQ(paramOf([&] { TreeFuseMerger(&connection, &tx, true, &hasher, nullptr, "t"); }),
            "treeStore");
  EXPECT_EQ(paramOf([&] { TreeFuseMerger(&connection, &tx, true, &hasher, &store, " "); }),
            "tempRoot");
  TreeFuseMerger merger(&connection, &tx, true, &hasher, &store, "t");
  EXPECT_EQ(paramOf([&] { merger.FuseRootTrees("", "x"); }), "leftRootTreeHash");
  EXPECT_EQ(paramOf([&] { merger.FuseRootTrees("x", " "); }), "rightRootTreeHash");
}

TEST_F(ManifestDbFuseTest, ASideWhoseTreesAreNotTheCountsItsRowRecordsIsDamage) {
  // Two folders that are one tree of one file: 2 files, 2 folders.
  const std::string inner = fixture.AddTree({F::File("f", Content('F'), 1)});
  const std::string shared = fixture.AddTree({F::Dir("a", inner), F::Dir("b", inner)});
  const std::string other = fixture.AddTree({F::File("g", Content('G'), 1)});
  struct Case {
    TreeStats recorded;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{2, 2, 0, 0}, ""},
      {{1, 2, 0, 0}, "hold more files than the 1 their snapshot records"},
      {{2, 1, 0, 0}, "hold more folders than the 1 their snapshot records"},
      {{3, 2, 0, 0}, "records 3 files, 2 folders and 0 links, but its trees under root_tree_hash='" +
                         shared + "' hold 2, 2 and 0"},
  };
  int second = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto damaged = Snapshot(second++, shared);
    RecordingCounts(damaged, c.recorded.Files, c.recorded.Dirs, c.recorded.Symlinks);
    const auto plain = Snapshot(second++, other);
    for (const auto& [left, right] : {std::pair{damaged, plain}, std::pair{plain, damaged}}) {
      const std::string id = SnapshotIdAt(100 + second++);
      if (c.message.empty()) {
        EXPECT_EQ(Fuse(left, right, id).SnapshotId, id);
        continue;
      }
      try {
        Fuse(left, right, id);
        ADD_FAILURE() << "the fuse went through";
      } catch (const InvalidDataError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      }
      EXPECT_FALSE(ReadRow(id).has_value());
    }
  }
}

}  // namespace
}  // namespace kovra

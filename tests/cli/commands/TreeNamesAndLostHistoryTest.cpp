#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/common/Blake3HashCalculator.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/format/TreePayloadCodec.h"
#include "support/ChildProcess.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"
#include "support/TextSearch.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using test::Contains;
namespace fs = std::filesystem;
using test::DescribeTree;
using test::RunProcess;
using test::SnapshotWorkspace;
using test::TempDir;
using test::WriteFile;

// The names a Linux folder can hold that a cleaning join would merge, split or trim.
const std::vector<std::string> kValidNames{"a\\b", "back\\slash", "new\nline", "tab\there",
                                           " leading", "trailing ", " both "};
// Names that are not UTF-8 are not saved.
const std::vector<std::string> kInvalidNames{"bad\xff", "bad\xfe"};

void WriteNameTable(const SnapshotWorkspace& w) {
  for (const auto& name : kValidNames) WriteFile(w / name, "file " + name);
  WriteFile(w / "a/b", "the real a/b");
  WriteFile(w / "back/slash", "the real back/slash");
  for (const auto& name : kInvalidNames) WriteFile(w / name, "not saved");
}

std::map<std::string, std::string> WithoutInvalidNames(std::map<std::string, std::string> tree) {
  for (const auto& name : kInvalidNames) tree.erase(name);
  return tree;
}

TEST(TreeNamesTest, NamesComeBackByteForByteThroughExtractAndRestore) {
  SnapshotWorkspace w;
  WriteNameTable(w);
  const auto saved = WithoutInvalidNames(DescribeTree(w.Root()));
  ASSERT_EQ(w.Kovra({"save"}).exitCode, 0);

  TempDir out;
  const auto extract = w.Kovra({"extract", "--output", (out / "x").string(), "@0"});
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  EXPECT_EQ(DescribeTree(out / "x"), saved);
  std::vector<std::string> args{"/usr/bin/diff", "-r", "--no-dereference", "--exclude=.kovra"};
  for (const auto& name : kInvalidNames) args.push_back("--exclude=" + name);
  args.push_back(w.Root().string());
  args.push_back((out / "x").string());
  const auto diff = RunProcess(args);
  EXPECT_EQ(diff.exitCode, 0) << diff.out << diff.err;

  for (const auto& name : kValidNames) fs::remove(w / name);
  fs::remove_all(w / "a");
  fs::remove_all(w / "back");
  const auto restore = w.Kovra({"restore", "@0"});
  ASSERT_EQ(restore.exitCode, 0) << restore.err;
  EXPECT_EQ(WithoutInvalidNames(DescribeTree(w.Root())), saved);
}

std::string HashOf(const std::vector<std::uint8_t>& payload) {
  Blake3HashCalculator::Blake3IncrementalHasher hasher;
  hasher.Append(payload);
  return hasher.FinalizeHexAndReset();
}

// Points the newest snapshot at a chain of `levels` trees, each with two folders that are the
// next tree: no cycle, but 2^levels folders once expanded.
void ReplaceRootWithTwoWayChain(const SnapshotWorkspace& w, int levels) {
  SqliteConnection db((w / ".kovra/store/manifests/manifest.db").string(),
                      SqliteConnection::Mode::ReadWrite);
  SqliteStatement insert = db.Prepare(
      "INSERT OR IGNORE INTO trees(tree_hash, entry_count, payload, first_seen_seq) "
      "VALUES(?1, ?2, ?3, NULL);");
  std::vector<TreePayloadCodec::TreeEntry> entries{
      {TreePayloadCodec::kKindFile, "leaf.txt", std::string(64, 'A'), std::nullopt, 1, 0}};
  std::string hash;
  for (int level = 0; level <= levels; ++level) {
    const auto payload = TreePayloadCodec::EncodePayload(entries, true);
    hash = HashOf(payload);
    insert.Reset();
    insert.Bind(1, hash).Bind(2, static_cast<std::int64_t>(entries.size())).BindBlob(3, payload);
    insert.Run();
    entries = {{TreePayloadCodec::kKindDirectory, "a", hash, std::nullopt, 0, 0},
               {TreePayloadCodec::kKindDirectory, "b", hash, std::nullopt, 0, 0}};
  }
  SqliteStatement update = db.Prepare(
      "UPDATE snapshots SET root_tree_hash = ?1 WHERE seq = (SELECT MAX(seq) FROM snapshots);");
  update.Bind(1, hash);
  update.Run();
}

TEST(TreeNamesTest, SharedSubtreesAreCollectedOnceAndRefusedWhenTheyExpandBeyondTheRow) {
  SnapshotWorkspace w;
  WriteFile(w / "one.txt", "one");
  w.Save();
  ReplaceRootWithTwoWayChain(w, 40);

  const auto gc = w.Kovra({"gc", "--dry-run"});
  EXPECT_EQ(gc.exitCode, 0) << gc.err;
  TempDir out;
  const auto extract = w.Kovra({"extract", "--output", (out / "x").string(), "@0"});
  EXPECT_EQ(extract.exitCode, 1) << extract.err;
  EXPECT_TRUE(Contains(extract.err, "Error: The trees under root_tree_hash=")) << extract.err;
  const auto restore = w.Kovra({"restore", "@0"});
  EXPECT_EQ(restore.exitCode, 1) << restore.err;
  EXPECT_TRUE(fs::exists(w / "one.txt"));
}

TEST(LostHistoryTest, SaveAndGcRefuseBesideChunksWhenManifestDbIsEmptiedOrDeleted) {
  for (const bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "deleted" : "emptied");
    SnapshotWorkspace w;
    WriteFile(w / "one.txt", "one");
    w.Save();
    const fs::path db = w / ".kovra/store/manifests/manifest.db";
    const std::size_t chunks = w.ChunkFiles().size();
    ASSERT_GT(chunks, 0u);
    if (deleted) {
      fs::remove(db);
    } else {
      fs::resize_file(db, 0);
    }
    const auto snapshotsBefore = DescribeTree(w / ".kovra/snapshots", {});

    const auto save = w.Kovra({"save"});
    EXPECT_EQ(save.exitCode, 1) << save.err;
    EXPECT_TRUE(Contains(save.err, "Nothing was changed.")) << save.err;
    const auto gc = w.Kovra({"gc"});
    EXPECT_NE(gc.exitCode, 0) << gc.out;
    EXPECT_NE(gc.exitCode, 99) << gc.err;

    EXPECT_EQ(w.ChunkFiles().size(), chunks);
    EXPECT_EQ(fs::exists(db), !deleted);
    if (!deleted) {
      EXPECT_EQ(fs::file_size(db), 0u);
    }
    EXPECT_EQ(DescribeTree(w / ".kovra/snapshots", {}), snapshotsBefore);
  }
}

TEST(LostHistoryTest, GcRefusesWhileASnapshotFolderHasNoRow) {
  SnapshotWorkspace w;
  WriteFile(w / "one.txt", "one");
  const std::string id = w.Save();
  const std::size_t chunks = w.ChunkFiles().size();
  w.Sql("DELETE FROM snapshots WHERE snapshot_id = '" + id + "';");

  const auto gc = w.Kovra({"gc"});
  EXPECT_EQ(gc.exitCode, 1) << gc.err;
  EXPECT_TRUE(Contains(gc.err, "GC refused: 1 snapshot folder(s) have no row")) << gc.err;
  EXPECT_EQ(w.ChunkFiles().size(), chunks);
}

}  // namespace
}  // namespace kovra

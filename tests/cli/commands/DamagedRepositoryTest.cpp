#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "support/ChildProcess.h"
#include "support/RandomBytes.h"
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
using test::RandomBytes;

constexpr std::size_t kBigFileSize = 3000000;
const std::string kText = "the text file of the damage table\n";

std::string ReadAll(const fs::path& path) { return test::ReadFile(path); }

fs::path ChunkPath(const SnapshotWorkspace& w, const std::string& id) {
  return w / (".kovra/store/cas/" + id.substr(0, 2) + "/" + id.substr(2, 2) + "/" + id + ".zst");
}

// The first chunk of the one file of `bytes` bytes.
std::string ChunkOfFileSized(const SnapshotWorkspace& w, std::size_t bytes) {
  return w.Sql("SELECT cc.chunk_id FROM content_chunks cc JOIN contents c ON c.content_hash = "
               "cc.content_hash WHERE c.bytes = " +
               std::to_string(bytes) + " ORDER BY cc.ord LIMIT 1;");
}

fs::path OnlyTreeFile(const SnapshotWorkspace& w) {
  std::vector<fs::path> found;
  for (const auto& e : fs::recursive_directory_iterator(w / ".kovra/store/trees")) {
    if (e.is_regular_file() && e.path().extension() == ".zst") found.push_back(e.path());
  }
  EXPECT_EQ(found.size(), 1u);
  return found.empty() ? fs::path() : found.front();
}

void Truncate(const fs::path& path, std::uintmax_t size) { fs::resize_file(path, size); }

void FlipByte(const fs::path& path, std::size_t at) {
  std::string bytes = ReadAll(path);
  bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  WriteFile(path, bytes);
}

// Rewrites the stored payload of the tree that holds `name`, with one byte of the name changed.
void ChangeNameByteInPayload(const SnapshotWorkspace& w, const std::string& name) {
  SqliteConnection db((w / ".kovra/store/manifests/manifest.db").string(),
                      SqliteConnection::Mode::ReadWrite);
  SqliteStatement select = db.Prepare("SELECT tree_hash, payload FROM trees;");
  std::string hash;
  std::vector<std::uint8_t> payload;
  while (select.Step()) {
    const auto blob = select.GetBlob(1);
    const std::string text(blob.begin(), blob.end());
    const auto at = text.find(name);
    if (at == std::string::npos) continue;
    hash = select.GetText(0);
    payload.assign(blob.begin(), blob.end());
    payload[at] = static_cast<std::uint8_t>(payload[at] ^ 0x20);
  }
  ASSERT_FALSE(hash.empty());
  SqliteStatement update = db.Prepare("UPDATE trees SET payload = ?1 WHERE tree_hash = ?2;");
  update.BindBlob(1, payload).Bind(2, hash);
  update.Run();
}

// A small working folder with the three kinds of stored object a damage can hit: one 3 MB
// chunk, a text file in a folder whose tree lives in manifest.db, and a folder of long links
// whose tree payload is over 4 MiB and so lives in a tree file.
class DamagedRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(w_ / "big.bin", RandomBytes(kBigFileSize, 11));
    WriteFile(w_ / "docs/text.txt", kText);
    fs::create_directories(w_ / "links");
    for (int i = 0; i < 1100; ++i) {
      fs::create_symlink("/" + std::string(4000, static_cast<char>('a' + i % 26)) +
                             std::to_string(i),
                         w_ / "links" / fmt::format("l{}", i));
    }
    w_.Save();
  }

  SnapshotWorkspace w_;
  TempDir out_;
};

fs::path BigChunk(const SnapshotWorkspace& w) {
  return ChunkPath(w, ChunkOfFileSized(w, kBigFileSize));
}

struct DamageCase {
  const char* name;
  const char* what;
  void (*damage)(const SnapshotWorkspace&);
};

// The case's name in the test's listing.
void PrintTo(const DamageCase& damage, std::ostream* out) { *out << damage.name; }

const DamageCase kDamages[] = {
    {"ChunkFlipMiddle", "chunk bit flip in the middle",
     [](const SnapshotWorkspace& w) {
       const fs::path chunk = BigChunk(w);
       FlipByte(chunk, fs::file_size(chunk) / 2);
     }},
    {"ChunkFlipEnd", "chunk bit flip at the end",
     [](const SnapshotWorkspace& w) {
       const fs::path chunk = BigChunk(w);
       FlipByte(chunk, fs::file_size(chunk) - 1);
     }},
    {"ChunkCopiedOverAnother", "chunk copied over another",
     [](const SnapshotWorkspace& w) {
       fs::copy_file(ChunkPath(w, ChunkOfFileSized(w, kText.size())), BigChunk(w),
                     fs::copy_options::overwrite_existing);
     }},
    {"ChunkHeaderFlip", "chunk header flip",
     [](const SnapshotWorkspace& w) { FlipByte(BigChunk(w), 0); }},
    {"ChunkTruncated", "chunk truncated",
     [](const SnapshotWorkspace& w) {
       const fs::path chunk = BigChunk(w);
       Truncate(chunk, fs::file_size(chunk) / 2);
     }},
    {"ChunkDeleted", "chunk deleted", [](const SnapshotWorkspace& w) { fs::remove(BigChunk(w)); }},
    {"ChunkReplacedByLink", "chunk replaced by a link",
     [](const SnapshotWorkspace& w) {
       const fs::path chunk = BigChunk(w);
       fs::remove(chunk);
       fs::create_symlink(ChunkPath(w, ChunkOfFileSized(w, kText.size())), chunk);
     }},
    {"TreeFileTruncated", "tree file truncated",
     [](const SnapshotWorkspace& w) {
       const fs::path tree = OnlyTreeFile(w);
       Truncate(tree, fs::file_size(tree) / 2);
     }},
    {"PayloadNameByte", "one name byte in a stored payload",
     [](const SnapshotWorkspace& w) { ChangeNameByteInPayload(w, "text.txt"); }},
    {"SubtreeRowDeleted", "a subtree row deleted",
     [](const SnapshotWorkspace& w) {
       w.Sql("DELETE FROM trees WHERE length(payload) > 0 AND tree_hash NOT IN (SELECT "
             "root_tree_hash FROM snapshots);");
     }},
};

// One damage per case, so the damages run side by side.
class DamagedRepositoryCases : public DamagedRepositoryTest,
                               public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedRepositoryCases, DamageIsReportedAndRestoreKeepsTheWorkingCopyAndFullSaveMendsIt) {
  const DamageCase& c = GetParam();
  SCOPED_TRACE(c.what);
  const auto saved = DescribeTree(w_.Root());
  c.damage(w_);

  const fs::path output = out_ / "x";
  const auto extract = w_.Kovra({"extract", "--output", output.string(), "@0"});
  EXPECT_NE(extract.exitCode, 0) << extract.out;
  EXPECT_NE(extract.exitCode, 99) << extract.err;
  EXPECT_TRUE(Contains(extract.err, "Error: ")) << extract.err;
  EXPECT_FALSE(Contains(extract.err, "Crash report")) << extract.err;

  const auto restore = w_.Kovra({"restore", "@0"});
  EXPECT_NE(restore.exitCode, 99) << restore.err;
  EXPECT_FALSE(Contains(restore.err, "Crash report")) << restore.err;
  EXPECT_EQ(DescribeTree(w_.Root()), saved);

  const auto full = w_.Kovra({"save", "--full"});
  ASSERT_EQ(full.exitCode, 0) << full.err;
  const fs::path mended = out_ / "m";
  const auto again = w_.Kovra({"extract", "--output", mended.string(), "@0"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(DescribeTree(mended), saved);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedRepositoryCases, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DamagedRepositoryTest, ADamagedChunkIsNamedWithItsFileAndRestoreLeavesTheGoodCopy) {
  const std::string id = ChunkOfFileSized(w_, kBigFileSize);
  FlipByte(ChunkPath(w_, id), fs::file_size(ChunkPath(w_, id)) / 2);
  WriteFile(w_ / "big.bin", "changed since the save");
  const auto before = DescribeTree(w_.Root());

  const auto r = w_.Kovra({"restore", "@0"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "Error: The file 'big.bin' cannot be written: Chunk " + id +
                                  " is damaged"))
      << r.err;
  EXPECT_EQ(DescribeTree(w_.Root()), before);
  EXPECT_TRUE(fs::is_empty(w_ / ".kovra/tmp") || !fs::exists(w_ / ".kovra/tmp/restore-stash") ||
              fs::is_empty(w_ / ".kovra/tmp/restore-stash"));
}

}  // namespace
}  // namespace kovra

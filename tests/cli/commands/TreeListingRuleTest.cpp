#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/common/Blake3HashCalculator.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/format/TreePayloadCodec.h"
#include "support/SnapshotWorkspace.h"
#include "support/TempDir.h"
#include "support/TextSearch.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::Contains;
using test::SnapshotWorkspace;
using test::TempDir;
using test::WriteFile;

// One entry of a crafted tree; a folder's listing is written in exactly the order given.
struct Node {
  std::uint8_t kind = TreePayloadCodec::kKindFile;
  std::string name;
  std::vector<Node> children;
};

Node File(std::string name) { return {TreePayloadCodec::kKindFile, std::move(name), {}}; }
Node Link(std::string name) { return {TreePayloadCodec::kKindSymlink, std::move(name), {}}; }
Node Folder(std::string name, std::vector<Node> children) {
  return {TreePayloadCodec::kKindDirectory, std::move(name), std::move(children)};
}

// Writes KTREE version 1 bytes by hand, since the codec's encoder would sort the entries.
class RawPayload {
 public:
  explicit RawPayload(std::size_t count) {
    for (const char c : std::string("KTREE")) bytes_.push_back(static_cast<std::uint8_t>(c));
    bytes_.push_back(1);
    Varint(count);
  }
  void Byte(std::uint8_t value) { bytes_.push_back(value); }
  void Text(const std::string& text) {
    Varint(text.size());
    bytes_.insert(bytes_.end(), text.begin(), text.end());
  }
  void Int64(std::int64_t value) {
    for (int i = 0; i < 8; ++i) {
      bytes_.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i)));
    }
  }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  void Varint(std::size_t value) {
    while (value >= 0x80) {
      bytes_.push_back(static_cast<std::uint8_t>(value | 0x80));
      value >>= 7;
    }
    bytes_.push_back(static_cast<std::uint8_t>(value));
  }
  std::vector<std::uint8_t> bytes_;
};

// Stores crafted trees in a workspace's manifest.db as real rows, every file holding the content
// of the saved "one.txt", and points the newest snapshot's row at them with counts that match.
class TreeCrafter {
 public:
  explicit TreeCrafter(const SnapshotWorkspace& w)
      : db_((w / ".kovra/store/manifests/manifest.db").string(),
            SqliteConnection::Mode::ReadWrite),
        content_(w.Sql("SELECT content_hash FROM contents WHERE bytes = 3;")) {}

  void ReplaceRoot(const std::vector<Node>& listing) {
    const std::string root = Store(listing);
    SqliteStatement update = db_.Prepare(
        "UPDATE snapshots SET root_tree_hash = ?1, file_count = ?2, dir_count = ?3, "
        "symlink_count = ?4, total_bytes = ?5 WHERE seq = (SELECT MAX(seq) FROM snapshots);");
    update.Bind(1, root).Bind(2, files_).Bind(3, dirs_).Bind(4, links_).Bind(5, files_ * 3);
    update.Run();
  }

 private:
  std::string Store(const std::vector<Node>& listing) {
    RawPayload payload(listing.size());
    for (const Node& node : listing) {
      payload.Byte(node.kind);
      payload.Text(node.name);
      if (node.kind == TreePayloadCodec::kKindFile) {
        ++files_;
        payload.Text(content_);
        payload.Int64(3);
        payload.Int64(638000000000000000);
      } else if (node.kind == TreePayloadCodec::kKindDirectory) {
        ++dirs_;
        payload.Text(Store(node.children));
      } else {
        ++links_;
        payload.Text("file");
        payload.Text("one.txt");
      }
    }
    Blake3HashCalculator::Blake3IncrementalHasher hasher;
    hasher.Append(payload.Bytes());
    const std::string hash = hasher.FinalizeHexAndReset();
    SqliteStatement insert = db_.Prepare(
        "INSERT OR IGNORE INTO trees(tree_hash, entry_count, payload, first_seen_seq) "
        "VALUES(?1, ?2, ?3, NULL);");
    insert.Bind(1, hash)
        .Bind(2, static_cast<std::int64_t>(listing.size()))
        .BindBlob(3, payload.Bytes());
    insert.Run();
    return hash;
  }

  SqliteConnection db_;
  std::string content_;
  std::int64_t files_ = 0;
  std::int64_t dirs_ = 0;
  std::int64_t links_ = 0;
};

// No save writes a tree that names an entry twice, lists its names out of order, or holds
// ".kovra" at the snapshot's root. The checking commands call such a snapshot damaged (6), naming
// the entry, and extract and restore refuse it (1) before they write anything. A ".kovra" below
// the root is ordinary user data.
TEST(TreeListingRuleTest, ChecksRefuseWhatExtractAndRestoreRefuse) {
  const struct {
    std::string name;
    std::vector<Node> root;
    std::string message;  // empty: the snapshot is sound
  } cases[] = {
      {"a link, then a folder, both named d",
       {File("a.txt"), Link("d"), Folder("d", {File("in.txt")})},
       "The tree entry 'd' is listed twice"},
      {"the same name twice below the root",
       {Folder("sub", {File("x.txt"), File("x.txt")})},
       "The tree entry 'sub/x.txt' is listed twice"},
      {"names out of order", {File("b.txt"), File("a.txt")},
       "The tree entry 'a.txt' is listed after 'b.txt', out of order"},
      {"the repository folder's name at the root",
       {Folder(".kovra", {File("config.json")}), File("a.txt")},
       "The tree entry '.kovra' at the snapshot's root would stand in place of the repository "
       "folder"},
      {"the repository folder's name below the root",
       {Folder("sub", {Folder(".kovra", {File("config.json")})})},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SnapshotWorkspace w;
    WriteFile(w / "one.txt", "one");
    w.Save();
    TreeCrafter(w).ReplaceRoot(c.root);
    const bool sound = c.message.empty();

    const auto verify = w.Kovra({"verify", "@0"});
    EXPECT_EQ(verify.exitCode, sound ? 0 : 6) << verify.out << verify.err;
    const auto validate = w.Kovra({"validate", "@0"});
    EXPECT_EQ(validate.exitCode, sound ? 0 : 6) << validate.out << validate.err;
    TempDir out;
    const auto extract = w.Kovra({"extract", "--output", (out / "x").string(), "@0"});
    EXPECT_EQ(extract.exitCode, sound ? 0 : 1) << extract.err;
    const auto restore = w.Kovra({"restore", "@0"});
    EXPECT_EQ(restore.exitCode, sound ? 0 : 1) << restore.err;
    if (sound) {
      EXPECT_TRUE(fs::is_regular_file(out / "x/sub/.kovra/config.json"));
      EXPECT_TRUE(fs::is_regular_file(w / "sub/.kovra/config.json"));
      continue;
    }
    EXPECT_TRUE(Contains(verify.out, "  - " + c.message)) << verify.out;
    EXPECT_TRUE(Contains(validate.out, c.message)) << validate.out;
    EXPECT_TRUE(Contains(extract.err, "Error: " + c.message)) << extract.err;
    EXPECT_TRUE(Contains(restore.err, "Error: " + c.message)) << restore.err;
    EXPECT_FALSE(fs::exists(out / "x"));
    EXPECT_TRUE(fs::is_regular_file(w / "one.txt"));
    EXPECT_FALSE(fs::exists(w / "a.txt"));
    EXPECT_FALSE(fs::exists(w / "sub"));
  }
}

}  // namespace
}  // namespace kovra

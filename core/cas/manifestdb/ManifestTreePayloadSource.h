#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/common/IReadStream.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/format/TreePayloadCodec.h"
#include "core/format/TreePayloadLruCache.h"

namespace kovra {

class ManifestDbReader;
class SqliteConnection;

// Finds the entries of one tree for a walk. A payload stored in manifest.db is checked and
// decoded where SQLite holds the row, never copied: the cursor keeps the lookup statement on
// that row until it is destroyed, and the source prepares another lookup for each cursor open
// at the same time. A tree met twice is looked up twice. A payload stored as a tree file (an
// empty payload in the database) is streamed from the tree store through a 64 KiB buffer and
// never held whole, and its hash is remembered so the database is not asked again. Owned by one
// walk on one thread; the reader and the connection must outlive it, and it must outlive every
// cursor it opened.
class ManifestTreePayloadSource {
 public:
  // The entries of one tree in stored order. Next throws InvalidDataError "Invalid KTREE payload
  // for tree_hash='<hash>'." when the header or an entry cannot be decoded, after the entries
  // before it were returned; a streamed tree file is read to its end after the last entry, so
  // its hash check (see ZstdTreeObjectStore::OpenTreeReadStream) runs before Next returns false.
  // Owns the payload, the lookup on its row or the open tree file until destroyed.
  class Cursor {
   public:
    Cursor(std::string treeHash, TreePayloadLruCache::Payload payload);
    Cursor(std::string treeHash, std::unique_ptr<IReadStream> stream);
    // Over the payload in column 0 of the row `lookup` stands on; the lookup goes back to
    // `lender` when the cursor is destroyed.
    Cursor(std::string treeHash, SqliteStatement lookup, ManifestTreePayloadSource& lender);
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    bool Next(TreePayloadCodec::TreeEntry& entry);

   private:
    std::string treeHash_;
    TreePayloadLruCache::Payload payload_;
    std::optional<SqliteStatement> lookup_;
    ManifestTreePayloadSource* lender_ = nullptr;
    std::unique_ptr<IReadStream> stream_;
    std::optional<TreePayloadCodec::TreeEntryEnumerator> inMemory_;
    std::optional<TreePayloadCodec::TreeEntryStreamEnumerator> streamed_;
  };

  ManifestTreePayloadSource(ManifestDbReader& reader, SqliteConnection& connection);

  // InvalidDataError "Tree payload not found for tree_hash='<hash>'." when manifest.db has no
  // payload for the hash, "The tree file of tree_hash='<hash>' is missing: ..." when its tree
  // file is, and (TreePayloadHashCheck) when the payload in manifest.db does not hash to it;
  // other tree-store failures pass through.
  std::unique_ptr<Cursor> Open(const std::string& treeHash);

 private:
  SqliteStatement TakeLookup();
  void GiveBack(SqliteStatement lookup) noexcept;

  ManifestDbReader& reader_;
  SqliteConnection& connection_;
  // Prepared lookups that no cursor stands on; a reader that keeps one cursor open at a time
  // uses one lookup for the whole walk.
  std::vector<SqliteStatement> idle_;
  std::size_t prepared_ = 0;
  std::unordered_set<std::string> external_;
};

}  // namespace kovra

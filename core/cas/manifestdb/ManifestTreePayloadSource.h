#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "core/common/IReadStream.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/format/TreePayloadCodec.h"
#include "core/format/TreePayloadLruCache.h"

namespace kovra {

class ManifestDbReader;
class SqliteConnection;

// Finds the entries of one tree for a walk: payloads stored in manifest.db are read with one
// prepared statement and kept in the walk's LRU cache (512 items, 32 MiB); a payload stored as a
// tree file (an empty payload in the database) is streamed from the tree store through a 64 KiB
// buffer and never held whole or cached, and its hash is remembered so the database is not asked
// again. Owned by one walk on one thread; the reader and the connection must outlive it.
class ManifestTreePayloadSource {
 public:
  // The entries of one tree in stored order. Next throws InvalidDataError "Invalid KTREE payload
  // for tree_hash='<hash>'." when the header or an entry cannot be decoded, after the entries
  // before it were returned; a streamed tree file is read to its end after the last entry, so
  // its hash check (see ZstdTreeObjectStore::OpenTreeReadStream) runs before Next returns false.
  // Owns the payload or the open tree file until destroyed.
  class Cursor {
   public:
    Cursor(std::string treeHash, TreePayloadLruCache::Payload payload);
    Cursor(std::string treeHash, std::unique_ptr<IReadStream> stream);
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    bool Next(TreePayloadCodec::TreeEntry& entry);

   private:
    std::string treeHash_;
    TreePayloadLruCache::Payload payload_;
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
  ManifestDbReader& reader_;
  SqliteStatement query_;
  TreePayloadLruCache cache_;
  std::unordered_set<std::string> external_;
};

}  // namespace kovra

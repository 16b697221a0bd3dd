#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "core/cas/manifestdb/InClause512.h"
#include "core/common/sqlite/SqliteConnection.h"

namespace kovra {

// Tells which chunk ids a row of manifest.db names, for the undo of a save: the chunk files a
// save created are deleted again only when no row names them. A full save re-creates a chunk
// file that went missing, and that file counts as created by it, yet older snapshots need it.
//
// Reads committed rows only, through a read-only connection of its own; the caller holds the
// repository lock and has ended its own writer, so every row it sees belongs to a snapshot that
// stays. Owned by one thread. SqliteError when the file cannot be opened or read; a caller that
// cannot tell must keep the files.
class ManifestDbChunkReferences {
 public:
  explicit ManifestDbChunkReferences(const std::string& manifestPath);
  ManifestDbChunkReferences(const ManifestDbChunkReferences&) = delete;
  ManifestDbChunkReferences& operator=(const ManifestDbChunkReferences&) = delete;

  // The ids of `chunkIds` (at most InClause512::kParameterCount) that a content_chunks row names.
  std::unordered_set<std::string> FindReferenced(const std::vector<std::string>& chunkIds);

 private:
  SqliteConnection connection_;
  InClause512 batch_;
};

}  // namespace kovra

#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace kovra {

// Tells which content hashes already have a committed row in manifest.db, so a save can leave
// the rows it would only find present out of the snapshot writer's queue: the writer is one
// thread for the whole save, and an INSERT OR IGNORE per unchanged file was its largest cost.
//
// Each call reads through a read-only connection of its own (taken from a small pool, opened on
// first need, one per caller running at that moment), so the workers of a save probe in parallel
// beside the writer. A WAL reader sees committed rows only: a row the running save's writer has
// not yet committed is answered absent, and the writer's INSERT OR IGNORE then settles it.
//
// What the answer relies on: a committed content row stays while the repository lock is held by
// the asking save. Rows are only ever removed for a snapshot that never completed (the failed
// writer's own clean-up, and the clean-up of pending rows when manifest.db is opened for writing,
// which has run before the save's writer started); gc and snapshot deletion keep content rows.
//
// Thread-safe. `manifestPath` must name an existing manifest.db whose schema the owner has
// checked. SQLite failures throw SqliteError; the caller may then fall back to queuing every row.
class ManifestDbContentPresence {
 public:
  explicit ManifestDbContentPresence(std::string manifestPath);
  ~ManifestDbContentPresence();
  ManifestDbContentPresence(const ManifestDbContentPresence&) = delete;
  ManifestDbContentPresence& operator=(const ManifestDbContentPresence&) = delete;

  // One flag per hash, in the order given: true when a committed row names that hash. Any number
  // of hashes, repeats allowed; one index probe per distinct hash.
  std::vector<bool> FindStored(std::span<const std::string> contentHashes);

 private:
  struct Reader;

  std::unique_ptr<Reader> Borrow();
  void Return(std::unique_ptr<Reader> reader);

  const std::string manifestPath_;
  std::mutex poolMutex_;
  std::vector<std::unique_ptr<Reader>> idle_;
};

}  // namespace kovra

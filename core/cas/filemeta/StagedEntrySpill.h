#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/cas/filemeta/FileMetaCacheEntry.h"
#include "core/common/ConcurrentBitFilter.h"

namespace kovra {

class SqliteConnection;
class SqliteStatement;

// The staged file-metadata entries that a StagedFileMetaCache keeps beyond its memory budget, in
// a private temporary SQLite database: SQLite removes its file as soon as it is opened and frees
// it when the connection closes, so nothing of it outlives the process, even a killed one. A
// fixed-size filter answers most lookups of paths that were never spilled without a query, so a
// save that stages every file pays nothing for its lookups.
//
// Put, Find and Read share one connection and must not overlap; MayContain is thread-safe and
// may run beside them. Failures are SqliteError.
class StagedEntrySpill {
 public:
  StagedEntrySpill();
  ~StagedEntrySpill();
  StagedEntrySpill(const StagedEntrySpill&) = delete;
  StagedEntrySpill& operator=(const StagedEntrySpill&) = delete;

  // Stores the entries in one transaction; an entry replaces one stored earlier for its path.
  void Put(std::span<const FileMetaCacheEntry> entries);
  std::optional<FileMetaCacheEntry> Find(std::string_view logicalPath);
  // False when no Put has stored `logicalPath`; true also for some paths that were never stored.
  // A Put under way may have made its paths answer true before their rows are readable.
  bool MayContain(std::string_view logicalPath) const noexcept;
  // Reads the stored entries in byte order of their paths. Valid while the spill lives and no Put
  // runs.
  class Cursor {
   public:
    ~Cursor();
    Cursor(Cursor&&) noexcept;
    // Appends up to `batchSize` entries to `batch`; false when none was left.
    bool Next(std::vector<FileMetaCacheEntry>& batch, std::size_t batchSize);

   private:
    friend class StagedEntrySpill;
    explicit Cursor(std::unique_ptr<SqliteStatement> select);
    std::unique_ptr<SqliteStatement> select_;
    // A finished statement must not be stepped again: SQLite would start it over.
    bool done_ = false;
  };
  Cursor Read();

 private:
  void Remember(std::string_view logicalPath) noexcept;

  static constexpr std::size_t kFilterBits = std::size_t{1} << 23;
  std::unique_ptr<SqliteConnection> connection_;
  ConcurrentBitFilter filter_;
};

}  // namespace kovra

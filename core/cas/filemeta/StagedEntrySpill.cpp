#include "core/cas/filemeta/StagedEntrySpill.h"

#include <algorithm>
#include <memory>

#include "core/cas/filemeta/ChunkListJson.h"
#include "core/cas/filemeta/FileMetaRowDecoder.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/common/sqlite/SqliteTransaction.h"

namespace kovra {

StagedEntrySpill::StagedEntrySpill()
    : connection_(std::make_unique<SqliteConnection>("", SqliteConnection::Mode::ReadWriteCreate)),
      filter_(kFilterBits) {
  // Only this process reads the file, and losing it loses nothing: no journal, no syncs. The
  // rows live in path order (no rowid) and are put in that order, so writing them and reading
  // them back are each one pass over the pages instead of a page read per row; large pages make
  // either pass a few hundred system calls for a save of many thousand files.
  connection_->Execute(
      "PRAGMA page_size=65536; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; "
      "PRAGMA cache_size=-2048; "
      "CREATE TABLE staged (logical_path TEXT PRIMARY KEY, length INTEGER NOT NULL, "
      "ticks INTEGER NOT NULL, content_hash TEXT NOT NULL, chunks TEXT NOT NULL) WITHOUT ROWID;");
}

StagedEntrySpill::~StagedEntrySpill() = default;

void StagedEntrySpill::Put(std::span<const FileMetaCacheEntry> entries) {
  SqliteTransaction transaction(*connection_);
  SqliteStatement insert = connection_->Prepare(
      "INSERT INTO staged (logical_path, length, ticks, content_hash, chunks) "
      "VALUES ($p, $len, $ticks, $hash, $chunks) ON CONFLICT(logical_path) DO UPDATE SET "
      "length=excluded.length, ticks=excluded.ticks, content_hash=excluded.content_hash, "
      "chunks=excluded.chunks;");
  std::vector<const FileMetaCacheEntry*> inPathOrder;
  inPathOrder.reserve(entries.size());
  for (const FileMetaCacheEntry& entry : entries) inPathOrder.push_back(&entry);
  std::sort(inPathOrder.begin(), inPathOrder.end(),
            [](const FileMetaCacheEntry* a, const FileMetaCacheEntry* b) {
              return a->logicalPath < b->logicalPath;
            });
  for (const FileMetaCacheEntry* next : inPathOrder) {
    const FileMetaCacheEntry& entry = *next;
    const std::string chunks = ChunkListJson::Serialize(entry.chunks);
    insert.Bind(1, entry.logicalPath)
        .Bind(2, entry.length)
        .Bind(3, entry.lastWriteTimeUtc)
        .Bind(4, entry.contentHash)
        .Bind(5, chunks);
    insert.Run();
    Remember(entry.logicalPath);
  }
  transaction.Commit();
}

std::optional<FileMetaCacheEntry> StagedEntrySpill::Find(std::string_view logicalPath) {
  if (!MayContain(logicalPath)) return std::nullopt;
  SqliteStatement select = connection_->Prepare(
      "SELECT length, content_hash, ticks, chunks FROM staged WHERE logical_path = $p;");
  select.Bind(1, logicalPath);
  if (!select.Step()) return std::nullopt;
  return FileMetaRowDecoder::FromTicksAndBlob(std::string(logicalPath), select.GetInt64(0),
                                              select.GetText(1), select.GetInt64(2),
                                              select.GetBlob(3));
}

StagedEntrySpill::Cursor::Cursor(std::unique_ptr<SqliteStatement> select)
    : select_(std::move(select)) {}
StagedEntrySpill::Cursor::~Cursor() = default;
StagedEntrySpill::Cursor::Cursor(Cursor&&) noexcept = default;

StagedEntrySpill::Cursor StagedEntrySpill::Read() {
  return Cursor(std::make_unique<SqliteStatement>(connection_->Prepare(
      "SELECT logical_path, length, content_hash, ticks, chunks FROM staged ORDER BY logical_path;")));
}

bool StagedEntrySpill::Cursor::Next(std::vector<FileMetaCacheEntry>& batch,
                                    std::size_t batchSize) {
  const std::size_t before = batch.size();
  while (!done_ && batch.size() - before < batchSize) {
    if (!select_->Step()) {
      done_ = true;
      break;
    }
    // Entries were encoded here from valid entries; one that no longer decodes is left out,
    // which costs the next save one re-hash of that file.
    auto entry = FileMetaRowDecoder::FromTicksAndBlob(select_->GetText(0), select_->GetInt64(1),
                                                      select_->GetText(2), select_->GetInt64(3),
                                                      select_->GetBlob(4));
    if (entry) batch.push_back(std::move(*entry));
  }
  return batch.size() > before;
}

bool StagedEntrySpill::MayContain(std::string_view logicalPath) const noexcept {
  return filter_.MayContain(logicalPath);
}

void StagedEntrySpill::Remember(std::string_view logicalPath) noexcept {
  filter_.Add(logicalPath);
}

}  // namespace kovra

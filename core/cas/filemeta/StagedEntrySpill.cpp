#include "core/cas/filemeta/StagedEntrySpill.h"

#include <functional>
#include <memory>

#include "core/cas/filemeta/ChunkListJson.h"
#include "core/cas/filemeta/FileMetaRowDecoder.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/common/sqlite/SqliteTransaction.h"

namespace kovra {
namespace {

std::uint64_t Mix(std::uint64_t value) noexcept {
  value ^= value >> 33;
  value *= 0xff51afd7ed558ccdULL;
  value ^= value >> 33;
  value *= 0xc4ceb9fe1a85ec53ULL;
  return value ^ (value >> 33);
}

}  // namespace

StagedEntrySpill::StagedEntrySpill()
    : connection_(std::make_unique<SqliteConnection>("", SqliteConnection::Mode::ReadWriteCreate)),
      filter_(kFilterBits / 64) {
  // Only this process reads the file, and losing it loses nothing: no journal, no syncs.
  connection_->Execute(
      "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-2048; "
      "CREATE TABLE staged (logical_path TEXT PRIMARY KEY, length INTEGER NOT NULL, "
      "ticks INTEGER NOT NULL, content_hash TEXT NOT NULL, chunks TEXT NOT NULL);");
}

StagedEntrySpill::~StagedEntrySpill() = default;

void StagedEntrySpill::Put(std::span<const FileMetaCacheEntry> entries) {
  SqliteTransaction transaction(*connection_);
  SqliteStatement insert = connection_->Prepare(
      "INSERT INTO staged (logical_path, length, ticks, content_hash, chunks) "
      "VALUES ($p, $len, $ticks, $hash, $chunks) ON CONFLICT(logical_path) DO UPDATE SET "
      "length=excluded.length, ticks=excluded.ticks, content_hash=excluded.content_hash, "
      "chunks=excluded.chunks;");
  for (const FileMetaCacheEntry& entry : entries) {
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
  std::uint64_t hash = std::hash<std::string_view>{}(logicalPath);
  for (int probe = 0; probe < 4; ++probe) {
    hash = Mix(hash + static_cast<std::uint64_t>(probe));
    const std::size_t bit = hash % kFilterBits;
    const std::uint64_t word = filter_[bit / 64].load(std::memory_order_relaxed);
    if ((word & (std::uint64_t{1} << (bit % 64))) == 0) return false;
  }
  return true;
}

void StagedEntrySpill::Remember(std::string_view logicalPath) noexcept {
  std::uint64_t hash = std::hash<std::string_view>{}(logicalPath);
  for (int probe = 0; probe < 4; ++probe) {
    hash = Mix(hash + static_cast<std::uint64_t>(probe));
    const std::size_t bit = hash % kFilterBits;
    filter_[bit / 64].fetch_or(std::uint64_t{1} << (bit % 64), std::memory_order_relaxed);
  }
}

}  // namespace kovra

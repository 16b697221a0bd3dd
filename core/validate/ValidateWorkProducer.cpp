/*
 * Turns the tree walk's rows into work items, looking up chunk rows in batches rather than once
 * per file. ProduceFilesFromTree sends an item at once when it needs no lookup and otherwise parks
 * the file; Flush then runs one query for the parked hashes, gathers a BatchEntry per hash and
 * sends the parked files. Items therefore need not leave in tree order. The distinct hashes, their
 * set and the parked files describe one batch and are filled and emptied together.
 */
#include "core/validate/ValidateWorkProducer.h"

#include <fmt/format.h>

#include <unordered_map>

#include "core/cas/ChunkIdText.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/validate/ValidateSelectionCoverage.h"

namespace kovra {
namespace {

// What one flush learned about one content hash from its chunk rows.
struct BatchEntry {
  std::vector<std::string> ChunkIds;
  std::int64_t Sum = 0;
  // The ord the next row must have. Rows with ord 0, 1, 3 fail at 3, because this is still 2; a
  // repeated 0 fails too, because this is already 1.
  std::int64_t NextOrd = 0;
  bool SeenRow = false;
  bool OrdError = false;
  bool InvalidLength = false;
  bool EmptyId = false;
  bool MalformedId = false;
};

// Gives the first reason that applies in this order, so an item carries one message even when
// several flags are set. The length sum comes last because it means little until the rows
// themselves are sound.
std::optional<std::string> PreErrorOf(const std::string& hash, std::int64_t bytes,
                                      const BatchEntry* entry) {
  if (entry == nullptr) {
    return fmt::format("Manifest DB state error: content_hash not found in batch map: '{}'.", hash);
  }
  if (!entry->SeenRow) {
    return fmt::format(
        "Manifest DB state error: missing content_chunks rows for non-empty file. "
        "content_hash='{}'.",
        hash);
  }
  if (entry->OrdError) {
    return fmt::format(
        "Manifest DB state error: non-contiguous content_chunks ord. content_hash='{}'.", hash);
  }
  if (entry->EmptyId) {
    return fmt::format("Manifest DB state error: empty chunk_id. content_hash='{}'.", hash);
  }
  if (entry->MalformedId) {
    return fmt::format(
        "Manifest DB state error: chunk_id is not 64 hexadecimal digits. content_hash='{}'.",
        hash);
  }
  // Tested ahead of the sum, which could hide it: lengths 10 and -2 add up to 8 and would match a
  // file of 8 bytes.
  if (entry->InvalidLength) {
    return fmt::format("Manifest DB state error: invalid chunk_len (<=0). content_hash='{}'.",
                       hash);
  }
  if (entry->Sum != bytes) {
    return fmt::format(
        "Manifest DB state error: SUM(chunk_len) mismatch. content_hash='{}', expectedBytes={}, "
        "sum={}.",
        hash, bytes, entry->Sum);
  }
  return std::nullopt;
}

}  // namespace

// Flush relies on the ORDER BY: its ord check expects ascending rows within a hash, and ChunkIds
// keeps the order in which the rows arrive.
std::vector<InClause512::Shape> ValidateWorkProducer::ContentChunksBatchShape() {
  return {{"SELECT content_hash, ord, chunk_id, chunk_len FROM content_chunks WHERE content_hash "
           "IN (",
           ") ORDER BY content_hash, ord;"}};
}

ValidateWorkProducer::ValidateWorkProducer(InClause512& batch,
                                           BoundedChannel<ValidateWorkItem>& channel,
                                           ValidateQueuedCounters& counters,
                                           ValidateSelectionCoverage* coverage,
                                           std::stop_token stop)
    : batch_(batch), channel_(channel), counters_(counters), coverage_(coverage), stop_(stop) {
  pending_.reserve(1024);
  distinct_.reserve(kDistinctFlush);
}

void ValidateWorkProducer::ProduceFilesFromTree(Generator<ManifestTreeEntryRow> entries) {
  while (entries.Next()) {
    ThrowIfCancellationRequested(stop_);
    ManifestTreeEntryRow& entry = entries.Current();
    if (entry.Kind != ManifestTreeEntryKind::File) continue;
    if (coverage_ != nullptr) coverage_->NoteFile(entry.RelativePath);
    std::string hash = entry.ContentHash.value_or("");
    if (entry.Bytes == 0) {
      Send({std::move(entry.RelativePath), 0, std::move(hash), {}, std::nullopt});
    } else if (AsciiText::IsBlank(hash)) {
      Send({std::move(entry.RelativePath), entry.Bytes, "", {}, std::nullopt});
    } else {
      if (distinctSet_.insert(hash).second) distinct_.push_back(hash);
      pending_.push_back({std::move(entry.RelativePath), entry.Bytes, std::move(hash)});
      // The second limit matters when many files share content: 8192 copies of one file add a
      // single hash, so the first limit alone would let the parked files grow without bound.
      if (distinct_.size() >= kDistinctFlush || pending_.size() >= kPendingFlush) Flush();
    }
  }
  Flush();
}

void ValidateWorkProducer::Flush() {
  if (pending_.empty()) return;
  std::unordered_map<std::string, BatchEntry> entries;
  entries.reserve(distinct_.size());
  // Every queried hash gets an entry up front, so one without rows ends with SeenRow false instead
  // of being absent from the map.
  for (const auto& hash : distinct_) entries.emplace(hash, BatchEntry{});

  batch_.Bind(distinct_);
  SqliteStatement& rows = batch_.Statement(0);
  rows.Reset(false);
  while (rows.Step()) {
    ThrowIfCancellationRequested(stop_);
    const auto it = entries.find(rows.GetText(0));
    if (it == entries.end()) continue;
    BatchEntry& entry = it->second;
    const std::int64_t ord = rows.GetInt64(1);
    std::string chunkId = rows.GetText(2);
    const std::int64_t chunkLen = rows.GetInt64(3);
    if (!entry.SeenRow) {
      entry.SeenRow = true;
      entry.NextOrd = 0;
    }
    if (ord < 0 || ord != entry.NextOrd) {
      entry.OrdError = true;
    } else {
      ++entry.NextOrd;
    }
    if (AsciiText::IsBlank(chunkId)) {
      entry.EmptyId = true;
    } else if (!ChunkIdText::IsWellFormed(chunkId)) {
      entry.MalformedId = true;
    }
    if (chunkLen < 1) entry.InvalidLength = true;
    entry.Sum += chunkLen;
    entry.ChunkIds.push_back(std::move(chunkId));
  }
  rows.Reset(false);

  for (auto& stub : pending_) {
    const auto it = entries.find(stub.ContentHash);
    const BatchEntry* entry = it == entries.end() ? nullptr : &it->second;
    std::optional<std::string> preError = PreErrorOf(stub.ContentHash, stub.Bytes, entry);
    std::vector<std::string> chunkIds;
    // Copied, not moved, as several parked files may share this hash and each needs the full list.
    if (!preError) chunkIds = entry->ChunkIds;
    Send({std::move(stub.RelativePath), stub.Bytes, std::move(stub.ContentHash),
          std::move(chunkIds), std::move(preError)});
  }
  pending_.clear();
  distinct_.clear();
  distinctSet_.clear();
}

void ValidateWorkProducer::Send(ValidateWorkItem item) {
  const std::int64_t bytes = item.Bytes;
  if (!channel_.Send(std::move(item), stop_)) {
    // Completed early: a worker failed and the service reports why.
    throw OperationCanceledError();
  }
  // Counted only after the channel has taken the item, so a refused one adds to neither total.
  counters_.Files.fetch_add(1);
  if (bytes > 0) counters_.Bytes.fetch_add(bytes);
}

}  // namespace kovra

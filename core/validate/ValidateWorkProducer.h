#pragma once

#include <atomic>
#include <cstdint>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/cas/manifestdb/InClause512.h"
#include "core/cas/manifestdb/ManifestTreeEntryRow.h"
#include "core/common/BoundedChannel.h"
#include "core/common/Generator.h"
#include "core/validate/ValidateWorkItem.h"

namespace kovra {

class ValidateSelectionCoverage;

// Files and bytes the producer has handed on; written by the producer only, read by the service
// after every worker has ended.
struct ValidateQueuedCounters {
  std::atomic<std::int32_t> Files{0};
  std::atomic<std::int64_t> Bytes{0};
};

// The producing half of a validation: walks the snapshot tree and sends one work item per file to
// the workers' channel. Empty files and files without a content hash go out at once; the others
// wait until 512 distinct content hashes (or 8192 files) are pending, and then get their chunk ids
// from one content_chunks query of 512 parameters. Inconsistent chunk rows (gaps in ord, empty or
// malformed ids, lengths below 1, a length sum other than the file's size) become the item's
// PreError, never an exception; chunk ids that are not 64 hexadecimal digits never reach the
// workers, so they never become paths.
//
// Runs on the calling thread, the channel's only sender; blocks while the channel is full. Leaves
// the channel open. Throws SqliteError and the tree walk's failures; OperationCanceledError when
// `stop` is requested or the channel was completed by a failed worker.
class ValidateWorkProducer {
 public:
  static constexpr std::size_t kDistinctFlush = InClause512::kParameterCount;
  static constexpr std::size_t kPendingFlush = 8192;

  // The shape of the batch statement for InClause512: content_hash, ord, chunk_id, chunk_len.
  static std::vector<InClause512::Shape> ContentChunksBatchShape();

  // Everything borrowed must outlive the producer; `coverage` may be null (no selection).
  ValidateWorkProducer(InClause512& batch, BoundedChannel<ValidateWorkItem>& channel,
                       ValidateQueuedCounters& counters, ValidateSelectionCoverage* coverage,
                       std::stop_token stop);

  void ProduceFilesFromTree(Generator<ManifestTreeEntryRow> entries);

 private:
  struct FileStub {
    std::string RelativePath;
    std::int64_t Bytes = 0;
    std::string ContentHash;
  };

  void Flush();
  void Send(ValidateWorkItem item);

  InClause512& batch_;
  BoundedChannel<ValidateWorkItem>& channel_;
  ValidateQueuedCounters& counters_;
  ValidateSelectionCoverage* coverage_;
  std::stop_token stop_;
  std::vector<FileStub> pending_;
  std::vector<std::string> distinct_;
  std::unordered_set<std::string> distinctSet_;
};

}  // namespace kovra

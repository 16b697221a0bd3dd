#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/BoundedChannel.h"
#include "core/common/IProgressSink.h"
#include "core/common/scan/IWorkingFolderFileSource.h"
#include "core/save/CompactExecutor.h"
#include "core/save/CompactPlanner.h"
#include "core/save/SaveProgress.h"
#include "core/save/SaveTreeBuilder.h"

namespace kovra {

// Runs the file work of one save. The calling thread is the producer: it walks the source, hands
// folders and links to the tree builder, counts special entries as skipped and sends regular files
// into a bounded channel of 512 x workers items. The worker threads take batches of up to 512 files
// (of up to 8 MiB together, unless one file is larger) under one lock, look their cache entries up
// in one batched query, ask the planner which must be read and hand each to the executor, whose
// completions go to the tree builder. The channel is large enough for full batches, so an
// unchanged folder costs one cache query per 512 files and one hand-off to the writer; the byte
// cap keeps large files spread over the workers. Progress is reported for every file that was
// read and once per batch.
//
// Per-file failures are collected and raised together at the end ("Compact pipeline encountered
// one or more errors."). The workers run in a WorkerGroup linked to the caller's token: a worker
// that dies outside a file or cannot be started, a producer failure or a cancellation stops the
// producer and every worker; Run returns or throws only after all workers have ended,
// so nothing of the run still writes when the caller cleans up. One Run at a time.
class CompactPipeline {
 public:
  static constexpr std::size_t kBatchSize = 512;
  // A batch holds more than one file only while their lengths stay within this sum.
  static constexpr std::size_t kBatchBytes = 8u << 20;

  // The collaborators must outlive the pipeline. Throws ArgumentNullError ("planner",
  // "executor", "treeBuilder") and ArgumentOutOfRangeError ("maxDegreeOfParallelism").
  CompactPipeline(CompactPlanner* planner, CompactExecutor* executor, int maxDegreeOfParallelism,
                  SaveTreeBuilder* treeBuilder);
  CompactPipeline(const CompactPipeline&) = delete;
  CompactPipeline& operator=(const CompactPipeline&) = delete;

  // Throws the producer's error, OperationCanceledError, InvalidOperationError when the walk
  // found no file, folder or link, or AggregateError with the collected per-file failures.
  void Run(IWorkingFolderFileSource& source, IProgressSink<SaveProgress>* progress,
           std::stop_token stop);

  int WorkerCount() const noexcept { return workerCount_; }
  // The workers a pipeline asked for `maxDegreeOfParallelism` runs: no more than processors.
  static int WorkerCountFor(int maxDegreeOfParallelism);
  std::int64_t FilesFound() const noexcept { return filesFound_; }
  std::int64_t BytesFound() const noexcept { return bytesFound_; }
  // The lengths of the files as recorded, which is what was read of them: more than BytesFound
  // when a file grew while it was read, less when it shrank. The snapshot's total.
  std::int64_t BytesStored() const noexcept { return bytesStored_; }
  std::int64_t DirectoriesFound() const noexcept { return directoriesFound_; }
  std::int64_t SymlinksFound() const noexcept { return symlinksFound_; }
  // The entries of one skip reason: how many, and the first kSkippedPathsKept logical paths in
  // walk order.
  struct SkippedEntries {
    std::int64_t Count = 0;
    std::vector<std::string> FirstPaths;
    bool operator==(const SkippedEntries&) const = default;
  };
  static constexpr std::size_t kSkippedPathsKept = 20;
  // Skipped entries by reason, in ordinal order of the reason.
  std::map<std::string, SkippedEntries> Skipped() const;

  static std::string MapSpecialReason(const std::optional<std::string>& specialKind);

 private:
  void Produce(IWorkingFolderFileSource& source, std::stop_token stop);
  void Work(std::stop_token stop, IProgressSink<SaveProgress>* progress);
  void ProcessFile(const WorkingFolderFileItem& item, const CompactPlanner::Decision& decision,
                   std::vector<ManifestDbSnapshotWriter::ContentOp>& contents,
                   IProgressSink<SaveProgress>* progress, std::stop_token stop);
  void AddSkipped(const std::string& reason, const std::string& logicalPath);
  void CollectError(std::exception_ptr error);

  CompactPlanner* planner_;
  CompactExecutor* executor_;
  SaveTreeBuilder* treeBuilder_;
  const int workerCount_;

  std::unique_ptr<BoundedChannel<WorkingFolderFileItem>> channel_;

  std::atomic<std::int64_t> filesFound_{0};
  std::atomic<std::int64_t> bytesFound_{0};
  std::atomic<std::int64_t> symlinksFound_{0};
  std::atomic<std::int64_t> directoriesFound_{0};
  std::atomic<std::int64_t> filesProcessed_{0};
  std::atomic<std::int64_t> bytesProcessed_{0};
  std::atomic<std::int64_t> bytesStored_{0};
  std::atomic<bool> totalsFinal_{false};
  mutable std::mutex skipLock_;
  std::map<std::string, SkippedEntries> skipped_;
  std::mutex errorsLock_;
  std::vector<std::exception_ptr> errors_;
};

}  // namespace kovra

#include "core/save/CompactPipeline.h"

#include <vector>

#include "core/common/Cancellation.h"
#include "core/common/KovraConfig.h"
#include "core/common/KovraErrors.h"
#include "core/common/WorkerGroup.h"

namespace kovra {
namespace {

SaveProgress MakeProgress(std::int64_t processedFiles, std::int64_t totalFiles,
                          std::int64_t processedBytes, std::int64_t totalBytes,
                          std::optional<std::string> currentFile, bool final) {
  return SaveProgress{processedFiles, totalFiles, processedBytes, totalBytes,
                      std::move(currentFile), final};
}

}  // namespace

CompactPipeline::CompactPipeline(CompactPlanner* planner, CompactExecutor* executor,
                                 int maxDegreeOfParallelism, SaveTreeBuilder* treeBuilder)
    : planner_(planner),
      executor_(executor),
      treeBuilder_(treeBuilder),
      workerCount_(WorkerCountFor(maxDegreeOfParallelism)) {
  if (!planner_) throw ArgumentNullError("Planner must not be null.", "planner");
  if (!executor_) throw ArgumentNullError("Executor must not be null.", "executor");
  if (!treeBuilder_) throw ArgumentNullError("Tree builder must not be null.", "treeBuilder");
  if (maxDegreeOfParallelism <= 0) {
    throw ArgumentOutOfRangeError("maxDegreeOfParallelism must be > 0.",
                                  "maxDegreeOfParallelism");
  }
  executor_->SetFileCompleted([this](std::span<const CompletedFile> files) {
    std::int64_t bytes = 0;
    for (const CompletedFile& file : files) bytes += file.Length;
    bytesStored_ += bytes;
    treeBuilder_->OnFilesCompleted(files);
  });
}

int CompactPipeline::WorkerCountFor(int maxDegreeOfParallelism) {
  return std::min(maxDegreeOfParallelism, std::max(1, KovraConfig::AvailableProcessorCount()));
}

std::map<std::string, CompactPipeline::SkippedEntries> CompactPipeline::Skipped() const {
  std::lock_guard guard(skipLock_);
  return skipped_;
}

std::string CompactPipeline::MapSpecialReason(const std::optional<std::string>& specialKind) {
  if (specialKind) {
    // Names and link targets that are not UTF-8, and entries that vanished while the save ran,
    // keep their own reasons: the user must learn that such an entry was left out, and why.
    if (*specialKind == WorkingFolderEntry::kVanishedFolder) return WorkingFolderEntry::kVanished;
    if (*specialKind == WorkingFolderEntry::kPathTooLongFolder) {
      return WorkingFolderEntry::kPathTooLong;
    }
    for (const char* known : {"fifo", "socket", "char_device", "block_device",
                              WorkingFolderEntry::kInvalidUtf8Name,
                              WorkingFolderEntry::kInvalidUtf8LinkTarget,
                              WorkingFolderEntry::kVanished, WorkingFolderEntry::kNoLongerAFile,
                              WorkingFolderEntry::kPathTooLong}) {
      if (*specialKind == known) return known;
    }
  }
  return "special_other";
}

void CompactPipeline::AddSkipped(const std::string& reason, const std::string& logicalPath) {
  std::lock_guard guard(skipLock_);
  SkippedEntries& entries = skipped_[reason];
  ++entries.Count;
  if (entries.FirstPaths.size() < kSkippedPathsKept) entries.FirstPaths.push_back(logicalPath);
}

void CompactPipeline::CollectError(std::exception_ptr error) {
  std::lock_guard guard(errorsLock_);
  errors_.push_back(std::move(error));
}

void CompactPipeline::Run(IWorkingFolderFileSource& source, IProgressSink<SaveProgress>* progress,
                          std::stop_token stop) {
  {
    std::lock_guard guard(skipLock_);
    skipped_.clear();
  }
  {
    std::lock_guard guard(errorsLock_);
    errors_.clear();
  }
  filesFound_ = bytesFound_ = symlinksFound_ = directoriesFound_ = 0;
  filesProcessed_ = bytesProcessed_ = bytesStored_ = 0;
  totalsFinal_ = false;
  // Room for a full batch per worker, so an unchanged tree is looked up 512 files at a time.
  channel_ = std::make_unique<BoundedChannel<WorkingFolderFileItem>>(
      kBatchSize * static_cast<std::size_t>(workerCount_));

  // One group for the whole run: the caller's cancellation and a dying worker both stop it, so
  // neither the producer (blocked on a full channel) nor a worker (on an empty one) can hang.
  std::exception_ptr producerError;
  bool canceled = false;
  bool workerDied = false;
  {
    WorkerGroup workers("save", stop);
    try {
      workers.StartMany(workerCount_,
                        [this, progress](std::stop_token token) { Work(token, progress); });
      Produce(source, workers.Token());
      channel_->Complete();
    } catch (const OperationCanceledError&) {
      canceled = true;
      channel_->Complete();
    } catch (...) {
      producerError = std::current_exception();
      channel_->Complete();
    }
    try {
      workers.Join();
    } catch (...) {
      CollectError(std::current_exception());
      workerDied = true;
    }
  }
  channel_.reset();

  if (stop.stop_requested()) throw OperationCanceledError();
  if (producerError) std::rethrow_exception(producerError);
  if (canceled && !workerDied) throw OperationCanceledError();
  if (!workerDied && filesFound_ == 0 && directoriesFound_ == 0 && symlinksFound_ == 0) {
    throw InvalidOperationError(
        "No eligible entries to compact (workspace is empty or all entries are ignored).");
  }

  totalsFinal_ = true;
  if (progress) {
    progress->Report(MakeProgress(filesProcessed_, filesFound_, bytesProcessed_, bytesFound_,
                                  std::nullopt, true));
    filesProcessed_ = filesFound_.load();
    bytesProcessed_ = bytesFound_.load();
    progress->Report(MakeProgress(filesProcessed_, filesFound_, bytesProcessed_, bytesFound_,
                                  std::nullopt, true));
  }
  std::lock_guard guard(errorsLock_);
  if (!errors_.empty()) {
    throw AggregateError(
        AggregateError::Summarize("Compact pipeline encountered one or more errors.", errors_),
        errors_);
  }
}

void CompactPipeline::Produce(IWorkingFolderFileSource& source, std::stop_token stop) {
  const auto stream = source.EnumerateEntries(stop);
  // Files go to the workers in runs of up to a batch: the walk is usually faster than one worker
  // but slower than all of them, and handing files over one by one would wake a worker for each
  // and leave every batch (and its cache query) one file long.
  std::vector<std::pair<WorkingFolderFileItem, std::size_t>> run;
  std::size_t runBytes = 0;
  // The files of the run from here on are not yet counted into their folders. They are counted
  // a folder at a time, before any worker can complete them and before any folder event, which
  // may finish a folder that still waits for them.
  std::size_t uncounted = 0;
  std::vector<std::string_view> uncountedPaths;
  const auto countDiscovered = [&] {
    if (uncounted == run.size()) return;
    uncountedPaths.clear();
    for (std::size_t i = uncounted; i < run.size(); ++i) {
      uncountedPaths.push_back(run[i].first.LogicalPath);
    }
    treeBuilder_->OnFilesDiscovered(uncountedPaths);
    uncounted = run.size();
  };
  const auto sendRun = [&] {
    countDiscovered();
    uncounted = 0;
    runBytes = 0;
    if (!run.empty()) channel_->SendMany(run, stop);
  };
  WorkingFolderEntry entry;
  while (stream->Next(entry)) {
    ThrowIfCancellationRequested(stop);
    const bool isFile = entry.Kind == WorkingFolderEntryKind::RegularFile ||
                        entry.Kind == WorkingFolderEntryKind::Hardlink;
    if (!isFile) countDiscovered();
    switch (entry.Kind) {
      case WorkingFolderEntryKind::RealDirectory:
        if (entry.IsDirectoryEnter()) {
          treeBuilder_->OnDirectoryEnter(entry.LogicalPath);
        } else if (entry.IsDirectoryExit()) {
          treeBuilder_->OnDirectoryExit(entry.LogicalPath);
        } else {
          ++directoriesFound_;
          treeBuilder_->OnDirectoryListed(entry.LogicalPath);
        }
        break;
      case WorkingFolderEntryKind::SymlinkFile:
      case WorkingFolderEntryKind::SymlinkDirectory:
      case WorkingFolderEntryKind::SymlinkUnknown: {
        ++symlinksFound_;
        const char* linkKind = entry.Kind == WorkingFolderEntryKind::SymlinkFile ? "file"
                               : entry.Kind == WorkingFolderEntryKind::SymlinkDirectory
                                   ? "directory"
                                   : "unknown";
        if (!entry.LinkTarget) {
          throw IoError("Symlink target is missing. Path='" + entry.PhysicalPath + "'");
        }
        treeBuilder_->OnSymlinkListed(entry.LogicalPath, linkKind, *entry.LinkTarget);
        break;
      }
      case WorkingFolderEntryKind::SpecialFile:
        if (entry.SpecialKind == WorkingFolderEntry::kVanishedFolder ||
            entry.SpecialKind == WorkingFolderEntry::kPathTooLongFolder) {
          --directoriesFound_;
          treeBuilder_->OnDirectoryVanished(entry.LogicalPath);
        }
        AddSkipped(MapSpecialReason(entry.SpecialKind), entry.LogicalPath);
        break;
      case WorkingFolderEntryKind::Hardlink:
        AddSkipped("hardlink_detected", entry.LogicalPath);
        [[fallthrough]];
      case WorkingFolderEntryKind::RegularFile: {
        WorkingFolderFileItem item{entry.LogicalPath, entry.PhysicalPath, entry.Length,
                                   entry.LastWriteTimeUtc, std::move(entry.Folder)};
        ++filesFound_;
        bytesFound_ += item.Length;
        const auto weight = static_cast<std::size_t>(std::max<std::int64_t>(0, item.Length));
        run.emplace_back(std::move(item), weight);
        runBytes += weight;
        if (run.size() >= kBatchSize || runBytes >= kBatchBytes) sendRun();
        break;
      }
      default:
        throw IoError("Unknown entry kind '" + std::to_string(static_cast<int>(entry.Kind)) +
                      "'. Path='" + entry.PhysicalPath + "'");
    }
  }
  sendRun();
}

void CompactPipeline::Work(std::stop_token stop, IProgressSink<SaveProgress>* progress) {
  std::vector<WorkingFolderFileItem> batch;
  std::vector<std::string> paths;
  batch.reserve(kBatchSize);
  paths.reserve(kBatchSize);
  for (;;) {
    batch.clear();
    paths.clear();
    // One lock for the whole batch; the byte cap keeps large files spread over the workers.
    if (!channel_->ReceiveBatch(batch, kBatchSize, kBatchBytes, stop)) return;
    for (const auto& item : batch) paths.push_back(item.LogicalPath);

    std::optional<FileMetaCacheEntries> prefetched;
    if (planner_->SupportsPrefetch()) {
      try {
        prefetched = planner_->Prefetch(paths, stop);
      } catch (const OperationCanceledError&) {
        throw;
      } catch (...) {
        // Only speed is lost: each file is looked up on its own.
      }
    }
    // The batch's content rows go to the writer together after it: one hand-off instead of one
    // per file. Files taken from the cache are reported complete together too.
    std::vector<ManifestDbSnapshotWriter::ContentOp> contents;
    std::vector<const WorkingFolderFileItem*> reused;
    std::vector<FileMetaCacheEntry> reusedEntries;
    std::int64_t reusedBytes = 0;
    for (const auto& item : batch) {
      std::optional<FileMetaCacheEntry> cached;
      if (prefetched) {
        const auto it = prefetched->find(item.LogicalPath);
        if (it != prefetched->end()) cached = std::move(prefetched->extract(it).mapped());
      }
      try {
        ThrowIfCancellationRequested(stop);
        CompactPlanner::Decision decision =
            prefetched ? planner_->ShouldProcessWithCache(item, std::move(cached))
                       : planner_->ShouldProcess(item, stop);
        if (!decision.MustProcess && decision.Cached) {
          reused.push_back(&item);
          reusedEntries.push_back(std::move(*decision.Cached));
          reusedBytes += item.Length;
          continue;
        }
        ProcessFile(item, decision, contents, progress, stop);
      } catch (const OperationCanceledError&) {
        throw;
      } catch (...) {
        CollectError(std::current_exception());
      }
    }
    try {
      if (!reused.empty()) executor_->ReuseCached(reused, reusedEntries, contents);
      executor_->QueueContents(contents);
    } catch (...) {
      CollectError(std::current_exception());
    }
    if (!reused.empty()) {
      if (progress) {
        filesProcessed_ += static_cast<std::int64_t>(reused.size());
        bytesProcessed_ += reusedBytes;
      }
    }
    if (progress) {
      progress->Report(MakeProgress(filesProcessed_, filesFound_, bytesProcessed_, bytesFound_,
                                    batch.back().LogicalPath, totalsFinal_));
    }
  }
}

void CompactPipeline::ProcessFile(const WorkingFolderFileItem& item,
                                  const CompactPlanner::Decision& decision,
                                  std::vector<ManifestDbSnapshotWriter::ContentOp>& contents,
                                  IProgressSink<SaveProgress>* progress, std::stop_token stop) {
  const CompactExecutor::Outcome outcome =
      executor_->ProcessFile(item, decision.MustProcess, decision.Cached, contents, stop);
  if (outcome != CompactExecutor::Outcome::Saved) {
    // Gone or changed since the walk listed it: left out as if it had been so before the walk.
    AddSkipped(CompactExecutor::SkipReasonOf(outcome), item.LogicalPath);
    filesFound_ -= 1;
    bytesFound_ -= item.Length;
    treeBuilder_->OnFileVanished(item.LogicalPath);
    return;
  }
  if (progress) {
    const std::int64_t files = ++filesProcessed_;
    const std::int64_t bytes = bytesProcessed_ += item.Length;
    progress->Report(MakeProgress(files, filesFound_, bytes, bytesFound_, item.LogicalPath,
                                  totalsFinal_));
  }
}

}  // namespace kovra

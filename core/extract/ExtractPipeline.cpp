#include "core/extract/ExtractPipeline.h"

#include <atomic>
#include <memory>
#include <unordered_set>
#include <variant>

#include <fmt/format.h>

#include "core/cas/manifestdb/ManifestDbPath.h"
#include "core/common/AsciiText.h"
#include "core/common/BoundedChannel.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/WorkerGroup.h"

namespace kovra {
namespace {

struct HugeItem {
  std::string RelativePath;
  std::int64_t Bytes = 0;
  std::shared_ptr<BoundedChannel<std::string>> ChunkIds;
};

// Ordinary files travel in runs of consecutive rows, each written by one worker in row order: the
// files of a small folder are then mostly created by one worker after another instead of by all
// of them at once, queueing on the folder's lock, and the queue's lock is taken once per run.
using FileRun = std::vector<CompactManifestFile>;
using WorkItem = std::variant<FileRun, HugeItem>;

struct PendingFile {
  std::string RelativePath;
  std::string ContentHash;
  std::int64_t Bytes = 0;
};

std::string NoChunksMessage(std::int64_t bytes, std::string_view relativePath) {
  return fmt::format(
      "Invalid manifest DB state: file has bytes={} but no chunks. RelativePath='{}'.", bytes,
      relativePath);
}

}  // namespace

struct ExtractPipeline::Run {
  Run(const ConfinedDirectory& root, std::stop_token caller)
      : outputRoot(root),
        work(kWorkQueueCapacity / kRunFiles),
        workers("extract", std::move(caller)) {}

  std::stop_token Token() const noexcept { return workers.Token(); }

  const ConfinedDirectory& outputRoot;
  BoundedChannel<WorkItem> work;
  std::optional<RequestedFileSet> requested;
  std::optional<RequestedFileSet> found;
  std::vector<PendingFile> pending;
  std::atomic<std::int64_t> doneFiles{0};
  std::atomic<std::int64_t> foundFiles{0};
  std::atomic<std::int64_t> doneBytes{0};
  std::atomic<std::int64_t> totalBytes{0};
  std::atomic<std::int64_t> skippedFiles{0};
  std::int64_t requestedFiles = 0;
  // Declared last, so its threads have ended before the state above goes away. It keeps the
  // first failure only: later ones are usually the cancellations it caused.
  WorkerGroup workers;
};

std::string ExtractPipeline::RequestedFileSet::Key(const std::string& path) const {
  return caseSensitive_ ? path : AsciiText::ToUpper(path);
}

bool ExtractPipeline::RequestedFileSet::Add(const std::string& path) {
  if (!keys_.insert(Key(path)).second) return false;
  ordered_.push_back(path);
  return true;
}

bool ExtractPipeline::RequestedFileSet::Contains(const std::string& path) const {
  return keys_.contains(Key(path));
}

ExtractPipeline::ExtractPipeline(ManifestDbReader* reader, const ExtractExecutor* executor,
                                 int maxDegreeOfParallelism,
                                 IProgressSink<ExtractProgress>* progress)
    : reader_(reader),
      executor_(executor),
      maxDegreeOfParallelism_(maxDegreeOfParallelism),
      progress_(progress) {
  if (reader_ == nullptr) throw ArgumentNullError("The reader must not be null.", "reader");
  if (executor_ == nullptr) throw ArgumentNullError("The executor must not be null.", "executor");
  if (maxDegreeOfParallelism_ < 1) {
    throw ArgumentOutOfRangeError("maxDegreeOfParallelism must be at least 1.",
                                  "maxDegreeOfParallelism");
  }
}

std::optional<ExtractPipeline::RequestedFileSet> ExtractPipeline::BuildRequestedFileSet(
    const ManifestDbSelection& selection, bool caseSensitive) {
  if (!selection.Files) return std::nullopt;
  RequestedFileSet set(caseSensitive);
  for (const auto& file : *selection.Files) {
    std::string cleaned = ManifestDbPath::NormalizeRelPath(file);
    if (!cleaned.empty()) set.Add(cleaned);
  }
  if (set.Size() == 0) return std::nullopt;
  return set;
}

std::vector<std::string> ExtractPipeline::ComputeMissing(const RequestedFileSet& requested,
                                                         const RequestedFileSet& found) {
  std::vector<std::string> missing;
  for (const auto& path : requested.InOrder()) {
    if (!found.Contains(path)) missing.push_back(path);
  }
  return missing;
}

void ExtractPipeline::ExtractFiles(Generator<ManifestFileRow> fileRows,
                                   const ManifestDbSelection& selection, bool caseSensitive,
                                   const ConfinedDirectory& outputRoot, std::stop_token stop,
                                   const InPlaceCheck& inPlace) {
  Run run(outputRoot, stop);
  run.requested = BuildRequestedFileSet(selection, caseSensitive);
  run.requestedFiles = run.requested ? static_cast<std::int64_t>(run.requested->Size()) : 0;
  try {
    run.workers.StartMany(maxDegreeOfParallelism_, [this, &run](std::stop_token) { RunWorker(run); });
    RunProducer(run, fileRows, inPlace);
  } catch (...) {
    run.workers.Fail(std::current_exception());
  }
  run.workers.Join();
  ThrowIfCancellationRequested(stop);
}

void ExtractPipeline::RunProducer(Run& run, Generator<ManifestFileRow>& fileRows,
                                  const InPlaceCheck& inPlace) {
  const std::stop_token stop = run.Token();
  if (run.requested) run.found.emplace(run.requested->CaseSensitive());
  while (true) {
    ThrowIfCancellationRequested(stop);
    if (!fileRows.Next()) break;
    ManifestFileRow& row = fileRows.Current();
    ThrowIfCancellationRequested(stop);
    if (run.found) run.found->Add(row.RelativePath);
    run.foundFiles.fetch_add(1);
    if (row.Bytes > 0) run.totalBytes.fetch_add(row.Bytes);
    Report(run, row.RelativePath);
    if (inPlace && inPlace(row)) {
      CountWritten(run, row.RelativePath, row.Bytes);
    } else if (row.Bytes == 0) {
      FileRun empty;
      empty.push_back({row.RelativePath, 0, row.ContentHash, std::vector<std::string>{}});
      if (!run.work.Send(std::move(empty), stop)) ThrowIfCancellationRequested(stop);
    } else if (AsciiText::IsBlank(row.ContentHash)) {
      throw InvalidDataError(fmt::format(
          "Invalid manifest DB state: content_hash is null/empty. RelativePath='{}'.",
          row.RelativePath));
    } else if (row.Bytes >= kHugeFileThreshold) {
      FlushPending(run);
      FeedHugeFile(run, row);
    } else {
      run.pending.push_back({row.RelativePath, row.ContentHash, row.Bytes});
      if (run.pending.size() >= kPendingBatch) FlushPending(run);
    }
  }
  FlushPending(run);
  if (run.requested) {
    const auto missing = ComputeMissing(*run.requested, *run.found);
    const std::size_t shown = std::min(missing.size(), kSkipNoticesShown);
    for (std::size_t i = 0; i < shown; ++i) {
      run.skippedFiles.fetch_add(1);
      Report(run, "[skip:not found] " + missing[i]);
    }
    if (missing.size() > shown) {
      const auto more = static_cast<std::int64_t>(missing.size() - shown);
      run.skippedFiles.fetch_add(more);
      Report(run, fmt::format("[skip:not found] (+{} more paths)", more));
    }
  }
  run.work.Complete();
}

void ExtractPipeline::FlushPending(Run& run) {
  if (run.pending.empty()) return;
  const std::stop_token stop = run.Token();
  std::vector<std::string> hashes;
  std::unordered_set<std::string> seen;
  for (const auto& file : run.pending) {
    if (seen.insert(file.ContentHash).second) hashes.push_back(file.ContentHash);
  }
  auto chunkLists = reader_->ReadContentChunkIdsByContentHashes(hashes, stop);
  FileRun files;
  std::int64_t runBytes = 0;
  const auto send = [&] {
    if (files.empty()) return;
    if (!run.work.Send(std::move(files), stop)) ThrowIfCancellationRequested(stop);
    files = FileRun();
    runBytes = 0;
  };
  for (auto& file : run.pending) {
    ThrowIfCancellationRequested(stop);
    const auto found = chunkLists.find(file.ContentHash);
    if (found == chunkLists.end() || found->second.empty()) {
      throw InvalidDataError(NoChunksMessage(file.Bytes, file.RelativePath));
    }
    runBytes += file.Bytes;
    files.push_back({std::move(file.RelativePath), file.Bytes, std::move(file.ContentHash),
                     found->second});
    if (files.size() >= kRunFiles || runBytes >= kRunBytes) send();
  }
  send();
  run.pending.clear();
}

void ExtractPipeline::FeedHugeFile(Run& run, const ManifestFileRow& row) {
  const std::stop_token stop = run.Token();
  auto chunkIds = std::make_shared<BoundedChannel<std::string>>(kHugeChunkQueueCapacity);
  if (!run.work.Send(HugeItem{row.RelativePath, row.Bytes, chunkIds}, stop)) {
    ThrowIfCancellationRequested(stop);
  }
  try {
    std::int64_t count = 0;
    auto chunks = reader_->EnumerateContentChunks(row.ContentHash, stop);
    while (chunks.Next()) {
      ThrowIfCancellationRequested(stop);
      ++count;
      std::string id = std::move(chunks.Current().ChunkId);
      chunkIds->Send(std::move(id), stop);
    }
    if (count == 0) throw InvalidDataError(NoChunksMessage(row.Bytes, row.RelativePath));
    chunkIds->Complete();
  } catch (...) {
    chunkIds->Complete(std::current_exception());
    throw;
  }
}

void ExtractPipeline::RunWorker(Run& run) {
  const std::stop_token stop = run.Token();
  while (true) {
    std::optional<WorkItem> item = run.work.Receive(stop);
    if (!item) return;
    ThrowIfCancellationRequested(stop);
    if (auto* files = std::get_if<FileRun>(&*item)) {
      for (CompactManifestFile& file : *files) {
        ThrowIfCancellationRequested(stop);
        executor_->ExecuteOneFile(file, run.outputRoot, stop);
        CountWritten(run, file.RelativePath, file.Bytes);
      }
    } else {
      auto& huge = std::get<HugeItem>(*item);
      executor_->ExecuteOneHugeFile(huge.RelativePath, huge.Bytes, *huge.ChunkIds, run.outputRoot,
                                    stop);
      CountWritten(run, huge.RelativePath, huge.Bytes);
    }
  }
}

void ExtractPipeline::CountWritten(Run& run, const std::string& path, std::int64_t bytes) const {
  run.doneFiles.fetch_add(1);
  if (bytes > 0) run.doneBytes.fetch_add(bytes);
  Report(run, path);
}

void ExtractPipeline::Report(Run& run, const std::string& currentItem) const {
  if (progress_ == nullptr) return;
  progress_->Report(ExtractProgress{currentItem, run.doneFiles.load(), run.foundFiles.load(),
                                    run.doneBytes.load(), run.totalBytes.load(),
                                    run.skippedFiles.load(), run.requestedFiles});
}

}  // namespace kovra

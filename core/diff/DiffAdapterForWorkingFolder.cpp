#include "core/diff/DiffAdapterForWorkingFolder.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "core/cas/save/RegularFileReadStream.h"
#include "core/common/BoundedChannel.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/diff/DiffPathUtil.h"

namespace kovra {
namespace {

constexpr const char* kHashAlg = "blake3";
// The walk hands entries on in runs and a worker takes up to a run at a time, so an unchanged
// tree is looked up in the file-metadata cache hundreds of files per query and the channel lock
// is taken once per run, not per entry. The byte cap spreads files that must be hashed.
constexpr std::size_t kWorkBatch = 512;
constexpr std::size_t kWorkBatchBytes = 8u << 20;
constexpr std::size_t kOutputBatch = 256;

struct WorkItem {
  WorkingFolderEntry Entry;
  std::string NormalizedLogicalPath;
};

bool IsFileKind(WorkingFolderEntryKind kind) {
  return kind == WorkingFolderEntryKind::RegularFile || kind == WorkingFolderEntryKind::Hardlink;
}

DiffFile CreateDiffForDirectory(std::string path) {
  DiffFile file;
  file.Path = std::move(path);
  file.Kind = DiffEntryKind::Directory;
  file.ContentHash = "D";
  return file;
}

DiffFile CreateDiffForSymlink(const WorkingFolderEntry& entry, std::string path) {
  DiffFile file;
  file.Path = std::move(path);
  file.Kind = DiffEntryKind::Symlink;
  file.HashAlg = kHashAlg;
  file.LinkKind = entry.Kind == WorkingFolderEntryKind::SymlinkFile        ? "file"
                  : entry.Kind == WorkingFolderEntryKind::SymlinkDirectory ? "directory"
                                                                           : "unknown";
  file.LinkTarget = entry.LinkTarget.value_or("");
  file.ContentHash = "L|" + *file.LinkKind + "|" + *file.LinkTarget;
  if (entry.LastWriteTimeUtc > 0) file.LastWriteUtcTicks = entry.LastWriteTimeUtc;
  return file;
}

DiffFile CreateDiffForRegularFile(const WorkingFolderEntry& entry, std::string path,
                                  const IHashCalculator& hasher,
                                  const FileMetaCacheEntry* cached, std::stop_token stop) {
  DiffFile file;
  file.Kind = DiffEntryKind::RegularFile;
  file.HashAlg = kHashAlg;
  file.Size = entry.Length;
  file.LastWriteUtcTicks = entry.LastWriteTimeUtc;
  if (cached && cached->length == entry.Length &&
      cached->lastWriteTimeUtc == entry.LastWriteTimeUtc && !cached->contentHash.empty()) {
    file.ContentHash = cached->contentHash;
  } else {
    try {
      RegularFileReadStream stream(entry.PhysicalPath);
      file.ContentHash = hasher.ComputeHash(stream, stop);
    } catch (const IoError&) {
      std::throw_with_nested(IoError(fmt::format(
          "Failed to read file for diff hashing: '{}' (logical: '{}')", entry.PhysicalPath,
          entry.LogicalPath)));
    } catch (const AccessDeniedError&) {
      std::throw_with_nested(IoError(fmt::format(
          "Failed to read file for diff hashing: '{}' (logical: '{}')", entry.PhysicalPath,
          entry.LogicalPath)));
    }
  }
  file.Path = std::move(path);
  return file;
}

// The producer, the workers and their channels for one stream. The constructor starts the
// threads; the destructor stops them and returns only after every one has ended.
class HashingPipeline {
 public:
  HashingPipeline(std::shared_ptr<const IWorkingFolderFileSource> source,
                  std::shared_ptr<const IHashCalculator> hasher, int workers,
                  const DiffOptions& options, std::shared_ptr<IBatchFileMetaCache> cache,
                  std::stop_token callerStop)
      : source_(std::move(source)),
        hasher_(std::move(hasher)),
        cache_(std::move(cache)),
        filter_(DiffPathUtil::CreatePrefixFilter(
            DiffPathUtil::NormalizePrefix(options.PathPrefix),
            DiffPathUtil::IgnoresCase(options.PathComparison))),
        work_(kWorkBatch * static_cast<std::size_t>(workers)),
        output_(kOutputBatch * static_cast<std::size_t>(workers)),
        forwardCancel_(callerStop, [this] { stop_.request_stop(); }),
        liveWorkers_(workers) {
    threads_.reserve(static_cast<std::size_t>(workers) + 1);
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
    threads_.emplace_back([this] { Produce(); });
  }

  ~HashingPipeline() {
    stop_.request_stop();
    work_.Complete();
    output_.Complete();
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

  BoundedChannel<DiffFile>& Output() { return output_; }

  void Join() {
    for (auto& thread : threads_) thread.join();
  }

 private:
  void Fail(std::exception_ptr error) {
    {
      std::lock_guard lock(errorLock_);
      if (!firstError_) firstError_ = std::move(error);
    }
    stop_.request_stop();
  }

  std::exception_ptr FirstError() {
    std::lock_guard lock(errorLock_);
    return firstError_;
  }

  void Produce() {
    const std::stop_token stop = stop_.get_token();
    try {
      const auto stream = source_->EnumerateEntries(stop);
      std::vector<std::pair<WorkItem, std::size_t>> run;
      std::size_t runBytes = 0;
      WorkingFolderEntry entry;
      while (stream->Next(entry)) {
        ThrowIfCancellationRequested(stop);
        if (FirstError()) break;
        std::string path = DiffPathUtil::NormalizePath(entry.LogicalPath);
        if (!filter_.IsMatch(path)) continue;
        const std::size_t weight =
            IsFileKind(entry.Kind) ? static_cast<std::size_t>(std::max<std::int64_t>(0, entry.Length))
                                   : 0;
        run.emplace_back(WorkItem{std::move(entry), std::move(path)}, weight);
        runBytes += weight;
        entry = {};
        if (run.size() >= kWorkBatch || runBytes >= kWorkBatchBytes) {
          work_.SendMany(run, stop);
          runBytes = 0;
        }
      }
      work_.SendMany(run, stop);
    } catch (...) {
      Fail(std::current_exception());
    }
    work_.Complete(FirstError());
  }

  void Work() {
    const std::stop_token stop = stop_.get_token();
    try {
      std::vector<WorkItem> batch;
      std::vector<std::string> lookups;
      std::vector<std::pair<DiffFile, std::size_t>> records;
      while (work_.ReceiveBatch(batch, kWorkBatch, kWorkBatchBytes, stop)) {
        const FileMetaCacheEntries cached = LookUp(batch, lookups, stop);
        for (auto& item : batch) {
          ThrowIfCancellationRequested(stop);
          std::optional<DiffFile> record;
          const WorkingFolderEntry& entry = item.Entry;
          if (IsFileKind(entry.Kind)) {
            const auto hit = cached.find(entry.LogicalPath);
            record = CreateDiffForRegularFile(entry, std::move(item.NormalizedLogicalPath),
                                              *hasher_,
                                              hit == cached.end() ? nullptr : &hit->second, stop);
          } else if (entry.Kind == WorkingFolderEntryKind::RealDirectory) {
            if (!entry.IsDirectoryEnter() && !entry.IsDirectoryExit()) {
              record = CreateDiffForDirectory(std::move(item.NormalizedLogicalPath));
            }
          } else if (entry.Kind == WorkingFolderEntryKind::SymlinkFile ||
                     entry.Kind == WorkingFolderEntryKind::SymlinkDirectory ||
                     entry.Kind == WorkingFolderEntryKind::SymlinkUnknown) {
            record = CreateDiffForSymlink(entry, std::move(item.NormalizedLogicalPath));
          }
          if (record) records.emplace_back(std::move(*record), 0);
        }
        output_.SendMany(records, stop);
        batch.clear();
      }
    } catch (...) {
      Fail(std::current_exception());
    }
    // The last worker out closes the output, with the first failure when there was one.
    if (liveWorkers_.fetch_sub(1) == 1) output_.Complete(FirstError());
  }

  // The cached entries of the batch's files; a failing cache only means hashing them.
  FileMetaCacheEntries LookUp(const std::vector<WorkItem>& batch, std::vector<std::string>& paths,
                              std::stop_token stop) {
    if (!cache_) return {};
    paths.clear();
    for (const auto& item : batch) {
      if (IsFileKind(item.Entry.Kind)) paths.push_back(item.Entry.LogicalPath);
    }
    if (paths.empty()) return {};
    try {
      return cache_->GetMany(paths, stop);
    } catch (const OperationCanceledError&) {
      throw;
    } catch (...) {
      return {};
    }
  }

  std::shared_ptr<const IWorkingFolderFileSource> source_;
  std::shared_ptr<const IHashCalculator> hasher_;
  std::shared_ptr<IBatchFileMetaCache> cache_;
  DiffPathUtil::PrefixFilter filter_;
  BoundedChannel<WorkItem> work_;
  BoundedChannel<DiffFile> output_;
  std::stop_source stop_;
  std::stop_callback<std::function<void()>> forwardCancel_;
  std::atomic<int> liveWorkers_;
  std::mutex errorLock_;
  std::exception_ptr firstError_;
  std::vector<std::thread> threads_;
};

}  // namespace

Generator<DiffFile> DiffAdapterForWorkingFolder::ToDiffFiles(
    std::shared_ptr<const IWorkingFolderFileSource> source,
    std::shared_ptr<const IHashCalculator> hashCalculator, int maxDegreeOfParallelism,
    DiffOptions options, std::shared_ptr<IBatchFileMetaCache> fileMetaCache,
    std::stop_token stop) {
  if (!source) throw ArgumentNullError("The working-folder source must not be null.", "source");
  if (!hashCalculator) {
    throw ArgumentNullError("The hash calculator must not be null.", "hashCalculator");
  }
  if (maxDegreeOfParallelism < 1) {
    throw ArgumentOutOfRangeError("maxDegreeOfParallelism must be > 0.", "maxDegreeOfParallelism");
  }
  HashingPipeline pipeline(std::move(source), std::move(hashCalculator), maxDegreeOfParallelism,
                           options, std::move(fileMetaCache), stop);
  std::vector<DiffFile> records;
  while (pipeline.Output().ReceiveBatch(records, kOutputBatch,
                                        std::numeric_limits<std::size_t>::max(), stop)) {
    for (auto& record : records) {
      ThrowIfCancellationRequested(stop);
      DiffFile file = std::move(record);
      co_yield std::move(file);
    }
    records.clear();
  }
  pipeline.Join();
}

}  // namespace kovra

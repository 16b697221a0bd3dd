#include "core/diff/DiffAdapterForWorkingFolder.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <vector>

#include "core/common/BoundedChannel.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/RegularFileReadStream.h"
#include "core/common/WorkerGroup.h"
#include "core/diff/DiffPathUtil.h"

namespace kovra {
namespace {

constexpr const char* kHashAlg = "blake3";
// The walk hands entries on in runs and a worker takes a run at a time, so the channel lock is
// taken once per run, not per entry; the byte cap spreads large files over the workers.
constexpr std::size_t kWorkBatch = 64;
constexpr std::size_t kWorkBatchBytes = 2u << 20;
constexpr std::size_t kOutputBatch = 256;

struct WorkingSideItem {
  WorkingFolderEntry Entry;
  std::string LogicalPath;
};

bool IsWorkingSideFileKind(WorkingFolderEntryKind kind) {
  return kind == WorkingFolderEntryKind::RegularFile || kind == WorkingFolderEntryKind::Hardlink;
}

DiffFile WorkingSideDirectoryRecord(std::string path) {
  DiffFile file;
  file.Path = std::move(path);
  file.Kind = DiffEntryKind::Directory;
  file.ContentHash = "D";
  return file;
}

DiffFile WorkingSideLinkRecord(const WorkingFolderEntry& entry, std::string path) {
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

[[noreturn]] void ThrowWorkingSideReadFailure(const WorkingFolderEntry& entry) {
  std::throw_with_nested(IoError(fmt::format(
      "Failed to read file for diff hashing: '{}' (logical: '{}')", entry.PhysicalPath,
      entry.LogicalPath)));
}

// The record of a regular file, or none when the file is gone since the scan saw it.
std::optional<DiffFile> WorkingSideFileRecord(const WorkingFolderEntry& entry, std::string path,
                                              const IHashCalculator& hasher,
                                              std::stop_token stop) {
  std::optional<RegularFileReadStream> stream;
  try {
    stream.emplace(entry.PhysicalPath, entry.Folder ? entry.Folder->Fd() : AT_FDCWD);
  } catch (const FileNotFoundError&) {
    return std::nullopt;  // deleted since the walk (ENOENT)
  } catch (const DirectoryNotFoundError&) {
    return std::nullopt;  // a folder on its path was deleted or replaced (ENOTDIR)
  } catch (const IoError&) {
    ThrowWorkingSideReadFailure(entry);
  } catch (const AccessDeniedError&) {
    ThrowWorkingSideReadFailure(entry);
  }
  DiffFile file;
  file.Kind = DiffEntryKind::RegularFile;
  file.HashAlg = kHashAlg;
  file.Size = entry.Length;
  file.LastWriteUtcTicks = entry.LastWriteTimeUtc;
  try {
    file.ContentHash = hasher.ComputeHash(*stream, stop);
  } catch (const IoError&) {
    ThrowWorkingSideReadFailure(entry);
  }
  file.Path = std::move(path);
  return file;
}

// The producer, the workers and their channels for one stream. The constructor starts the
// threads (a thread that cannot start throws after the ones already started were stopped and
// joined); the destructor stops them and returns only after every one has ended.
class WorkingSideHashing {
 public:
  WorkingSideHashing(std::shared_ptr<const IWorkingFolderFileSource> source,
                     std::shared_ptr<const IHashCalculator> hasher, int workers,
                     const DiffOptions& options, std::stop_token callerStop)
      : source_(std::move(source)),
        hasher_(std::move(hasher)),
        filter_(DiffPathUtil::CreatePrefixFilter(
            DiffPathUtil::NormalizePrefix(options.PathPrefix),
            DiffPathUtil::IgnoresCase(options.PathComparison))),
        work_(kWorkBatch * static_cast<std::size_t>(workers)),
        output_(kOutputBatch * static_cast<std::size_t>(workers)),
        liveWorkers_(workers),
        group_("diff", callerStop) {
    // A failed start has stopped the group; the workers already started see the stop and end,
    // and the group's destructor joins them before the channels go.
    group_.StartMany(workers, [this](std::stop_token stop) { Work(stop); });
    group_.Start([this](std::stop_token stop) { Produce(stop); });
  }

  ~WorkingSideHashing() {
    group_.RequestStop();
    work_.Complete();
    output_.Complete();
  }

  WorkingSideHashing(const WorkingSideHashing&) = delete;
  WorkingSideHashing& operator=(const WorkingSideHashing&) = delete;

  BoundedChannel<DiffFile>& Output() { return output_; }
  // Waits for every thread after the output was read to its end; rethrows a worker's failure.
  void Join() { group_.Join(); }

 private:
  // Failures leave the thread and become the group's failure, which stops every other thread;
  // the consumer learns of it from Join once the output has ended.
  void Produce(std::stop_token stop) {
    struct CompleteWork {
      BoundedChannel<WorkingSideItem>& work;
      ~CompleteWork() { work.Complete(); }
    } completeWork{work_};
    const auto stream = source_->EnumerateEntries(stop);
    std::vector<std::pair<WorkingSideItem, std::size_t>> run;
    std::size_t runBytes = 0;
    WorkingFolderEntry entry;
    while (stream->Next(entry)) {
      ThrowIfCancellationRequested(stop);
      std::string path = entry.LogicalPath;
      if (!filter_.IsMatch(path)) continue;
      const std::size_t weight =
          IsWorkingSideFileKind(entry.Kind)
              ? static_cast<std::size_t>(std::max<std::int64_t>(0, entry.Length))
              : 0;
      run.emplace_back(WorkingSideItem{std::move(entry), std::move(path)}, weight);
      runBytes += weight;
      entry = {};
      if (run.size() >= kWorkBatch || runBytes >= kWorkBatchBytes) {
        work_.SendMany(run, stop);
        runBytes = 0;
      }
    }
    work_.SendMany(run, stop);
  }

  void Work(std::stop_token stop) {
    // The last worker out, however it leaves, ends the output.
    struct LastOutCompletesOutput {
      WorkingSideHashing& self;
      ~LastOutCompletesOutput() {
        if (self.liveWorkers_.fetch_sub(1) == 1) self.output_.Complete();
      }
    } lastOut{*this};
    std::vector<WorkingSideItem> batch;
    std::vector<std::pair<DiffFile, std::size_t>> records;
    while (work_.ReceiveBatch(batch, kWorkBatch, kWorkBatchBytes, stop)) {
      for (auto& item : batch) {
        ThrowIfCancellationRequested(stop);
        if (auto record = RecordOf(item, stop)) records.emplace_back(std::move(*record), 0);
      }
      output_.SendMany(records, stop);
      batch.clear();
    }
  }

  std::optional<DiffFile> RecordOf(WorkingSideItem& item, std::stop_token stop) {
    const WorkingFolderEntry& entry = item.Entry;
    if (IsWorkingSideFileKind(entry.Kind)) {
      return WorkingSideFileRecord(entry, std::move(item.LogicalPath), *hasher_, stop);
    }
    if (entry.Kind == WorkingFolderEntryKind::RealDirectory) {
      if (entry.IsDirectoryEnter() || entry.IsDirectoryExit()) return std::nullopt;
      return WorkingSideDirectoryRecord(std::move(item.LogicalPath));
    }
    if (entry.Kind == WorkingFolderEntryKind::SymlinkFile ||
        entry.Kind == WorkingFolderEntryKind::SymlinkDirectory ||
        entry.Kind == WorkingFolderEntryKind::SymlinkUnknown) {
      return WorkingSideLinkRecord(entry, std::move(item.LogicalPath));
    }
    return std::nullopt;
  }

  std::shared_ptr<const IWorkingFolderFileSource> source_;
  std::shared_ptr<const IHashCalculator> hasher_;
  DiffPathUtil::PrefixFilter filter_;
  BoundedChannel<WorkingSideItem> work_;
  BoundedChannel<DiffFile> output_;
  std::atomic<int> liveWorkers_;
  // Last, so it is destroyed first: its threads end before the channels they use go.
  WorkerGroup group_;
};

}  // namespace

Generator<DiffFile> DiffAdapterForWorkingFolder::ToDiffFiles(
    std::shared_ptr<const IWorkingFolderFileSource> source,
    std::shared_ptr<const IHashCalculator> hashCalculator, int maxDegreeOfParallelism,
    DiffOptions options, std::stop_token stop) {
  if (!source) throw ArgumentNullError("The working-folder source must not be null.", "source");
  if (!hashCalculator) {
    throw ArgumentNullError("The hash calculator must not be null.", "hashCalculator");
  }
  if (maxDegreeOfParallelism < 1) {
    throw ArgumentOutOfRangeError("maxDegreeOfParallelism must be > 0.", "maxDegreeOfParallelism");
  }
  WorkingSideHashing hashing(std::move(source), std::move(hashCalculator), maxDegreeOfParallelism,
                             options, stop);
  std::vector<DiffFile> records;
  while (hashing.Output().ReceiveBatch(records, kOutputBatch,
                                       std::numeric_limits<std::size_t>::max(), stop)) {
    for (auto& record : records) {
      ThrowIfCancellationRequested(stop);
      DiffFile file = std::move(record);
      co_yield std::move(file);
    }
    records.clear();
  }
  hashing.Join();
  // Workers stopped by the caller end the output like finished ones; a cut stream is no result.
  ThrowIfCancellationRequested(stop);
}

}  // namespace kovra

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
#include "core/common/WorkerGroup.h"
#include "core/common/fs/RegularFileReadStream.h"
#include "core/common/scan/WorkingFolderWalk.h"
#include "core/diff/DiffPathUtil.h"

namespace kovra {
namespace {

constexpr const char* kHashAlg = "blake3";
// The walk hands entries on in runs and a worker takes a run at a time, so the channel lock is
// taken once per run, not per entry; the byte cap spreads large files over the workers.
constexpr std::size_t kWorkBatch = 256;
constexpr std::size_t kWorkBatchBytes = 2u << 20;
// Runs of records waiting for the caller, per worker.
constexpr std::size_t kOutputRunsPerWorker = 4;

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
std::optional<DiffFile> WorkingSideFileRecord(const WorkingFolderEntry& entry,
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
  if (entry.Length == WorkingFolderEntry::kLeftToReader) {
    // The walk left the look to this open: the size and time are those of the bytes hashed.
    file.Size = static_cast<std::int64_t>(stream->OpenedLength());
    file.LastWriteUtcTicks = WorkingFolderWalk::ToUtcTicks(stream->OpenedLastWrite(),
                                                           entry.PhysicalPath);
  } else {
    file.Size = entry.Length;
    file.LastWriteUtcTicks = entry.LastWriteTimeUtc;
  }
  try {
    file.ContentHash = hasher.ComputeHash(*stream, stop);
  } catch (const IoError&) {
    ThrowWorkingSideReadFailure(entry);
  }
  file.Path = entry.LogicalPath;
  return file;
}

// The producer, the workers and their channels for one stream. The constructor starts the
// threads (a thread that cannot start throws after the ones already started were stopped and
// joined); the destructor stops them and returns only after every one has ended.
//
// Runs travel as vectors, one channel item each. A worker hands every run it has hashed back to
// the producer, which lets the walk fill the same entries again: their paths keep their buffers,
// so the walk allocates next to nothing per entry, and nothing the producer allocated is freed
// by a worker, whose frees would queue on the producer's allocator lock.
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
        work_(static_cast<std::size_t>(workers)),
        spent_(std::numeric_limits<std::size_t>::max()),
        output_(kOutputRunsPerWorker * static_cast<std::size_t>(workers)),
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

  BoundedChannel<std::vector<DiffFile>>& Output() { return output_; }
  // Waits for every thread after the output was read to its end; rethrows a worker's failure.
  void Join() { group_.Join(); }

 private:
  // Failures leave the thread and become the group's failure, which stops every other thread;
  // the consumer learns of it from Join once the output has ended.
  void Produce(std::stop_token stop) {
    struct CompleteWork {
      BoundedChannel<std::vector<WorkingFolderEntry>>& work;
      ~CompleteWork() { work.Complete(); }
    } completeWork{work_};
    const auto stream = source_->EnumerateEntries(stop);
    std::vector<WorkingFolderEntry> run = SpentRun();
    std::size_t filled = 0;
    std::size_t runBytes = 0;
    while (true) {
      if (filled == run.size()) run.emplace_back();
      WorkingFolderEntry& entry = run[filled];
      if (!stream->Next(entry)) break;
      ThrowIfCancellationRequested(stop);
      if (!filter_.IsMatch(entry.LogicalPath)) continue;
      ++filled;
      if (IsWorkingSideFileKind(entry.Kind)) {
        runBytes += static_cast<std::size_t>(std::max<std::int64_t>(0, entry.Length));
      }
      if (filled >= kWorkBatch || runBytes >= kWorkBatchBytes) {
        run.resize(filled);
        work_.Send(std::move(run), stop);
        run = SpentRun();
        filled = 0;
        runBytes = 0;
      }
    }
    run.resize(filled);
    if (!run.empty()) work_.Send(std::move(run), stop);
  }

  // A run the workers are done with, its entries still holding their strings, else a new one.
  std::vector<WorkingFolderEntry> SpentRun() {
    if (std::optional<std::vector<WorkingFolderEntry>> run = spent_.TryReceive()) {
      return std::move(*run);
    }
    std::vector<WorkingFolderEntry> run;
    run.reserve(kWorkBatch);
    return run;
  }

  void Work(std::stop_token stop) {
    // The last worker out, however it leaves, ends the output.
    struct LastOutCompletesOutput {
      WorkingSideHashing& self;
      ~LastOutCompletesOutput() {
        if (self.liveWorkers_.fetch_sub(1) == 1) self.output_.Complete();
      }
    } lastOut{*this};
    while (std::optional<std::vector<WorkingFolderEntry>> run = work_.Receive(stop)) {
      std::vector<DiffFile> records;
      records.reserve(run->size());
      for (WorkingFolderEntry& entry : *run) {
        ThrowIfCancellationRequested(stop);
        if (auto record = RecordOf(entry, stop)) records.push_back(std::move(*record));
        // The folder stays open only while one of its files waits to be read.
        entry.Folder.reset();
      }
      spent_.Send(std::move(*run));
      if (!records.empty()) output_.Send(std::move(records), stop);
    }
  }

  // The record of `entry`. It gets a copy of the entry's logical path, made here rather than on
  // the walk's thread, which refills the entry's own strings without allocating.
  std::optional<DiffFile> RecordOf(const WorkingFolderEntry& entry, std::stop_token stop) {
    if (IsWorkingSideFileKind(entry.Kind)) {
      return WorkingSideFileRecord(entry, *hasher_, stop);
    }
    if (entry.Kind == WorkingFolderEntryKind::RealDirectory) {
      if (entry.IsDirectoryEnter() || entry.IsDirectoryExit()) return std::nullopt;
      return WorkingSideDirectoryRecord(entry.LogicalPath);
    }
    if (entry.Kind == WorkingFolderEntryKind::SymlinkFile ||
        entry.Kind == WorkingFolderEntryKind::SymlinkDirectory ||
        entry.Kind == WorkingFolderEntryKind::SymlinkUnknown) {
      return WorkingSideLinkRecord(entry, entry.LogicalPath);
    }
    return std::nullopt;
  }

  std::shared_ptr<const IWorkingFolderFileSource> source_;
  std::shared_ptr<const IHashCalculator> hasher_;
  DiffPathUtil::PrefixFilter filter_;
  BoundedChannel<std::vector<WorkingFolderEntry>> work_;
  // Not bounded, so a worker never waits to hand a run back; the runs alive stay few, since the
  // producer takes one back for every run it fills.
  BoundedChannel<std::vector<WorkingFolderEntry>> spent_;
  BoundedChannel<std::vector<DiffFile>> output_;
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
  while (std::optional<std::vector<DiffFile>> records = hashing.Output().Receive(stop)) {
    for (DiffFile& record : *records) {
      ThrowIfCancellationRequested(stop);
      DiffFile file = std::move(record);
      co_yield std::move(file);
    }
  }
  hashing.Join();
  // Workers stopped by the caller end the output like finished ones; a cut stream is no result.
  ThrowIfCancellationRequested(stop);
}

}  // namespace kovra

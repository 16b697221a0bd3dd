#include "core/diff/DiffAdapterForWorkingFolder.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/common/BoundedChannel.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/WorkerGroup.h"
#include "core/common/fs/FileErrors.h"
#include "core/common/fs/OpenBelowRoot.h"
#include "core/common/fs/RegularFileReadStream.h"
#include "core/common/fs/UniqueFd.h"
#include "core/common/scan/WorkingFolderWalk.h"
#include "core/diff/DiffPathUtil.h"

namespace kovra {
namespace {

constexpr const char* kHashAlg = "blake3";
// The walk hands entries on in runs and a worker takes a run at a time, so the channel lock is
// taken once per run, not per entry; the byte cap spreads large files over the workers.
constexpr std::size_t kWorkBatch = 256;
constexpr std::size_t kWorkBatchBytes = 2u << 20;
// Records hashed and not yet taken by the caller: some 12 MB, enough that a caller kept from its
// processor for a while finds the workers still at work when it returns, instead of all of them
// waiting on it and the walk waiting on them.
constexpr std::size_t kOutputRecords = 32768;

// Threads that list folders for the workers when the source can be walked by several: listing
// the tree takes about a tenth of what hashing it does, and one thread alone fell behind 15
// workers.
int WalkersFor(int workers) {
  return std::clamp(workers / 4, 1, 4);
}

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

// The record of a regular file, or none when the file is gone since the scan saw it. With a
// `rootFd`, the file is opened by its logical path below that root folder.
std::optional<DiffFile> WorkingSideFileRecord(const WorkingFolderEntry& entry,
                                              const IHashCalculator& hasher, int rootFd,
                                              const std::stop_token& stop) {
  std::optional<RegularFileReadStream> stream;
  try {
    if (rootFd >= 0) {
      stream.emplace(entry.PhysicalPath, rootFd, entry.LogicalPath);
    } else {
      stream.emplace(entry.PhysicalPath, entry.Folder ? entry.Folder->Fd() : AT_FDCWD);
    }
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

// The scan's threads (one producer, or the walkers of a shared walk), the workers and their
// channels for one stream. The constructor starts the threads (a thread that cannot start throws
// after the ones already started were stopped and joined); the destructor stops them and returns
// only after every one has ended.
//
// Runs travel as vectors, one channel item each. A worker hands every run it has hashed back to
// the scan's threads, which fill the same entries again: their paths keep their buffers, so the
// walk allocates next to nothing per entry, and nothing the scan allocated is freed by a worker,
// whose frees would queue on the scan's allocator locks.
//
// The walk leaves files unexamined, so a run's share of bytes is unknown when it is sent: one
// folder of large files can make a run that takes one worker as long as the rest of the tree
// takes all of them. A run being hashed is therefore shared: its entries are claimed one at a
// time, and a worker that finds no run waiting helps with one in progress, so the last runs are
// finished by every worker instead of by the one that took them.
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
        output_(std::numeric_limits<std::size_t>::max(), kOutputRecords),
        liveWorkers_(workers),
        parallel_(source_->WalkInParallel()),
        liveWalkers_(WalkersFor(workers)),
        openBelowRoot_(parallel_ && OpenBelowRoot::Available()),
        group_("diff", callerStop) {
    if (openBelowRoot_) parallel_->HoldFoldersForReaders(false);
    // A failed start has stopped the group; the threads already started see the stop and end,
    // and the group's destructor joins them before the channels go. The walk starts first: the
    // workers have nothing to do before its first run, and starting fifteen of them ahead of it
    // held it back by a millisecond and a half.
    if (parallel_) {
      group_.StartMany(liveWalkers_.load(), [this](std::stop_token stop) { Walk(stop); });
    } else {
      group_.Start([this](std::stop_token stop) { Produce(stop); });
    }
    group_.StartMany(workers, [this](std::stop_token stop) { Work(stop); });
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
    RunFiller filler(*this, stop);
    while (stream->Next(filler.Slot())) {
      ThrowIfCancellationRequested(stop);
      filler.Keep();
    }
    filler.Flush();
  }

  // One of the threads that share a parallel walk in place of the producer.
  void Walk(std::stop_token stop) {
    // The last walker out, however it leaves, ends the work.
    struct LastOutCompletesWork {
      WorkingSideHashing& self;
      ~LastOutCompletesWork() {
        if (self.liveWalkers_.fetch_sub(1) == 1) self.work_.Complete();
      }
    } lastOut{*this};
    RunFiller filler(*this, stop);
    parallel_->Walk(filler, stop);
    filler.Flush();
  }

  // Fills runs with the entries of one walking thread within the prefix and sends each full run
  // to the workers.
  class RunFiller final : public ParallelWorkingFolderWalk::Sink {
   public:
    RunFiller(WorkingSideHashing& self, const std::stop_token& stop)
        : self_(self), stop_(stop), run_(self.SpentRun()) {}

    WorkingFolderEntry& Slot() override {
      if (filled_ == run_.size()) run_.emplace_back();
      return run_[filled_];
    }

    void Keep() override {
      const WorkingFolderEntry& entry = run_[filled_];
      if (!self_.filter_.IsMatch(entry.LogicalPath)) return;
      ++filled_;
      if (IsWorkingSideFileKind(entry.Kind)) {
        runBytes_ += static_cast<std::size_t>(std::max<std::int64_t>(0, entry.Length));
      }
      if (filled_ >= kWorkBatch || runBytes_ >= kWorkBatchBytes) {
        Send();
        run_ = self_.SpentRun();
      }
    }

    void Flush() {
      if (filled_ > 0) Send();
    }

   private:
    void Send() {
      run_.resize(filled_);
      self_.work_.Send(std::move(run_), stop_);
      run_.clear();
      filled_ = 0;
      runBytes_ = 0;
    }

    WorkingSideHashing& self_;
    const std::stop_token& stop_;
    std::vector<WorkingFolderEntry> run_;
    std::size_t filled_ = 0;
    std::size_t runBytes_ = 0;
  };

  // A run the workers are done with, its entries still holding their strings, else a new one.
  std::vector<WorkingFolderEntry> SpentRun() {
    if (std::optional<std::vector<WorkingFolderEntry>> run = spent_.TryReceive()) {
      return std::move(*run);
    }
    std::vector<WorkingFolderEntry> run;
    run.reserve(kWorkBatch);
    return run;
  }

  // A run some worker hashes, with the entries claimed and finished so far.
  struct SharedRun {
    explicit SharedRun(std::vector<WorkingFolderEntry> run)
        : entries(std::move(run)), size(entries.size()) {}
    // Handed back once every entry is finished; until then only claimed entries are touched.
    std::vector<WorkingFolderEntry> entries;
    const std::size_t size;
    bool Exhausted() const noexcept { return claimed.load() >= size; }
    std::atomic<std::size_t> claimed{0};
    std::atomic<std::size_t> finished{0};
  };

  void Work(std::stop_token stop) {
    // The last worker out, however it leaves, ends the output.
    struct LastOutCompletesOutput {
      WorkingSideHashing& self;
      ~LastOutCompletesOutput() {
        if (self.liveWorkers_.fetch_sub(1) == 1) self.output_.Complete();
      }
    } lastOut{*this};
    const UniqueFd root = openBelowRoot_ ? OwnRoot() : UniqueFd();
    // Records go to the caller a run's worth at a time: a worker's share of a shared run is
    // often a handful, and the caller pays a hand-off per batch.
    std::vector<DiffFile> records;
    while (const std::shared_ptr<SharedRun> run = NextRun(records, stop)) {
      HashClaimed(*run, records, root.Get(), stop);
      if (records.size() >= kWorkBatch) HandOver(records, stop);
    }
    HandOver(records, stop);
  }

  // The walk's root, opened for this worker. Opening and closing a file takes the lock of the
  // process's descriptor table, on which 15 workers opening files by the thousand spent up to a
  // fifth of their time: the worker first takes a table of its own, a copy of the process's,
  // where nothing waits for anyone. From then on it closes only what it opened itself, since the
  // walk leaves no folder to its entries. Where the copy is refused (a sandbox), the shared table
  // serves as well, only slower.
  UniqueFd OwnRoot() const {
    ::unshare(CLONE_FILES);
    const std::string& root = parallel_->Root();
    const int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) FileErrors::ThrowForErrno(errno, "open", root);
    return UniqueFd(fd);
  }

  // A run from the walk, else one in progress with entries left to claim, else (waiting for the
  // walk) the walk's next run; none once the walk has ended and every entry is claimed.
  std::shared_ptr<SharedRun> NextRun(std::vector<DiffFile>& records, const std::stop_token& stop) {
    std::optional<std::vector<WorkingFolderEntry>> taken = work_.TryReceive();
    if (!taken) {
      if (std::shared_ptr<SharedRun> inProgress = RunWithEntriesLeft()) return inProgress;
      // No record waits on a worker that waits.
      HandOver(records, stop);
      taken = work_.Receive(stop);
      if (!taken) return RunWithEntriesLeft();
    }
    auto run = std::make_shared<SharedRun>(std::move(*taken));
    const std::lock_guard lock(sharedMutex_);
    while (!inProgress_.empty() && inProgress_.back()->Exhausted()) inProgress_.pop_back();
    inProgress_.push_back(run);
    return run;
  }

  std::shared_ptr<SharedRun> RunWithEntriesLeft() {
    const std::lock_guard lock(sharedMutex_);
    while (!inProgress_.empty()) {
      if (!inProgress_.back()->Exhausted()) return inProgress_.back();
      inProgress_.pop_back();
    }
    return nullptr;
  }

  void HandOver(std::vector<DiffFile>& records, const std::stop_token& stop) {
    if (records.empty()) return;
    const std::size_t count = records.size();
    output_.Send(std::move(records), stop, count);
    records.clear();
  }

  // Hashes the entries of `run` this worker claims into `records`; the worker that finishes its
  // last entry hands the run back to the scan's threads.
  void HashClaimed(SharedRun& run, std::vector<DiffFile>& records, int rootFd,
                   const std::stop_token& stop) {
    const std::size_t size = run.size;
    if (records.capacity() == 0) records.reserve(kWorkBatch);
    std::size_t done = 0;
    for (std::size_t at = run.claimed.fetch_add(1); at < size; at = run.claimed.fetch_add(1)) {
      WorkingFolderEntry& entry = run.entries[at];
      ThrowIfCancellationRequested(stop);
      if (auto record = RecordOf(entry, rootFd, stop)) records.push_back(std::move(*record));
      // The folder stays open only while one of its files waits to be read.
      entry.Folder.reset();
      ++done;
    }
    if (done > 0 && run.finished.fetch_add(done) + done == size) {
      spent_.Send(std::move(run.entries));
    }
  }

  // The record of `entry`. It gets a copy of the entry's logical path, made here rather than on
  // the walk's thread, which refills the entry's own strings without allocating.
  std::optional<DiffFile> RecordOf(const WorkingFolderEntry& entry, int rootFd,
                                   const std::stop_token& stop) {
    if (IsWorkingSideFileKind(entry.Kind)) {
      return WorkingSideFileRecord(entry, *hasher_, rootFd, stop);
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
  // scan takes one back for every run it fills.
  BoundedChannel<std::vector<WorkingFolderEntry>> spent_;
  BoundedChannel<std::vector<DiffFile>> output_;
  // The runs taken from the walk that may still have entries to claim, the newest last.
  std::mutex sharedMutex_;
  std::vector<std::shared_ptr<SharedRun>> inProgress_;
  std::atomic<int> liveWorkers_;
  // Null when the source walks only in order, on the producer's thread.
  std::unique_ptr<ParallelWorkingFolderWalk> parallel_;
  std::atomic<int> liveWalkers_;
  // Whether the workers open files by their paths below the walk's root, each from a
  // descriptor table of its own (OwnRoot), instead of from the folders the walk listed.
  const bool openBelowRoot_;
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
      co_yield std::move(record);
    }
  }
  hashing.Join();
  // Workers stopped by the caller end the output like finished ones; a cut stream is no result.
  ThrowIfCancellationRequested(stop);
}

}  // namespace kovra

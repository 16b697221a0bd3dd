#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/cas/manifestdb/ManifestDbSelection.h"
#include "core/cas/manifestdb/ManifestFileRow.h"
#include "core/common/Generator.h"
#include "core/common/IProgressSink.h"
#include "core/common/fs/ConfinedDirectory.h"
#include "core/extract/ExtractExecutor.h"
#include "core/extract/ExtractProgress.h"

namespace kovra {

// Turns a stream of a snapshot's file rows into files below a target root. The calling thread is
// the producer: it pulls the rows, resolves chunk lists from manifest.db 256 files per query and
// sends them in runs of up to 32 consecutive files over a channel of 64 runs (2,048 files) to
// `maxDegreeOfParallelism` worker threads, each of which writes a run through the executor. A
// file of 1 GiB or more is streamed: its item goes out first and its chunk ids follow through a
// channel of 128 while the producer reads them, so no chunk list of a huge file is ever held
// whole.
//
// Stopping: the workers run in a WorkerGroup linked to the caller's token. The first failure of
// the producer or of any worker, a worker that cannot be started, or the caller's cancellation
// stops all of them: every blocked send and receive waits on the group's token. ExtractFiles
// returns only after every worker has ended, and then throws that first failure. Files already
// written stay for the caller to roll back. Progress is reported from the producer and the
// workers at once.
//
// The reader, executor and progress sink must outlive the pipeline. One run at a time.
class ExtractPipeline {
 public:
  static constexpr std::int64_t kHugeFileThreshold = 1073741824;
  static constexpr std::size_t kWorkQueueCapacity = 2048;
  static constexpr std::size_t kHugeChunkQueueCapacity = 128;
  static constexpr std::size_t kPendingBatch = 256;
  // A run of ordinary files goes to one worker; it ends at this many files or bytes, so large
  // files are still spread over the workers.
  static constexpr std::size_t kRunFiles = 32;
  static constexpr std::int64_t kRunBytes = 4 << 20;
  static constexpr std::size_t kSkipNoticesShown = 100;

  // The distinct requested file paths in first-seen order, compared ordinally or ignoring case.
  class RequestedFileSet {
   public:
    explicit RequestedFileSet(bool caseSensitive) : caseSensitive_(caseSensitive) {}
    bool Add(const std::string& path);
    bool Contains(const std::string& path) const;
    const std::vector<std::string>& InOrder() const noexcept { return ordered_; }
    std::size_t Size() const noexcept { return ordered_.size(); }
    bool CaseSensitive() const noexcept { return caseSensitive_; }

   private:
    std::string Key(const std::string& path) const;
    bool caseSensitive_;
    std::vector<std::string> ordered_;
    std::unordered_set<std::string> keys_;
  };

  // ArgumentNullError ("reader", "executor"); ArgumentOutOfRangeError ("maxDegreeOfParallelism")
  // below 1. `progress` may be null.
  ExtractPipeline(ManifestDbReader* reader, const ExtractExecutor* executor,
                  int maxDegreeOfParallelism, IProgressSink<ExtractProgress>* progress = nullptr);

  // Tells, on the producer's thread right after a row is pulled, whether its file already stands
  // below the output root as the row has it.
  using InPlaceCheck = std::function<bool(const ManifestFileRow& row)>;

  // Writes every row of `fileRows` below `outputRoot`. Only the file list of `selection` is used:
  // requested files the rows never named are reported as skipped. `caseSensitive` is the
  // snapshot's name rule. A row that `inPlace`, when given, accepts is counted as found and as
  // written, both reported from the producer's thread, and is not written.
  void ExtractFiles(Generator<ManifestFileRow> fileRows, const ManifestDbSelection& selection,
                    bool caseSensitive, const ConfinedDirectory& outputRoot, std::stop_token stop,
                    const InPlaceCheck& inPlace = {});

  // The selection's file paths cleaned, blank ones dropped; none when nothing remains.
  static std::optional<RequestedFileSet> BuildRequestedFileSet(const ManifestDbSelection& selection,
                                                               bool caseSensitive);
  // The requested paths, in requested order, that `found` lacks.
  static std::vector<std::string> ComputeMissing(const RequestedFileSet& requested,
                                                 const RequestedFileSet& found);

 private:
  struct Run;
  void RunProducer(Run& run, Generator<ManifestFileRow>& fileRows, const InPlaceCheck& inPlace);
  void RunWorker(Run& run);
  void FlushPending(Run& run);
  void FeedHugeFile(Run& run, const ManifestFileRow& row);
  void Report(Run& run, const std::string& currentItem) const;
  // Counts a file the worker has written and reports it.
  void CountWritten(Run& run, const std::string& path, std::int64_t bytes) const;

  ManifestDbReader* reader_;
  const ExtractExecutor* executor_;
  int maxDegreeOfParallelism_;
  IProgressSink<ExtractProgress>* progress_;
};

}  // namespace kovra

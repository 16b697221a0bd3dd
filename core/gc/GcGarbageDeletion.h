#pragma once

#include <cstdint>
#include <stop_token>
#include <string>

namespace kovra {

class GcProgressHub;
class GcSpillRun;
class IGcCasStore;

// The deletion phase of a real collection. WriteDeletedIds lists every garbage id of the run in
// deleted_ids.txt (so the file-metadata cache can be purged before any chunk file goes). Delete
// runs one producer reading the garbage bucket files into a queue of 4096 entries and
// `workers` threads removing the files, all in one WorkerGroup. A failing worker stops the producer
// and the other workers (nothing waits on a full queue); a failing producer, or a thread that
// cannot be started, stops them all the same.
// Counts only files a worker actually removed. The first failure is rethrown after every thread
// has ended; cancellation ends it with OperationCanceledError.
class GcGarbageDeletion {
 public:
  static constexpr std::size_t kQueueCapacity = 4096;

  struct Totals {
    std::int64_t Objects = 0;
    std::int64_t Bytes = 0;
  };

  // Creates (truncating) the run's deleted_ids.txt with one garbage id per line.
  static std::int64_t WriteDeletedIds(const GcSpillRun& run, std::stop_token stop);
  static Totals Delete(const std::string& workspaceRoot, const GcSpillRun& run,
                       IGcCasStore& store, int workers, GcProgressHub* hub, std::stop_token stop);
};

}  // namespace kovra

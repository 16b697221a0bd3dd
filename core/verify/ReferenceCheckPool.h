#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/common/BoundedChannel.h"
#include "core/common/WorkerGroup.h"
#include "core/verify/RefCheckState.h"
#include "core/verify/ReferenceBatch.h"

namespace kovra {

class ChunkPresenceCheck;

// Runs the reference checks of a verification on 1 to 64 worker threads (a WorkerGroup named
// "verify"), each with a read-only connection of its own to manifest.db, so the SQLite lookups of
// several batches run at once while the walking thread goes on. The findings of the batches are
// merged into the run's RefCheckState on the walking thread, in the order the batches were
// handed over, so counts and samples are those a check of one batch after the other would give.
// A batch that fails (a SQLite error) ends the checks there: its message is the outcome, the
// findings of later batches are dropped and Submit tells the walk to stop.
//
// The constructor opens the connections on the calling thread (SqliteError when one cannot be
// opened) and starts the workers (ThreadStartError, after the others ended, when one cannot be
// started). Submit and Finish belong to the walking thread. A stopped run (the caller's
// cancellation, a stopped presence check) makes them throw OperationCanceledError; a worker
// failure outside its batch guard is rethrown by Finish. Destroying the pool stops and joins what
// is still running.
class ReferenceCheckPool {
 public:
  ReferenceCheckPool(const std::string& manifestDbPath, int workerCount, ChunkPresenceCheck& chunks,
                     RefCheckState& findings, std::stop_token stop);
  ~ReferenceCheckPool();
  ReferenceCheckPool(const ReferenceCheckPool&) = delete;
  ReferenceCheckPool& operator=(const ReferenceCheckPool&) = delete;

  // Hands `batch` to a worker, waiting while enough batches wait already, leaves `batch` empty
  // and merges the findings of the batches done so far. False, without handing it over, once a
  // batch has failed.
  bool Submit(ReferenceBatch& batch);
  // Waits for every batch handed over, merges their findings and gives the message of the first
  // batch that failed, if any.
  std::optional<std::string> Finish();

 private:
  struct Lane;
  struct Outcome {
    RefCheckState Findings;
    std::optional<std::string> Failure;
  };
  using Item = std::pair<std::int64_t, ReferenceBatch>;

  void RunWorker(Lane& lane, std::stop_token stop);
  void MergeReady();

  ChunkPresenceCheck& chunks_;
  RefCheckState& findings_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  BoundedChannel<Item> channel_;
  // The index of the first batch that failed; batches after it are not checked.
  std::atomic<std::int64_t> firstFailed_;
  std::int64_t submitted_ = 0;
  std::int64_t merged_ = 0;
  std::optional<std::string> failure_;
  std::mutex mutex_;  // guards done_
  std::map<std::int64_t, Outcome> done_;
  // Last: its destructor stops and joins the workers before the members they use go.
  WorkerGroup workers_;
};

}  // namespace kovra

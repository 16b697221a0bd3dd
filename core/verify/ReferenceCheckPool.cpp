/*
 * Submit numbers each batch and sends it through the channel; a worker checks it into an Outcome
 * of its own and files that in done_ under the number. The walking thread takes outcomes out
 * strictly by number, in Submit and finally in Finish, so it alone touches findings_, failure_ and
 * the two counters. firstFailed_ is what workers use to tell each other and Submit about a
 * failure.
 */
#include "core/verify/ReferenceCheckPool.h"

#include <algorithm>
#include <limits>

#include "core/common/KovraErrors.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/verify/ReferenceBatchCheck.h"
#include "core/verify/VerifyConnection.h"

namespace kovra {
namespace {

// Greater than any batch index, so `index < firstFailed_` holds for every batch until one fails.
constexpr std::int64_t kNoFailure = std::numeric_limits<std::int64_t>::max();
constexpr int kMaxReferenceWorkers = 64;

}  // namespace

// One worker's connection and the statements prepared on it.
struct ReferenceCheckPool::Lane {
  explicit Lane(const std::string& manifestDbPath)
      : Connection(VerifyConnection::Open(manifestDbPath)), Check(Connection) {}
  // Declared before Check, which is built on it and must be destroyed first.
  SqliteConnection Connection;
  ReferenceBatchCheck Check;
};

ReferenceCheckPool::ReferenceCheckPool(const std::string& manifestDbPath, int workerCount,
                                       ChunkPresenceCheck& chunks, RefCheckState& findings,
                                       std::stop_token stop)
    : chunks_(chunks),
      findings_(findings),
      channel_(static_cast<std::size_t>(std::clamp(workerCount, 1, kMaxReferenceWorkers))),
      firstFailed_(kNoFailure),
      workers_("verify", stop) {
  const int count = std::clamp(workerCount, 1, kMaxReferenceWorkers);
  // All connections are opened before the first thread starts, so a failed open leaves no worker
  // running.
  for (int i = 0; i < count; ++i) lanes_.push_back(std::make_unique<Lane>(manifestDbPath));
  for (auto& lane : lanes_) {
    workers_.Start([this, &own = *lane](std::stop_token token) {
      RunWorker(own, std::move(token));
    });
  }
}

// The workers, declared last, stop and end before the lanes they use go.
ReferenceCheckPool::~ReferenceCheckPool() = default;

bool ReferenceCheckPool::Submit(ReferenceBatch& batch) {
  MergeReady();
  if (firstFailed_.load() != kNoFailure) return false;
  if (!channel_.Send({submitted_, std::move(batch)}, workers_.Token())) {
    throw OperationCanceledError();
  }
  // Raised only after a successful send, because Finish compares it with the number of merged
  // batches.
  ++submitted_;
  batch = ReferenceBatch();
  return true;
}

std::optional<std::string> ReferenceCheckPool::Finish() {
  // Must come before Join: workers leave their loop only when the channel is completed or the run
  // stops.
  channel_.Complete();
  workers_.Join();
  MergeReady();
  // A worker stopped before it took every batch: the run was stopped.
  if (merged_ < submitted_) throw OperationCanceledError();
  return failure_;
}

void ReferenceCheckPool::RunWorker(Lane& lane, std::stop_token stop) {
  while (auto item = channel_.Receive(stop)) {
    const std::int64_t index = item->first;
    Outcome outcome;
    // A batch after the failed one is skipped but still files an empty outcome, so merging finds
    // no gap. Earlier batches are still checked, as one of them may fail too.
    if (index < firstFailed_.load()) {
      try {
        lane.Check.Validate(item->second, outcome.Findings, chunks_, stop);
      } catch (const OperationCanceledError&) {
        // Keeps a cancellation from being recorded as the batch's failure message.
        throw;
      } catch (const std::exception& failure) {
        outcome.Failure = failure.what();
        std::int64_t first = firstFailed_.load();
        // Keeps the lowest index: if batch 7 fails and then batch 4, the value becomes 4, and a
        // later failure of 5 leaves it. A lost exchange reloads `first` and tries again.
        while (index < first && !firstFailed_.compare_exchange_weak(first, index)) {
        }
      }
    }
    std::lock_guard lock(mutex_);
    done_.emplace(index, std::move(outcome));
  }
}

void ReferenceCheckPool::MergeReady() {
  std::lock_guard lock(mutex_);
  // Stops at the first gap: with 0 and 2 done, only 0 is merged and 2 waits for 1.
  for (auto next = done_.find(merged_); next != done_.end(); next = done_.find(merged_)) {
    if (!failure_) {
      if (next->second.Failure) {
        failure_ = std::move(next->second.Failure);
      } else {
        findings_.MergeFrom(next->second.Findings);
      }
    }
    done_.erase(next);
    ++merged_;
  }
}

}  // namespace kovra

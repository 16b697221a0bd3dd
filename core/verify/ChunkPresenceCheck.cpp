/*
 * Counts references to absent chunk files on several threads. Send hands a group of ids to the
 * channel, RunWorker takes groups and passes each id to Check, and Finish closes the channel,
 * joins the workers and only then reads the totals. Ids sent after Finish are refused with an
 * exception.
 */
#include "core/verify/ChunkPresenceCheck.h"

#include <algorithm>
#include <limits>

#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"

namespace kovra {
namespace {

constexpr std::size_t kMaxSamples = 10;

}  // namespace

ChunkPresenceCheck::ChunkPresenceCheck(const std::string& casRoot, int workerCount,
                                       IProgressSink<ManifestDbVerifyProgress>* progress,
                                       std::stop_token stop)
    : probe_(casRoot, kMaxRememberedIds),
      progress_(progress),
      callerStop_(stop),
      channel_(std::numeric_limits<std::size_t>::max(), kChannelCapacity),
      workers_("verify", stop) {
  workers_.StartMany(ClampWorkers(workerCount), [this](std::stop_token token) {
    RunWorker(std::move(token));
  });
}

int ChunkPresenceCheck::ClampWorkers(int requested) {
  return std::clamp(requested, 1, kMaxWorkers);
}

void ChunkPresenceCheck::Send(std::vector<std::string>& ids) {
  if (ids.empty()) return;
  // Read before the move. The number of groups is practically unlimited; this weight is what fills
  // the channel, so a group of 256 ids uses 256 of its 32,768.
  const std::size_t count = ids.size();
  if (!channel_.Send(std::move(ids), workers_.Token(), count)) {
    // Completed early: the check was finished or stopped; Finish reports why.
    throw OperationCanceledError();
  }
  ids = {};
}

ManifestDbVerifyCas ChunkPresenceCheck::Finish() {
  channel_.Complete();
  try {
    workers_.Join();
  } catch (...) {
    ThrowIfCancellationRequested(callerStop_);
    throw;
  }
  ThrowIfCancellationRequested(callerStop_);
  std::lock_guard lock(mutex_);
  return ManifestDbVerifyCas{checked_.load(), missing_.load(), missingSamples_};
}

void ChunkPresenceCheck::RunWorker(std::stop_token stop) {
  while (auto ids = channel_.Receive(stop)) {
    for (const auto& chunkId : *ids) Check(chunkId);
    const auto count = static_cast<std::int64_t>(ids->size());
    const std::int64_t before = checked_.fetch_add(count);
    if (progress_ == nullptr) continue;
    // Each worker owns the range its fetch_add claimed, so a multiple is reported once. With
    // before 4000 and count 256 the loop starts at 4096, reports it since 4096 <= 4256, and ends
    // at 8192.
    for (std::int64_t at = (before / kProgressEvery + 1) * kProgressEvery; at <= before + count;
         at += kProgressEvery) {
      progress_->Report({"cas", at, 0, false});
    }
  }
}

void ChunkPresenceCheck::Check(const std::string& chunkId) {
  if (probe_.IsPresent(chunkId)) return;
  missing_.fetch_add(1);
  std::lock_guard lock(mutex_);
  if (missingSamples_.size() < kMaxSamples) missingSamples_.push_back(chunkId);
}

}  // namespace kovra

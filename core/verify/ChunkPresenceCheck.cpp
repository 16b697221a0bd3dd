#include "core/verify/ChunkPresenceCheck.h"

#include <algorithm>

#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"

namespace kovra {
namespace {

constexpr std::size_t kMaxSamples = 10;

}  // namespace

ChunkPresenceCheck::ChunkPresenceCheck(const std::string& casRoot, int workerCount,
                                       IProgressSink<ManifestDbVerifyProgress>* progress,
                                       std::stop_token stop)
    : presence_(casRoot, kPresenceCacheCapacity, kMaxRememberedIds),
      progress_(progress),
      callerStop_(stop),
      link_(stop, std::function<void()>([this] { stop_.request_stop(); })),
      channel_(kChannelCapacity) {
  const int count = ClampWorkers(workerCount);
  workers_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    workers_.emplace_back([this] {
      try {
        RunWorker();
      } catch (...) {
        Fail(std::current_exception());
      }
    });
  }
}

ChunkPresenceCheck::~ChunkPresenceCheck() { JoinAll(); }

int ChunkPresenceCheck::ClampWorkers(int requested) {
  return std::clamp(requested, 1, kMaxWorkers);
}

void ChunkPresenceCheck::Send(std::string chunkId) {
  if (!channel_.Send(std::move(chunkId), stop_.get_token())) {
    // Completed early: a worker failed; Finish reports why.
    throw OperationCanceledError();
  }
}

ManifestDbVerifyCas ChunkPresenceCheck::Finish() {
  JoinAll();
  ThrowIfCancellationRequested(callerStop_);
  if (failure_) std::rethrow_exception(failure_);
  return ManifestDbVerifyCas{checked_.load(), missing_.load(), missingSamples_};
}

void ChunkPresenceCheck::RunWorker() {
  const std::stop_token stop = stop_.get_token();
  while (auto chunkId = channel_.Receive(stop)) {
    if (!presence_.Exists(*chunkId)) {
      missing_.fetch_add(1);
      std::lock_guard lock(mutex_);
      if (missingSamples_.size() < kMaxSamples) missingSamples_.push_back(std::move(*chunkId));
    }
    const std::int64_t checked = checked_.fetch_add(1) + 1;
    if (progress_ != nullptr && checked % kProgressEvery == 0) {
      progress_->Report({"cas", checked, 0, false});
    }
  }
}

void ChunkPresenceCheck::Fail(std::exception_ptr failure) {
  {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::move(failure);
  }
  stop_.request_stop();
  channel_.Complete();
}

void ChunkPresenceCheck::JoinAll() {
  channel_.Complete();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

}  // namespace kovra

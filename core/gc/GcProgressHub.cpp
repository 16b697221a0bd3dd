#include "core/gc/GcProgressHub.h"

#include <chrono>

namespace kovra {

namespace {
constexpr auto kTick = std::chrono::milliseconds(200);
}

GcProgressHub::GcProgressHub(IProgressSink<GcProgress>& reporter) : reporter_(reporter) {
  for (auto& counter : counters_) counter.store(0);
  // The starting state is reported before the thread exists, so it is never skipped by a run
  // that moves on quickly, and the reporter is still called by one thread at a time.
  SafeReport(Snapshot());
  thread_.Start([this](std::stop_token) { Loop(); });
}

GcProgressHub::~GcProgressHub() { Finish(); }

void GcProgressHub::SetPhase(std::int32_t phase) {
  {
    std::lock_guard lock(mutex_);
    phase_.store(phase);
    phaseChanges_.push_back(Snapshot());
    signaled_ = true;
  }
  wake_.notify_one();
}

void GcProgressHub::Signal() {
  {
    std::lock_guard lock(mutex_);
    signaled_ = true;
  }
  wake_.notify_one();
}

void GcProgressHub::Set(Counter counter, std::int64_t value) { counters_[counter].store(value); }

void GcProgressHub::Add(Counter counter, std::int64_t delta) { counters_[counter].fetch_add(delta); }

void GcProgressHub::SetManifestScanCounters(std::int64_t reachableChunks, std::int64_t bytesDone,
                                            std::int64_t bytesTotal) {
  counters_[ReachableChunks].store(reachableChunks);
  counters_[ManifestBytesDone].store(bytesDone);
  counters_[ManifestBytesTotal].store(bytesTotal);
}

GcProgress GcProgressHub::Snapshot() const {
  GcProgress p;
  p.Phase = phase_.load();
  p.ManifestsScanned = counters_[ManifestsScanned].load();
  p.ReachableChunks = counters_[ReachableChunks].load();
  p.ManifestBytesDone = counters_[ManifestBytesDone].load();
  p.ManifestBytesTotal = counters_[ManifestBytesTotal].load();
  p.CasObjectsScanned = counters_[CasObjectsScanned].load();
  p.CasBytesScanned = counters_[CasBytesScanned].load();
  p.GarbageObjects = counters_[GarbageObjects].load();
  p.GarbageBytes = counters_[GarbageBytes].load();
  p.DeletedObjects = counters_[DeletedObjects].load();
  p.DeletedBytes = counters_[DeletedBytes].load();
  return p;
}

void GcProgressHub::Finish() noexcept {
  if (finished_.exchange(true)) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  try {
    thread_.Join();
  } catch (...) {
    // The loop swallows the reporter's failures; nothing else leaves it.
  }
}

void GcProgressHub::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // A tick and a burst of signals each give one report of the newest state, after the phase
    // changes that led to it.
    wake_.wait_for(lock, kTick, [this] { return signaled_ || stopping_; });
    const bool stopping = stopping_;
    if (stopping && !signaled_) return;
    signaled_ = false;
    std::vector<GcProgress> reports = std::move(phaseChanges_);
    phaseChanges_.clear();
    // Taken under the lock, so its phase is the one of the last change above, never a later one.
    reports.push_back(Snapshot());
    lock.unlock();
    for (const GcProgress& progress : reports) SafeReport(progress);
    if (stopping) return;
    lock.lock();
  }
}

void GcProgressHub::SafeReport(const GcProgress& progress) noexcept {
  try {
    reporter_.Report(progress);
  } catch (...) {
    // A failing reporter must never disturb the collection.
  }
}

}  // namespace kovra

#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "core/gc/GcProgress.h"

namespace kovra {

// The one place a garbage collection publishes its progress. The run and its spill steps set the
// phase and ten counters from any thread (atomics, never blocking). The reporter gets the starting
// snapshot from the constructor; then the hub's own thread hands it a snapshot every 200 ms and once per burst of signals, so a slow
// reporter never slows the collection. Failures of the reporter are swallowed. Dispose (also run
// by the destructor) stops the thread; after it nothing more is reported.
class GcProgressHub {
 public:
  enum Counter : int {
    ManifestsScanned = 0,
    ReachableChunks,
    ManifestBytesDone,
    ManifestBytesTotal,
    CasObjectsScanned,
    CasBytesScanned,
    GarbageObjects,
    GarbageBytes,
    DeletedObjects,
    DeletedBytes,
    CounterCount
  };

  // `reporter` must outlive the hub. The thread starts at once.
  explicit GcProgressHub(IProgressSink<GcProgress>& reporter);
  ~GcProgressHub();
  GcProgressHub(const GcProgressHub&) = delete;
  GcProgressHub& operator=(const GcProgressHub&) = delete;

  void SetPhase(std::int32_t phase);
  // Asks for a report now; never waits. Signals pending together give one report.
  void Signal();
  void Set(Counter counter, std::int64_t value);
  void Add(Counter counter, std::int64_t delta);
  void SetManifestScanCounters(std::int64_t reachableChunks, std::int64_t bytesDone,
                               std::int64_t bytesTotal);
  GcProgress Snapshot() const;
  // Stops the thread after its current report; only the first call acts. Never throws.
  void Dispose() noexcept;

 private:
  void Loop();
  void SafeReportSnapshot() noexcept;

  IProgressSink<GcProgress>& reporter_;
  std::atomic<std::int32_t> phase_{0};
  std::array<std::atomic<std::int64_t>, CounterCount> counters_{};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool signaled_ = false;
  bool stopping_ = false;
  std::atomic<bool> disposed_{false};
  std::thread thread_;
};

}  // namespace kovra

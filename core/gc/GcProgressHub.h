#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/common/WorkerGroup.h"
#include "core/gc/GcProgress.h"

namespace kovra {

// The one place a garbage collection publishes its progress. The run and its spill steps set the
// phase and ten counters from any thread (atomics; a phase change takes the hub's lock for a
// moment, which the thread never holds while the reporter draws). The reporter gets the starting
// snapshot from the constructor; then the hub's own thread hands it a snapshot every 200 ms and
// once per burst of signals, so a slow reporter never slows the collection. Counter updates of a
// burst merge into one snapshot, phase changes never do: each one is handed on, in order, with the
// counters as they stood when it was set (the old phase's final ones), however far the thread
// lags behind. Failures of the reporter are swallowed. Finish (also run by the destructor) hands
// on what is still pending, then stops the thread; after it nothing more is reported. The thread
// is started through a WorkerGroup of its own, so a failed start is a ThreadStartError.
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

  // `reporter` must outlive the hub. The thread starts at once; ThreadStartError when it cannot.
  explicit GcProgressHub(IProgressSink<GcProgress>& reporter);
  ~GcProgressHub();
  GcProgressHub(const GcProgressHub&) = delete;
  GcProgressHub& operator=(const GcProgressHub&) = delete;

  // The phase only moves forward; one thread sets it at a time.
  void SetPhase(std::int32_t phase);
  // Asks for a report now; never waits. Signals pending together give one report.
  void Signal();
  void Set(Counter counter, std::int64_t value);
  void Add(Counter counter, std::int64_t delta);
  void SetManifestScanCounters(std::int64_t reachableChunks, std::int64_t bytesDone,
                               std::int64_t bytesTotal);
  GcProgress Snapshot() const;
  // Reports what is pending, then stops the thread; only the first call acts. Never throws.
  void Finish() noexcept;

 private:
  void Loop();
  void SafeReport(const GcProgress& progress) noexcept;

  IProgressSink<GcProgress>& reporter_;
  std::atomic<std::int32_t> phase_{0};
  std::array<std::atomic<std::int64_t>, CounterCount> counters_{};
  // Guards the phase's store, the pending phase changes and the flags, so that the thread never
  // reads a phase before the change that led to it.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<GcProgress> phaseChanges_;
  bool signaled_ = false;
  bool stopping_ = false;
  std::atomic<bool> finished_{false};
  // Last, so that the thread is joined before anything it uses goes.
  WorkerGroup thread_ = WorkerGroup::ForHostThread("the garbage collection's progress thread");
};

}  // namespace kovra

#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "core/common/BoundedChannel.h"
#include "core/common/IProgressSink.h"
#include "core/common/WorkerGroup.h"
#include "core/cas/ChunkFilePresenceProbe.h"
#include "core/verify/ManifestDbVerifyCas.h"
#include "core/verify/ManifestDbVerifyProgress.h"

namespace kovra {

// The chunk presence check of a verification: the constructor starts 1 to 64 worker threads (in
// a WorkerGroup named "verify") that take chunk ids from a channel of at most 32,768 ids and test
// that each chunk file is present (ChunkFilePresenceProbe: a regular, non-empty file; never a
// read). Ids arrive in hand-offs of up to kIdsPerHandOff, so senders and workers meet once per
// hand-off, not once per id. The probe remembers at most kMaxRememberedIds found ids, so memory
// stays flat for a store of any size.
//
// Stopping: the caller's cancellation or the first worker failure stops every worker and wakes a
// blocked sender, whose Send then throws OperationCanceledError. A worker that cannot be started
// makes the constructor throw ThreadStartError after the others have ended. Finish (or the
// destructor) completes the channel and returns only after every worker has ended; Finish then
// throws the cancellation, else the worker's failure. Counts are per reference passed on, not per
// distinct chunk. Workers report ("cas", checked, 0) to the sink whenever the checked count passes
// a multiple of 4096, from their threads.
class ChunkPresenceCheck {
 public:
  static constexpr std::size_t kChannelCapacity = 32768;
  static constexpr std::size_t kIdsPerHandOff = 256;
  static constexpr std::size_t kMaxRememberedIds = 262144;
  static constexpr std::int64_t kProgressEvery = 4096;
  static constexpr int kMaxWorkers = 64;

  // `progress` may be null and must outlive the object.
  ChunkPresenceCheck(const std::string& casRoot, int workerCount,
                     IProgressSink<ManifestDbVerifyProgress>* progress, std::stop_token stop);
  ChunkPresenceCheck(const ChunkPresenceCheck&) = delete;
  ChunkPresenceCheck& operator=(const ChunkPresenceCheck&) = delete;

  // Queues the ids of `ids` and leaves it empty, waiting while the channel is full. Any thread.
  void Send(std::vector<std::string>& ids);
  // Ends the input, waits for the workers and gives the counts and at most 10 missing ids.
  ManifestDbVerifyCas Finish();

  static int ClampWorkers(int requested);

 private:
  void RunWorker(std::stop_token stop);
  void Check(const std::string& chunkId);

  ChunkFilePresenceProbe probe_;
  IProgressSink<ManifestDbVerifyProgress>* progress_;
  std::stop_token callerStop_;
  BoundedChannel<std::vector<std::string>> channel_;
  std::atomic<std::int64_t> checked_{0};
  std::atomic<std::int64_t> missing_{0};
  std::mutex mutex_;  // guards missingSamples_
  std::vector<std::string> missingSamples_;
  // Last: its destructor stops and joins the workers before the members they use go.
  WorkerGroup workers_;
};

}  // namespace kovra

#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/cas/FileSystemCasChunkPresence.h"
#include "core/common/BoundedChannel.h"
#include "core/common/IProgressSink.h"
#include "core/verify/ManifestDbVerifyCas.h"
#include "core/verify/ManifestDbVerifyProgress.h"

namespace kovra {

// The chunk presence check of a verification: the constructor starts 1 to 64 worker threads that
// take chunk ids from a channel of 32,768 and test that each chunk file exists (a file-existence
// test, never a read); the verification's main thread is the only sender. The presence probe
// remembers at most kMaxRememberedIds found ids, so memory stays flat for a store of any size.
//
// Stopping: the caller's cancellation or the first worker failure stops every worker and wakes a
// blocked sender, whose Send then throws OperationCanceledError. Finish (or the destructor)
// completes the channel and returns only after every worker has ended; Finish then throws the
// cancellation, else the worker's failure. Counts are per reference passed on, not per distinct
// chunk. Workers report ("cas", checked, 0) to the sink every 4096 checks, from their threads.
class ChunkPresenceCheck {
 public:
  static constexpr std::size_t kChannelCapacity = 32768;
  static constexpr std::size_t kPresenceCacheCapacity = 65536;
  static constexpr std::size_t kMaxRememberedIds = 262144;
  static constexpr std::int64_t kProgressEvery = 4096;
  static constexpr int kMaxWorkers = 64;

  // `progress` may be null and must outlive the object. ArgumentNullError for a blank root.
  ChunkPresenceCheck(const std::string& casRoot, int workerCount,
                     IProgressSink<ManifestDbVerifyProgress>* progress, std::stop_token stop);
  ~ChunkPresenceCheck();
  ChunkPresenceCheck(const ChunkPresenceCheck&) = delete;
  ChunkPresenceCheck& operator=(const ChunkPresenceCheck&) = delete;

  // Queues one id, waiting while the channel is full. Main thread only.
  void Send(std::string chunkId);
  // Ends the input, waits for the workers and gives the counts and at most 10 missing ids.
  ManifestDbVerifyCas Finish();

  static int ClampWorkers(int requested);

 private:
  void RunWorker();
  void Fail(std::exception_ptr failure);
  void JoinAll();

  FileSystemCasChunkPresence presence_;
  IProgressSink<ManifestDbVerifyProgress>* progress_;
  std::stop_token callerStop_;
  std::stop_source stop_;
  std::stop_callback<std::function<void()>> link_;
  BoundedChannel<std::string> channel_;
  std::atomic<std::int64_t> checked_{0};
  std::atomic<std::int64_t> missing_{0};
  std::mutex mutex_;  // guards the two members below
  std::vector<std::string> missingSamples_;
  std::exception_ptr failure_;
  std::vector<std::jthread> workers_;
};

}  // namespace kovra

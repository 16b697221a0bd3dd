#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace kovra {

// The ids of the chunk files a save created, kept so that a failed save can delete exactly
// those. In memory up to a count derived from the available memory and never above
// kMaxQueuedIds, so a first save of many small files holds no more ids than a small one; then
// appended to a spill file tempRoot/<prefix>_<32 hex>.log (one id per line). Record is thread-safe and never throws;
// an id that cannot be written to the spill file is lost for clean-up (the chunk then waits for
// garbage collection). The spill file is deleted when the log is disposed.
class CreatedChunkIdLog {
 public:
  static constexpr std::int32_t kMaxQueuedIds = 16384;

  // Throws ArgumentNullError ("tempRoot") for a blank folder.
  CreatedChunkIdLog(std::string tempRoot, std::int64_t availableBytes, std::string prefix);
  ~CreatedChunkIdLog();
  CreatedChunkIdLog(const CreatedChunkIdLog&) = delete;
  CreatedChunkIdLog& operator=(const CreatedChunkIdLog&) = delete;

  void Record(std::string_view chunkId) noexcept;
  // Flushes and closes the spill file; later records still queue in memory.
  void SealForCleanup() noexcept;
  // Seals, then calls `visit` with every recorded id: the queued ones, then the spilled ones,
  // streamed from the file.
  void EnumerateForCleanup(const std::function<void(const std::string&)>& visit);
  void Dispose() noexcept;

  std::int32_t SpillThreshold() const noexcept { return threshold_; }
  // The spill file's path, empty while nothing was spilled.
  std::string SpillPath() const;

 private:
  bool TryEnsureWriterLocked() noexcept;
  void TryStartSpillAndDrainLocked() noexcept;

  const std::string tempRoot_;
  const std::string prefix_;
  const std::int32_t threshold_;
  mutable std::mutex lock_;
  std::deque<std::string> queue_;
  std::int64_t count_ = 0;
  bool spilled_ = false;
  std::FILE* writer_ = nullptr;
  std::string spillPath_;
};

}  // namespace kovra

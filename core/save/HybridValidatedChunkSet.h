#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "core/save/IValidatedChunkSet.h"
#include "core/save/SqliteValidatedChunkSet.h"

namespace kovra {

// The validated-chunk set of a full save: in memory up to a count derived from the available
// memory, then in a temporary SQLite set (SqliteValidatedChunkSet) for ids not yet in memory.
// Thread-safe; never throws from TryMarkValidated. Disposing deletes the database files.
class HybridValidatedChunkSet final : public IValidatedChunkSet {
 public:
  // Throws ArgumentNullError ("tempRoot") for a blank folder.
  HybridValidatedChunkSet(std::string tempRoot, std::string name, std::int64_t availableBytes);
  ~HybridValidatedChunkSet() override;
  HybridValidatedChunkSet(const HybridValidatedChunkSet&) = delete;
  HybridValidatedChunkSet& operator=(const HybridValidatedChunkSet&) = delete;

  bool TryMarkValidated(std::string_view chunkId) override;
  void Dispose() noexcept;

  std::int32_t SwitchThreshold() const noexcept { return threshold_; }
  bool UsesDisk() const;

 private:
  void TryEnableSqlite() noexcept;

  const std::string tempRoot_;
  const std::string name_;
  const std::int32_t threshold_;
  mutable std::mutex lock_;
  std::unordered_set<std::string> memory_;
  std::int32_t count_ = 0;
  std::atomic<bool> diskEnabled_{false};
  std::unique_ptr<SqliteValidatedChunkSet> disk_;
};

}  // namespace kovra

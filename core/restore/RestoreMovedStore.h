#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/common/Generator.h"
#include "core/restore/IRestoreMovedSink.h"
#include "core/restore/RestoreMovedItem.h"
#include "core/restore/SqliteMovedStore.h"

namespace kovra {

// The journal of one restore run. Items are kept in memory; from 100,000 items on, every
// 100,000 items the estimated size is compared with one fifth of the available memory, and past
// it everything moves into a SqliteMovedStore at `dbPath`, which receives all later items. SQLite
// problems never stop the journal: a failed switch keeps everything in memory (and is not tried
// again), a failed insert sends that item and all later ones to memory. Reading back yields the
// memory items newest first, then the SQLite rows newest first, which is newest-first overall.
// One thread at a time; no locks.
class RestoreMovedStore final : public IRestoreMovedSink {
 public:
  static constexpr std::int64_t kCheckEvery = 100000;
  static constexpr std::int64_t kBytesPerItem = 128;

  // ArgumentNullError ("dbPath") for a blank path. `availableMemory` tells the available memory
  // in bytes (0 when unknown, which switches at the first check); by default
  // KovraOsMemory::TryGetAvailableMemoryBytesBestEffort.
  RestoreMovedStore(std::string dbPath, int initialCapacity,
                    std::function<std::int64_t()> availableMemory = nullptr);
  RestoreMovedStore(const RestoreMovedStore&) = delete;
  RestoreMovedStore& operator=(const RestoreMovedStore&) = delete;

  void Add(const RestoreMovedItem& item) override;
  // Every item, newest first. No Add while a stream is read.
  Generator<RestoreMovedItem> EnumerateReverse();
  // Closes the SQLite journal; the caller deletes its folder.
  void Dispose() noexcept;

  std::int64_t Count() const noexcept { return count_; }
  bool IsInSqlite() const noexcept { return sqlite_ != nullptr; }

  static std::int64_t EstimateBytes(std::int64_t items, std::int64_t pathCharacters);

 private:
  bool ShouldSwitchToSqlite();
  bool TrySwitchToSqlite();

  std::string dbPath_;
  std::function<std::int64_t()> availableMemory_;
  std::vector<RestoreMovedItem> memory_;
  std::int64_t count_ = 0;
  std::int64_t pathCharacters_ = 0;
  std::int64_t nextCheck_ = kCheckEvery;
  bool switchFailed_ = false;
  bool sqliteFailed_ = false;
  std::unique_ptr<SqliteMovedStore> sqlite_;
};

}  // namespace kovra

#include "core/restore/RestoreMovedStore.h"

#include <filesystem>
#include <limits>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraOsMemory.h"

namespace kovra {

RestoreMovedStore::RestoreMovedStore(std::string dbPath, int initialCapacity,
                                     std::function<std::int64_t()> availableMemory)
    : dbPath_(std::move(dbPath)), availableMemory_(std::move(availableMemory)) {
  if (AsciiText::IsBlank(dbPath_)) {
    throw ArgumentNullError("The journal database path must not be blank.", "dbPath");
  }
  if (!availableMemory_) availableMemory_ = &KovraOsMemory::TryGetAvailableMemoryBytesBestEffort;
  memory_.reserve(static_cast<std::size_t>(initialCapacity < 0 ? 0 : initialCapacity));
}

void RestoreMovedStore::Add(const RestoreMovedItem& item) {
  if (sqlite_ && !sqliteFailed_) {
    try {
      sqlite_->Add(item);
      ++count_;
      return;
    } catch (...) {
      sqliteFailed_ = true;
    }
  }
  memory_.push_back(item);
  ++count_;
  pathCharacters_ += static_cast<std::int64_t>(item.TargetPath.size() + item.StashPath.size());
  if (!switchFailed_ && !sqlite_ && ShouldSwitchToSqlite() && !TrySwitchToSqlite()) {
    switchFailed_ = true;
  }
}

std::int64_t RestoreMovedStore::EstimateBytes(std::int64_t items, std::int64_t pathCharacters) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  if (items > kMax / kBytesPerItem || pathCharacters > kMax / 2) return kMax;
  const std::int64_t a = items * kBytesPerItem;
  const std::int64_t b = pathCharacters * 2;
  return a > kMax - b ? kMax : a + b;
}

bool RestoreMovedStore::ShouldSwitchToSqlite() {
  if (count_ < kCheckEvery || count_ < nextCheck_) return false;
  nextCheck_ = count_ + kCheckEvery;
  std::int64_t available = 0;
  try {
    available = availableMemory_();
  } catch (...) {
  }
  const std::int64_t budget = available > 0 ? available / 5 : 0;
  return EstimateBytes(count_, pathCharacters_) >= budget;
}

bool RestoreMovedStore::TrySwitchToSqlite() {
  if (sqlite_) return true;
  std::unique_ptr<SqliteMovedStore> store;
  try {
    std::filesystem::create_directories(std::filesystem::path(dbPath_).parent_path());
    store = std::make_unique<SqliteMovedStore>(dbPath_);
    for (const auto& item : memory_) store->Add(item);
  } catch (...) {
    return false;
  }
  sqlite_ = std::move(store);
  std::vector<RestoreMovedItem>().swap(memory_);
  pathCharacters_ = 0;
  return true;
}

Generator<RestoreMovedItem> RestoreMovedStore::EnumerateReverse() {
  for (auto it = memory_.rbegin(); it != memory_.rend(); ++it) {
    RestoreMovedItem item = *it;
    co_yield std::move(item);
  }
  if (sqlite_) {
    auto rows = sqlite_->EnumerateReverse();
    while (rows.Next()) {
      RestoreMovedItem item = std::move(rows.Current());
      co_yield std::move(item);
    }
  }
}

void RestoreMovedStore::Dispose() noexcept {
  memory_.clear();
  sqlite_.reset();
}

}  // namespace kovra

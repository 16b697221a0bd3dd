#include "core/save/HybridValidatedChunkSet.h"

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/save/SpillBudget.h"

namespace kovra {

HybridValidatedChunkSet::HybridValidatedChunkSet(std::string tempRoot, std::string name,
                                                 std::int64_t availableBytes)
    : tempRoot_(std::move(tempRoot)),
      name_(AsciiText::IsBlank(name) ? std::string("validated_chunks") : std::move(name)),
      threshold_(SpillBudget::ComputeSpillAfterCount(availableBytes, 192, 268435456, 262144, 4,
                                                     1073741824)) {
  if (AsciiText::IsBlank(tempRoot_)) {
    throw ArgumentNullError("Temporary root must not be null or empty.", "tempRoot");
  }
}

HybridValidatedChunkSet::~HybridValidatedChunkSet() { Dispose(); }

bool HybridValidatedChunkSet::UsesDisk() const { return diskEnabled_.load(); }

bool HybridValidatedChunkSet::TryMarkValidated(std::string_view chunkId) {
  if (chunkId.empty()) return false;
  SqliteValidatedChunkSet* disk = nullptr;
  {
    std::lock_guard guard(lock_);
    if (!diskEnabled_.load()) {
      if (!memory_.emplace(chunkId).second) return false;
      if (++count_ == threshold_) TryEnableSqlite();
      return true;
    }
    // Everything added before the switch stays in memory; newer ids live on disk only.
    if (memory_.count(std::string(chunkId)) != 0) return false;
    disk = disk_.get();
  }
  return disk->TryMarkValidated(chunkId);
}

void HybridValidatedChunkSet::TryEnableSqlite() noexcept {
  if (disk_) return;
  try {
    disk_ = SqliteValidatedChunkSet::CreateTemp(tempRoot_, name_, true);
    diskEnabled_.store(true);
  } catch (...) {
    disk_.reset();
  }
}

void HybridValidatedChunkSet::Dispose() noexcept {
  std::lock_guard guard(lock_);
  if (disk_) disk_->Dispose();
}

}  // namespace kovra

#include "core/save/SpillBudget.h"

#include <algorithm>
#include <limits>

#include "core/common/KovraOsMemory.h"

namespace kovra {

std::int32_t SpillBudget::ComputeSpillAfterCount(std::int64_t availableBytes,
                                                 std::int32_t bytesPerItem,
                                                 std::int64_t fallbackBudget,
                                                 std::int32_t minimumItems, std::int32_t divisor,
                                                 std::int64_t reserve) noexcept {
  std::int64_t budget = fallbackBudget;
  if (availableBytes > 0) {
    const std::int64_t usable = availableBytes - reserve;
    budget = usable <= 0 ? 0 : std::min(usable, availableBytes / std::max(1, divisor));
  }
  const std::int64_t count =
      std::max<std::int64_t>(budget / std::max(1, bytesPerItem), minimumItems);
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(count, std::numeric_limits<std::int32_t>::max()));
}

std::int64_t SpillBudget::GetAvailableMemoryBytesBestEffort() noexcept {
  try {
    return std::max<std::int64_t>(0, KovraOsMemory::TryGetAvailableMemoryBytesBestEffort());
  } catch (...) {
    return 0;
  }
}

}  // namespace kovra

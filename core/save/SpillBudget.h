#pragma once

#include <cstdint>

namespace kovra {

// How many items a per-save set may keep in memory before it moves to a temporary file or
// database. Pure apart from reading /proc/meminfo; any thread; never throws.
class SpillBudget {
 public:
  // A quarter of the available memory (`availableBytes / divisor`), keeping `reserve` free, or
  // `fallbackBudget` when the figure is unknown (0 or less); divided by `bytesPerItem`, at least
  // `minimumItems`, at most INT32_MAX.
  static std::int32_t ComputeSpillAfterCount(std::int64_t availableBytes,
                                             std::int32_t bytesPerItem,
                                             std::int64_t fallbackBudget,
                                             std::int32_t minimumItems, std::int32_t divisor,
                                             std::int64_t reserve) noexcept;
  // MemAvailable in bytes, 0 when it cannot be read.
  static std::int64_t GetAvailableMemoryBytesBestEffort() noexcept;
};

}  // namespace kovra

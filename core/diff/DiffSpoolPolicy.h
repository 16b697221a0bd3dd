#pragma once

#include <cstdint>

#include "core/diff/DiffOptions.h"

namespace kovra {

// When the right side's index moves from memory into the spill database. Computed once per
// comparison from the options and the available memory at the start: the index moves when a
// later reading of the available memory is above 0 and at or below SpillThreshold or Reserve.
// A value.
struct DiffSpoolPolicy {
  std::int64_t SpillThreshold = 0;
  std::int64_t Reserve = 0;
  std::int32_t CheckEvery = 0;  // loaded right entries between two memory checks; 0: never
  bool SpillAtStart = false;    // the memory cannot be told: spill from the first entry

  bool operator==(const DiffSpoolPolicy&) const = default;

  // `availableBytes` is the available memory now (0 or less when it cannot be told).
  static DiffSpoolPolicy Compute(const DiffOptions& options, std::int64_t availableBytes);
  // a + b, or the largest 64-bit value when the sum overflows.
  static std::int64_t SafeAdd(std::int64_t a, std::int64_t b);
};

}  // namespace kovra

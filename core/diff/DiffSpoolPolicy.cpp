/*
 * Works out at which level of free memory the right side's index should move to disk, from the
 * options and one memory reading.
 */
#include "core/diff/DiffSpoolPolicy.h"

#include <limits>

namespace kovra {

DiffSpoolPolicy DiffSpoolPolicy::Compute(const DiffOptions& options, std::int64_t availableBytes) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int32_t kDefaultCheckEvery = 4096;
  // Switched off: no positive reading is at or below the smallest value, and an interval of 0
  // means no checks.
  if (!options.EnableRightSpool) return DiffSpoolPolicy{kMin, kMin, 0, false};
  if (availableBytes <= 0) {
    return DiffSpoolPolicy{kMax, kMax, options.SpoolCheckEvery, true};
  }
  const std::int64_t bedroom =
      options.SpoolBedroomBytes > 0 ? options.SpoolBedroomBytes : 1073741824;
  const std::int64_t transition =
      options.SpoolTransitionReserveBytes >= 0 ? options.SpoolTransitionReserveBytes : 0;
  const std::int64_t reserve = SafeAdd(bedroom, transition);
  std::int64_t numerator = options.SpoolUseFractionNumerator;
  std::int64_t denominator = options.SpoolUseFractionDenominator;
  // A fraction that is not positive or is above 1 is replaced by 2/3.
  if (numerator <= 0 || denominator <= 0 || numerator > denominator) {
    numerator = 2;
    denominator = 3;
  }
  const std::int64_t usable = availableBytes > reserve ? availableBytes - reserve : 0;
  // usable x n can overflow for huge values; the quotient never exceeds usable.
  const auto share = static_cast<std::int64_t>(
      static_cast<__int128>(usable) * numerator / denominator);
  // With 10 GiB available, a 1 GiB reserve and 2/3, usable is 9 GiB and the share 6 GiB, so the
  // threshold is 4 GiB.
  return DiffSpoolPolicy{availableBytes - share, reserve,
                         options.SpoolCheckEvery > 0 ? options.SpoolCheckEvery : kDefaultCheckEvery,
                         false};
}

std::int64_t DiffSpoolPolicy::SafeAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  // Saturating keeps a huge reserve huge; usable memory then becomes 0.
  if (__builtin_add_overflow(a, b, &sum)) return std::numeric_limits<std::int64_t>::max();
  return sum;
}

}  // namespace kovra

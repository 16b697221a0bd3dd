#pragma once

#include <cstdint>

namespace kovra {

// The snapshot row's totals (expected) against what the tree walk met (actual).
struct ManifestDbVerifyCounts {
  std::int64_t ExpectedFiles = 0;
  std::int64_t ActualFiles = 0;
  std::int64_t ExpectedDirs = 0;
  std::int64_t ActualDirs = 0;
  std::int64_t ExpectedSymlinks = 0;
  std::int64_t ActualSymlinks = 0;
  std::int64_t ExpectedBytes = 0;
  std::int64_t ActualBytes = 0;

  bool IsMatch() const {
    return ExpectedFiles == ActualFiles && ExpectedDirs == ActualDirs &&
           ExpectedSymlinks == ActualSymlinks && ExpectedBytes == ActualBytes;
  }
  bool operator==(const ManifestDbVerifyCounts&) const = default;
};

}  // namespace kovra

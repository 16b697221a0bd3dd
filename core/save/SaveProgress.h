#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovra {

// One progress value of a save, reported by the compact pipeline (and the scoped scanner).
// `CurrentFile` is the logical path of the file just finished; none in the closing reports.
struct SaveProgress {
  std::int64_t ProcessedFiles = 0;
  std::int64_t TotalFiles = 0;
  std::int64_t ProcessedBytes = 0;
  std::int64_t TotalBytes = 0;
  std::optional<std::string> CurrentFile;
  bool IsTotalFinalized = false;
};

}  // namespace kovra

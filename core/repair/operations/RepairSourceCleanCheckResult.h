#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kovra {

// Whether every chunk file of a repair source is present and intact. The sample lists hold at
// most 20 entries each and may be shorter than their counts. An immutable value.
struct RepairSourceCleanCheckResult {
  std::int64_t CheckedChunks = 0;
  std::int64_t CheckedBytes = 0;  // raw bytes examined
  std::int64_t MissingChunks = 0;
  std::int64_t CorruptedChunks = 0;         // unreadable, or content not matching its id or length
  std::vector<std::string> MissingSamples;  // chunk ids
  // chunk id, then " (actual <hash>)" or " (length <a> != <b>)"
  std::vector<std::string> CorruptedSamples;

  bool IsClean() const noexcept { return MissingChunks == 0 && CorruptedChunks == 0; }

  bool operator==(const RepairSourceCleanCheckResult&) const = default;
  std::string ToString() const;
};

}  // namespace kovra

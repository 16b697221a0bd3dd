#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kovra {

// The outcome of one garbage collection. Counters are 0 for steps that did not run.
struct GcReport {
  std::int64_t CasTotalObjects = 0;
  std::int64_t CasTotalBytes = 0;
  std::int64_t CasGarbageObjects = 0;
  std::int64_t CasGarbageBytes = 0;
  // Chunk files this run actually removed (a file already gone does not count).
  std::int64_t CasDeletedObjects = 0;
  std::int64_t CasDeletedBytes = 0;
  std::int64_t CasBadFilesFound = 0;
  std::int64_t CasBadBytesFound = 0;
  std::int64_t CasBadFilesDeleted = 0;
  std::int64_t CasBadBytesDeleted = 0;
  std::int64_t ManifestTreeGarbageRows = 0;
  std::int64_t ManifestTreeDeletedRows = 0;
  std::int64_t TreeStoreGarbageFiles = 0;
  std::int64_t TreeStoreDeletedFiles = 0;
  bool CacheDbOptimized = false;
  bool CacheDbVacuumed = false;
  std::chrono::nanoseconds Elapsed{0};
  // Folders of R/tmp that clearing the scratch space kept because they hold the user's own
  // files (restore stashes), full paths.
  std::vector<std::string> KeptTempEntries;
};

}  // namespace kovra

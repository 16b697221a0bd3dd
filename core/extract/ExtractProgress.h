#pragma once

#include <cstdint>
#include <string>

namespace kovra {

// The counters of one extract pipeline run, reported after every file found and written.
// `CurrentItem` is the file's path or a "[skip:not found] ..." notice.
struct ExtractProgress {
  std::string CurrentItem;
  std::int64_t DoneFiles = 0;
  std::int64_t FoundFiles = 0;
  std::int64_t DoneBytes = 0;
  std::int64_t TotalBytes = 0;
  std::int64_t SkippedFiles = 0;
  std::int64_t RequestedFiles = 0;
};

}  // namespace kovra

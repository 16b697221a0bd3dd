#pragma once

#include <algorithm>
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

  // Workers read the counters without a common lock, so their reports can arrive out of order.
  // Every counter only grows during a run: taking the larger of each keeps the newest totals.
  void Advance(const ExtractProgress& reported) {
    CurrentItem = reported.CurrentItem;
    DoneFiles = std::max(DoneFiles, reported.DoneFiles);
    FoundFiles = std::max(FoundFiles, reported.FoundFiles);
    DoneBytes = std::max(DoneBytes, reported.DoneBytes);
    TotalBytes = std::max(TotalBytes, reported.TotalBytes);
    SkippedFiles = std::max(SkippedFiles, reported.SkippedFiles);
    RequestedFiles = std::max(RequestedFiles, reported.RequestedFiles);
  }
};

}  // namespace kovra

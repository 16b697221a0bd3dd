#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kovra {

// The three reference findings that decide the "Refs" line of a verification; the other findings
// of the reference checks are error lines only. Each sample list holds at most 10 lines.
struct ManifestDbVerifyReferences {
  std::int64_t MissingContentsCount = 0;
  std::vector<std::string> MissingContentsSamples;
  std::int64_t BadChunkOrdCount = 0;
  std::vector<std::string> BadChunkOrdSamples;
  std::int64_t MissingChunkRowsForNonEmptyFilesCount = 0;
  std::vector<std::string> MissingChunkRowsSamples;

  bool IsOk() const {
    return MissingContentsCount == 0 && BadChunkOrdCount == 0 &&
           MissingChunkRowsForNonEmptyFilesCount == 0;
  }
};

}  // namespace kovra

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kovra {

// The chunk presence check: references checked, references whose chunk file is missing, and at
// most 10 of the missing ids.
struct ManifestDbVerifyCas {
  std::int64_t CheckedChunks = 0;
  std::int64_t MissingChunksCount = 0;
  std::vector<std::string> MissingChunksSamples;

  bool IsOk() const { return MissingChunksCount == 0; }
};

}  // namespace kovra

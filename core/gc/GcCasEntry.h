#pragma once

#include <cstdint>
#include <string>

namespace kovra {

// One chunk file as the chunk-store listing found it: its id (the name without the chunk files'
// ending), its path and its length when listed.
struct GcCasEntry {
  std::string ObjectId;
  std::string FilePath;
  std::int64_t SizeBytes = 0;

  bool operator==(const GcCasEntry&) const = default;
};

// One manifest database of a workspace.
struct GcManifestRef {
  std::string ManifestPath;
};

}  // namespace kovra

#pragma once

#include <cstdint>
#include <string>

namespace kovra {

// One file of a snapshot: its workspace-relative path with "/" separators, its size and the hash
// of its content (a `contents` row). An immutable value.
struct ManifestFileRow {
  std::string relativePath;
  std::int64_t bytes = 0;
  std::string contentHash;

  bool operator==(const ManifestFileRow&) const = default;
  std::string ToString() const;
};

}  // namespace kovra

#pragma once

#include <cstdint>
#include <string>

namespace kovra {

// One file of a snapshot: its workspace-relative path with "/" separators, its size and the hash
// of its content (a `contents` row). An immutable value.
struct ManifestFileRow {
  std::string RelativePath;
  std::int64_t Bytes = 0;
  std::string ContentHash;

  bool operator==(const ManifestFileRow&) const = default;
  std::string ToString() const;
};

}  // namespace kovra

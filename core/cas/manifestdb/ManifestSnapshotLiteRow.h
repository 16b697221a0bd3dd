#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovra {

// One line of a snapshot list. An optional member is absent when its column is missing or NULL,
// which is not the same as zero. An immutable value.
struct ManifestSnapshotLiteRow {
  std::int64_t seq = 0;
  std::string space;
  std::string snapshotId;
  std::string version;
  std::string snapshotRootRel;
  bool isWindows = false;
  std::optional<std::int64_t> createdUtcTicks;
  std::optional<std::int32_t> status;
  std::optional<std::int64_t> fileCount;
  std::optional<std::int64_t> totalBytes;

  bool operator==(const ManifestSnapshotLiteRow&) const = default;
  std::string ToString() const;
};

}  // namespace kovra

#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovra {

// One line of a snapshot list. An optional member is absent when its column is missing or NULL,
// which is not the same as zero. An immutable value.
struct ManifestSnapshotLiteRow {
  std::int64_t Seq = 0;
  std::string Space;
  std::string SnapshotId;
  std::string Version;
  std::string SnapshotRootRel;
  bool IsWindows = false;
  std::optional<std::int64_t> CreatedUtcTicks;
  std::optional<std::int32_t> Status;
  std::optional<std::int64_t> FileCount;
  std::optional<std::int64_t> TotalBytes;

  bool operator==(const ManifestSnapshotLiteRow&) const = default;
  std::string ToString() const;
};

}  // namespace kovra

#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovra {

// The descriptive columns of one snapshot row. Text columns the database lacks are empty; the
// optional members are absent when their column is missing or NULL.
struct ManifestSnapshotHeader {
  std::int64_t Seq = 0;
  std::string Space;
  std::string SnapshotId;
  std::string Version;
  std::string SnapshotRootRel;
  bool IsWindows = false;
  std::optional<std::int32_t> Status;
  std::optional<std::int64_t> FileCount;
  std::optional<std::int64_t> SymlinkCount;
  std::optional<std::int64_t> TotalBytes;

  bool operator==(const ManifestSnapshotHeader&) const = default;
};

}  // namespace kovra

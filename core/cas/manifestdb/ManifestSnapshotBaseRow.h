#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovra {

// The whole row of a snapshot, read as the base of a scoped save. Where the database lacks a
// column the reader fills the member with a fixed default. An immutable value.
struct ManifestSnapshotBaseRow {
  std::int64_t Seq = 0;
  std::string Space;
  std::string SnapshotId;
  std::string Version;
  std::string SnapshotRootRel;
  bool IsWindows = false;
  bool CaseSensitive = true;
  std::int32_t Status = 0;
  std::optional<std::string> RootTreeHash;
  std::int64_t FileCount = 0;
  std::int64_t DirCount = 0;
  std::int64_t SymlinkCount = 0;
  std::int64_t TotalBytes = 0;

  bool operator==(const ManifestSnapshotBaseRow&) const = default;
  std::string ToString() const;
};

}  // namespace kovra

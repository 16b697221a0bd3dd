#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovra {

// The whole row of a snapshot, read as the base of a scoped save. Where the database lacks a
// column the reader fills the member with a fixed default. An immutable value.
struct ManifestSnapshotBaseRow {
  std::int64_t seq = 0;
  std::string space;
  std::string snapshotId;
  std::string version;
  std::string snapshotRootRel;
  bool isWindows = false;
  bool caseSensitive = true;
  std::int32_t status = 0;
  std::optional<std::string> rootTreeHash;
  std::int64_t fileCount = 0;
  std::int64_t dirCount = 0;
  std::int64_t symlinkCount = 0;
  std::int64_t totalBytes = 0;

  bool operator==(const ManifestSnapshotBaseRow&) const = default;
  std::string ToString() const;
};

}  // namespace kovra

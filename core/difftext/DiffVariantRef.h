#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovra {

enum class DiffVariantRefKind : std::int32_t { Snapshot = 0, WorkingFolder = 1 };

// One side of a one-path comparison as DiffVariantRefResolver resolved it: the working folder,
// or one finalized snapshot of the workspace's manifest.db. An immutable value.
struct DiffVariantRef {
  DiffVariantRefKind Kind = DiffVariantRefKind::WorkingFolder;
  std::string Token;                          // as typed
  std::string Display;                        // "." for the working folder, else the token
  std::optional<std::string> ManifestDbPath;  // snapshots only
  std::int64_t SnapshotSeq = 0;               // 0 for the working folder
  std::optional<std::string> SnapshotId;      // snapshots only
  bool IsWindowsSnapshot = false;
  bool CaseSensitive = true;
  bool HasTree = false;  // the snapshot records a root tree; without one its legacy rows are read

  bool IsWorkingFolder() const noexcept { return Kind == DiffVariantRefKind::WorkingFolder; }
  bool operator==(const DiffVariantRef&) const = default;
};

}  // namespace kovra

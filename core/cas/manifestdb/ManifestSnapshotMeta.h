#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovra {

// Identity of one row of `snapshots`, as the manifest reader returns it. An immutable value.
struct ManifestSnapshotMeta {
  std::int64_t Seq = 0;
  std::string Space;
  std::string SnapshotId;
  bool IsWindows = false;
  // Absent when the database has no `status` column.
  std::optional<std::int32_t> Status;

  bool operator==(const ManifestSnapshotMeta&) const = default;
  std::string ToString() const;
};

}  // namespace kovra

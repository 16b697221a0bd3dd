#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovra {

// Identity of one row of `snapshots`, as the manifest reader returns it. An immutable value.
struct ManifestSnapshotMeta {
  std::int64_t seq = 0;
  std::string space;
  std::string snapshotId;
  bool isWindows = false;
  // Absent when the database has no `status` column.
  std::optional<std::int32_t> status;

  bool operator==(const ManifestSnapshotMeta&) const = default;
  std::string ToString() const;
};

}  // namespace kovra

#pragma once

#include <cstdint>
#include <string>

namespace kovra {

// A snapshot found by a selector: its row number in `snapshots` and its id.
struct ManifestSnapshotRef {
  std::int64_t Seq = 0;
  std::string SnapshotId;

  bool operator==(const ManifestSnapshotRef&) const = default;
};

}  // namespace kovra

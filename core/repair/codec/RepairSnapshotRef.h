#pragma once

#include <cstdint>
#include <string>

namespace kovra {

// The snapshot a repair operation works on: its row in manifest.db, the space the selector was
// resolved in, and its id. An immutable value.
struct RepairSnapshotRef {
  std::int64_t Seq = 0;
  std::string Space;
  std::string SnapshotId;

  bool operator==(const RepairSnapshotRef&) const = default;
  std::string ToString() const;
};

}  // namespace kovra

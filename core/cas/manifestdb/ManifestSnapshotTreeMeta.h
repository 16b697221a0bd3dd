#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovra {

// What a tree walk needs to know of one snapshot: its naming rules and its root tree.
struct ManifestSnapshotTreeMeta {
  std::int64_t Seq = 0;
  std::string Space;
  std::string SnapshotId;
  bool IsWindows = false;
  bool CaseSensitive = true;
  std::optional<std::int32_t> Status;  // absent on databases without the status column
  std::string RootTreeHash;

  bool operator==(const ManifestSnapshotTreeMeta&) const = default;
};

}  // namespace kovra

#pragma once

#include <optional>
#include <string>

namespace kovra {

// Where one snapshot lies: its folder and, when it exists, manifest.db.
struct HistoryResolveResult {
  std::string Space;
  std::string SnapshotId;
  std::string RootPath;
  std::optional<std::string> ManifestPath;
};

}  // namespace kovra

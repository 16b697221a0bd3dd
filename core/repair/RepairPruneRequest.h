#pragma once

#include <string>

namespace kovra {

// What `repair prune` asks for. An immutable value.
struct RepairPruneRequest {
  std::string WorkspaceRoot;
  std::string Space;    // the space whose repair data is pruned
  bool DryRun = false;  // report only; delete nothing

  bool operator==(const RepairPruneRequest&) const = default;
  std::string ToString() const;
};

}  // namespace kovra

#pragma once

#include <string>

namespace kovra {

// What `repair prune` asks for. An immutable value.
struct RepairPruneRequest {
  std::string WorkspaceRoot;
  std::string Space;    // the space whose repair sets are pruned; blank for all spaces
  bool DryRun = false;  // report only; delete nothing

  bool operator==(const RepairPruneRequest&) const = default;
  std::string ToString() const;
};

}  // namespace kovra

#pragma once

#include <optional>
#include <string>

namespace kovra {

// What `repair clear` asks for: exactly one scope (Space or AllSpaces) and exactly one action
// (DryRun or Force). An immutable value.
struct RepairClearRequest {
  std::string WorkspaceRoot;
  std::optional<std::string> Space;
  bool AllSpaces = false;
  bool DryRun = false;  // count only
  bool Force = false;   // delete

  bool operator==(const RepairClearRequest&) const = default;
  std::string ToString() const;
};

}  // namespace kovra

#pragma once

#include <string>

namespace kovra {

// What `repair run` asks for. An immutable value.
struct RepairRunRequest {
  std::string WorkspaceRoot;
  std::string Space;
  std::string Selector;
  bool DryRun = false;  // report only; write nothing

  bool operator==(const RepairRunRequest&) const = default;
  std::string ToString() const;
};

}  // namespace kovra

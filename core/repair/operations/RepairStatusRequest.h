#pragma once

#include <optional>
#include <string>

namespace kovra {

// What `repair status` asks for. An immutable value.
struct RepairStatusRequest {
  std::string WorkspaceRoot;
  std::optional<std::string> Space;  // absent or blank: every space

  bool operator==(const RepairStatusRequest&) const = default;
  std::string ToString() const;
};

}  // namespace kovra

#pragma once

#include <cstdint>
#include <string>

namespace kovra {

// What `repair estimate` asks for. An immutable value.
struct RepairEstimateRequest {
  std::string WorkspaceRoot;
  std::string Space;                        // the space the selector is resolved in
  std::string Selector;                     // "@N", a full id or a unique id prefix
  std::int32_t MaxDegreeOfParallelism = 0;  // workers of the clean check; below 1 acts as 1

  bool operator==(const RepairEstimateRequest&) const = default;
  std::string ToString() const;
};

}  // namespace kovra

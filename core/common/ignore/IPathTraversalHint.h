#pragma once

#include <string_view>

namespace kovra {

// Offered by filters whose include rules may select entries below a folder that the filter
// hides: the scan asks it about each hidden folder before deciding not to enter it.
class IPathTraversalHint {
 public:
  virtual ~IPathTraversalHint() = default;
  virtual bool ShouldTraverseIgnoredDirectory(std::string_view logicalDirectory) const = 0;
};

}  // namespace kovra

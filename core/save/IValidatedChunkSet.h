#pragma once

#include <string_view>

namespace kovra {

// Remembers which existing chunks a full save has already validated. Thread-safe; never throws.
class IValidatedChunkSet {
 public:
  virtual ~IValidatedChunkSet() = default;
  // True the first time `chunkId` is met in this save (the caller validates it now), false
  // afterwards. An empty id gives false.
  virtual bool TryMarkValidated(std::string_view chunkId) = 0;
};

}  // namespace kovra

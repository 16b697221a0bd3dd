#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kovra {

// One file handed from the validation's producer to its workers: its chunk ids in ord order, or,
// when its chunk rows are inconsistent, the reason as PreError and no chunk ids.
struct ValidateWorkItem {
  std::string RelativePath;
  std::int64_t Bytes = 0;
  std::string ContentHash;  // may be empty
  std::vector<std::string> ChunkIds;
  std::optional<std::string> PreError;

  bool operator==(const ValidateWorkItem&) const = default;
};

}  // namespace kovra

#pragma once

#include <string_view>

namespace kovra {

// The rule a space name must satisfy to be created, selected for writing or turned into a path:
// 1 to 64 characters, a lower-case ASCII letter first, then lower-case letters, digits, "_" or
// "-". Nothing may follow, not even a line feed. Pure; any thread.
class KovraSpaceNameRules {
 public:
  static bool IsValid(std::string_view name);
};

}  // namespace kovra

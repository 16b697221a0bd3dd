#include "core/common/KovraSpaceNameRules.h"

namespace kovra {

bool KovraSpaceNameRules::IsValid(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  if (name.front() < 'a' || name.front() > 'z') return false;
  for (const char c : name.substr(1)) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace kovra

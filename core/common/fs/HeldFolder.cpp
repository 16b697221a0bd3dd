#include "core/common/fs/HeldFolder.h"

namespace kovra {

std::string HeldFolder::PathOf(std::string_view name) const {
  std::string path = path_;
  if (path != "/") path.push_back('/');
  path.append(name);
  return path;
}

}  // namespace kovra

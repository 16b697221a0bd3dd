#include "core/common/scan/ChildPath.h"

namespace kovra {

void ChildPath::Join(std::string& into, std::string_view folder, std::string_view name) {
  into.assign(folder);
  if (into.empty() || into.back() != '/') into.push_back('/');
  into.append(name);
}

}  // namespace kovra

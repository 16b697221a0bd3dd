#pragma once

#include <string>
#include <string_view>

namespace kovra {

// The path of an entry of a listed folder, as the walk opens and reports it.
class ChildPath {
 public:
  // `folder`, a slash unless it ends with one already (the root "/"), then `name`, into `into`.
  static void Join(std::string& into, std::string_view folder, std::string_view name);
};

}  // namespace kovra

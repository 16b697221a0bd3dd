#include "core/cas/manifestdb/ManifestDbPath.h"

#include <algorithm>

#include "core/common/AsciiText.h"

namespace kovra {

std::string ManifestDbPath::NormalizeRelPath(std::string_view path) {
  std::string text(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  std::string_view rest = AsciiText::Trim(text);
  while (rest.size() >= 2 && rest.substr(0, 2) == "./") rest.remove_prefix(2);
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  return std::string(rest);
}

}  // namespace kovra

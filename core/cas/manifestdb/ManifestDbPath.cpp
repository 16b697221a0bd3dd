#include "core/cas/manifestdb/ManifestDbPath.h"

#include "core/common/AsciiText.h"

namespace kovra {

std::string ManifestDbPath::NormalizeRelPath(std::string_view path) {
  // A backslash is an ordinary character of a name here, stored as it is by save, so it stays:
  // read as a separator, a path naming such a file would select nothing.
  std::string_view rest = AsciiText::Trim(path);
  while (rest.size() >= 2 && rest.substr(0, 2) == "./") rest.remove_prefix(2);
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  return std::string(rest);
}

}  // namespace kovra

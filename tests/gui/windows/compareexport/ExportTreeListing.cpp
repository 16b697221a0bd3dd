#include "gui/windows/compareexport/ExportTreeListing.h"

#include "support/TempDir.h"

namespace kovra::test {

std::map<std::string, std::string> ListTree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string relative = it->path().lexically_relative(root).generic_string();
    const auto status = it->symlink_status();
    if (fs::is_symlink(status)) {
      tree.emplace(relative, "l:" + fs::read_symlink(it->path()).string());
    } else if (fs::is_directory(status)) {
      tree.emplace(relative, "d");
    } else if (fs::is_regular_file(status)) {
      tree.emplace(relative, "f:" + ReadFile(it->path()));
    } else {
      tree.emplace(relative, "p");
    }
  }
  return tree;
}

}  // namespace kovra::test

#include "cli/RollbackScope.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "core/common/AsciiText.h"
#include "core/common/KovraPaths.h"
#include "core/common/SafeFs.h"

namespace kovra {
namespace {

// Empties a folder that must itself stay; the folder is opened without following a link.
void DeleteEntriesOf(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  for (const auto& name : names) SafeFs::DeleteTreeNoFollowSymlinkAt(fd, name);
  ::closedir(listing);
}

}  // namespace

RollbackScope::~RollbackScope() {
  if (!completed_) Abort();
}

void RollbackScope::RegisterDirectory(const std::string& path, bool deleteWholeFolder) {
  if (AsciiText::IsBlank(path)) return;
  directories_[KovraPaths::NormalizeRoot(path)] = deleteWholeFolder;
}

void RollbackScope::Abort() noexcept {
  if (completed_) return;
  std::vector<std::pair<std::string, bool>> ordered(directories_.begin(), directories_.end());
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    return a.first.size() > b.first.size();
  });
  for (const auto& [path, deleteWholeFolder] : ordered) {
    try {
      if (deleteWholeFolder) {
        SafeFs::DeleteTreeNoFollowSymlink(path);
      } else {
        DeleteEntriesOf(path);
      }
    } catch (...) {
    }
  }
}

}  // namespace kovra

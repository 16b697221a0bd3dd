#include "cli/commands/RollbackScope.h"

#include <algorithm>
#include <vector>

#include "core/common/AsciiText.h"
#include "core/common/KovraPaths.h"
#include "core/common/SafeFs.h"
#include "core/common/UniqueDir.h"

namespace kovra {
namespace {

// Empties a folder that must itself stay; the folder is opened without following a link.
void DeleteEntriesOf(const std::string& path, int workers) {
  UniqueDir listing = UniqueDir::Open(path, true);
  if (!listing.IsOpen()) return;
  std::vector<std::string> names;
  while (const dirent* entry = listing.Next()) names.emplace_back(entry->d_name);
  for (const auto& name : names) SafeFs::DeleteTreeNoFollowSymlinkAt(listing.Fd(), name, workers);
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
        SafeFs::DeleteTreeNoFollowSymlink(path, workers_);
      } else {
        DeleteEntriesOf(path, workers_);
      }
    } catch (...) {
    }
  }
}

}  // namespace kovra

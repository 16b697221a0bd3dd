/*
 * Keeps folder paths in a set and, unless completion was marked, deletes them from a sorted copy.
 */
#include "cli/RollbackScope.h"

#include <algorithm>
#include <vector>

#include "core/common/AsciiText.h"
#include "core/common/KovraPaths.h"
#include "core/common/SafeFs.h"

namespace kovra {

RollbackScope::~RollbackScope() {
  if (!completed_) Abort();
}

void RollbackScope::RegisterDirectory(const std::string& path) {
  if (AsciiText::IsBlank(path)) return;
  directories_.insert(KovraPaths::NormalizeRoot(path));
}

// The set is left as it is, so after an explicit Abort the destructor goes through the same paths
// again.
void RollbackScope::Abort() noexcept {
  if (completed_) return;
  std::vector<std::string> ordered(directories_.begin(), directories_.end());
  // A folder's path is longer than its parent's, so "/w/a/b" goes before "/w/a".
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const auto& path : ordered) {
    try {
      // A failure is dropped so that the remaining folders are still tried and nothing escapes a
      // noexcept function.
      SafeFs::DeleteTreeNoFollowSymlink(path);
    } catch (...) {
    }
  }
}

}  // namespace kovra

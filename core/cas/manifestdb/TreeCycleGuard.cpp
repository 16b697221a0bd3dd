#include "core/cas/manifestdb/TreeCycleGuard.h"

#include <fmt/format.h>

#include "core/common/KovraErrors.h"

namespace kovra {

void TreeCycleGuard::Enter(std::size_t depth, std::string_view treeHash, std::string_view path) {
  while (path_.size() > depth) {
    onPath_.erase(path_.back());
    path_.pop_back();
  }
  std::string hash(treeHash);
  if (onPath_.count(hash) > 0) {
    throw InvalidDataError(
        fmt::format("Tree '{}' contains itself at '{}'; the manifest database is damaged.", hash,
                    path.empty() ? "/" : path));
  }
  onPath_.insert(hash);
  path_.push_back(std::move(hash));
}

}  // namespace kovra

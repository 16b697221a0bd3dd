#include "core/restore/RestoreHeldFolder.h"

namespace kovra {

std::shared_ptr<const UniqueFd> RestoreHeldFolder::Reach(const ConfinedDirectory& workspace,
                                                         const std::string& path, bool create) {
  if (Holds(path)) return fd_;
  Drop();
  try {
    fd_ = std::make_shared<const UniqueFd>(workspace.OpenDirectory(path, create));
  } catch (...) {
    if (create) throw;
    return nullptr;
  }
  path_ = path;
  return fd_;
}

void RestoreHeldFolder::Drop() noexcept {
  fd_.reset();
  path_.clear();
}

}  // namespace kovra

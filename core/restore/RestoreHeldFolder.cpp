#include "core/restore/RestoreHeldFolder.h"

#include "core/common/KovraErrors.h"

namespace kovra {

std::shared_ptr<const UniqueFd> RestoreHeldFolder::Reach(const ConfinedDirectory& workspace,
                                                         const std::string& path, bool create) {
  if (Holds(path)) return fd_;
  Drop();
  try {
    fd_ = std::make_shared<const UniqueFd>(workspace.OpenDirectory(path, create));
  } catch (const FileNotFoundError&) {
    if (create) throw;
    return nullptr;
  } catch (const DirectoryNotFoundError&) {
    if (create) throw;
    return nullptr;
  } catch (const InvalidOperationError&) {
    // ConfinedDirectory refuses a link or a non-folder on the way (ELOOP, ENOTDIR) this way, and
    // below the repository folder as damage.
    if (create) throw;
    return nullptr;
  } catch (const InvalidDataError&) {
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

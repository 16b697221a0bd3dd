#pragma once

#include <memory>
#include <string>

#include "core/common/fs/ConfinedDirectory.h"
#include "core/common/fs/UniqueFd.h"

namespace kovra {

// A workspace folder kept open across consecutive steps of a restore's undo in it, so that a run
// of steps in one folder reaches it from the root once. The descriptor is shared: what was handed
// out stays open after the folder is dropped or another one reached. One thread.
class RestoreHeldFolder {
 public:
  // The folder `path` of `workspace`, reached again only when it is not the one held. Without
  // `create`, null when it is gone: missing, or a link or a non-folder stands on the way (the
  // folder the run knew is not there); any other failure (access denied, too many open files,
  // an I/O error) throws its FileErrors type. With it, missing folders are made and the rest
  // refused as ConfinedDirectory::OpenDirectory does.
  std::shared_ptr<const UniqueFd> Reach(const ConfinedDirectory& workspace,
                                        const std::string& path, bool create);
  // Whether `path` is the folder held now.
  bool Holds(const std::string& path) const noexcept { return fd_ && path == path_; }
  // Holds nothing; the next Reach opens its folder again.
  void Drop() noexcept;

 private:
  std::string path_;
  std::shared_ptr<const UniqueFd> fd_;
};

}  // namespace kovra

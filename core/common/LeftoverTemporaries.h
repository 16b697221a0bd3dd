#pragma once

#include <string>

namespace kovra {

// Removes the temporary files of killed runs where kovra writes them beside their targets: R
// itself (settings, the current-space pointer), R/tmp and every snapshot folder
// R/snapshots/<space>/<snapshot id> (a killed note edit or autonote). Only regular files whose
// names have the shape of a durable replace (TemporaryFileNames::IsReplace) go; every folder is
// opened from its parent's descriptor without following links, and links are never removed.
// Run under the repository lock only: a running writer's temporary file would go too. Never
// throws; what cannot be removed stays for the next command.
class LeftoverTemporaries {
 public:
  static void Remove(const std::string& workspaceRoot) noexcept;
};

}  // namespace kovra

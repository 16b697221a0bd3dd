#pragma once

#include <string>

namespace kovra {

// One symbolic link of a snapshot; a kind or target that was not stored is empty.
struct ManifestSymlinkRow {
  std::string RelativePath;
  std::string LinkKind;
  std::string LinkTarget;

  bool operator==(const ManifestSymlinkRow&) const = default;
};

}  // namespace kovra

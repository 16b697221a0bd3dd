#pragma once

#include <string>

namespace kovra {

// One directory of a snapshot.
struct ManifestDirRow {
  std::string RelativePath;

  bool operator==(const ManifestDirRow&) const = default;
};

}  // namespace kovra

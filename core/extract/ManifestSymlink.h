#pragma once

#include <string>

namespace kovra {

// One symbolic link to create: its logical path, the link kind as the tree payload stores it
// ("file", "directory" or "unknown"; used in messages only) and the target exactly as stored.
struct ManifestSymlink {
  std::string RelativePath;
  std::string Kind;
  std::string Target;
};

}  // namespace kovra

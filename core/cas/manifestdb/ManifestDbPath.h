#pragma once

#include <string>
#include <string_view>

namespace kovra {

// The one cleaning of workspace-relative paths that users, the command line and stored rows hand
// to the manifest operations. Pure and thread-safe.
class ManifestDbPath {
 public:
  // Trims white space at both ends, then strips leading "./" pairs, leading "/" and trailing "/"
  // (in that order). Inner "//", "." and ".." segments stay, a backslash is part of a name and
  // stays, and the result may be empty. Never fails. This is cleaning, not validation: it does
  // not make a path safe to join under a folder.
  static std::string NormalizeRelPath(std::string_view path);
};

}  // namespace kovra

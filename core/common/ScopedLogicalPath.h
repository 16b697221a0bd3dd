#pragma once

#include <string>
#include <string_view>

namespace kovra {

// Turns a path the user typed (save scopes, single-file comparisons, overlay paths) into a clean
// workspace-relative logical path, refusing anything that could point outside the workspace.
// Pure; any thread.
class ScopedLogicalPath {
 public:
  // Trims and drops empty and "." segments; a backslash is part of a name. Throws
  // InvalidOperationError, quoting the input as passed, for a rooted path, a ".." segment, a NUL,
  // or an empty result when `allowEmpty` is false.
  static std::string Normalize(std::string_view input, bool allowEmpty);
  // Takes a path byte for byte as given (a single-file comparison): blanks at either end, "\" and
  // a "C:" are parts of names, since a name on this system may hold them. Only empty and "."
  // segments go. Throws InvalidOperationError like Normalize for a path that begins with "/", a
  // ".." segment, a NUL, or an empty result.
  static std::string NormalizeExactNames(std::string_view input);
  // Begins with "/" or "\", or is a drive letter followed by ":".
  static bool IsRootedLike(std::string_view text);
  // Whether `path` lies strictly below `directory` ("" holds every non-empty path).
  // `ignoreCase` folds ASCII letters.
  static bool IsUnderDirectory(std::string_view path, std::string_view directory,
                               bool ignoreCase = false);
};

}  // namespace kovra

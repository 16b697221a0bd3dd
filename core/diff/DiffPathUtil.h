#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/diff/DiffPathComparison.h"

namespace kovra {

// The path rules every part of a tree comparison shares: how the prefix filter is prepared and
// matches, and the two ways paths compare (exactly, or ignoring case by simple upper-case mapping,
// see SimpleCaseFolding). Paths from the sides are never rewritten: blanks at either end and "\"
// are ordinary name characters, so a path is compared and listed byte for byte as the snapshot or
// the scan gives it. Pure; any thread.
class DiffPathUtil {
 public:
  // The prepared form of a path prefix. Without a prefix it matches everything.
  struct PrefixFilter {
    std::optional<std::string> WithSlash;  // the prefix with exactly one added trailing "/"
    std::optional<std::string> Exact;      // WithSlash without its last "/"
    bool IgnoreCase = false;

    bool IsMatch(std::string_view normalizedPath) const;

   private:
    friend class DiffPathUtil;
    std::string foldedWithSlash_;
    std::string foldedExact_;
  };

  // Only OrdinalIgnoreCase ignores case; every other value compares exactly.
  static bool IgnoresCase(DiffPathComparison comparison) {
    return comparison == DiffPathComparison::OrdinalIgnoreCase;
  }
  static bool PathsEqual(std::string_view a, std::string_view b, bool ignoreCase);
  // The key under which a path is matched: the path itself, or its simple upper-case form.
  static std::string MatchKey(std::string_view path, bool ignoreCase);

  // A side token that names the working folder: ".", "./" or ".\" once white space at both ends
  // is removed.
  static bool IsWorkingFolderToken(std::string_view token);

  // Absent for an absent, empty or white-space-only prefix; otherwise the prefix without its
  // leading "./" pairs ("./src" becomes "src", "./" becomes ""), every other byte kept.
  static std::optional<std::string> NormalizePrefix(const std::optional<std::string>& prefix);
  static PrefixFilter CreatePrefixFilter(const std::optional<std::string>& normalizedPrefix,
                                         bool ignoreCase);
};

}  // namespace kovra

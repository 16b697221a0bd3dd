#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cas/manifestdb/ManifestDbSelection.h"
#include "core/extract/RequestedPathCheck.h"

namespace kovra {

// The paths a restore is limited to, as the user typed them with --path: a path ending with "/"
// names a folder, any other a file or a folder. Pure; any thread.
class RestoreIncludePaths {
 public:
  // Blank paths dropped; the rest trimmed, "\" turned into "/", leading "./" removed while the
  // text is longer than one character, leading "/" removed; empty results dropped. A trailing
  // "/" stays; order and repeats stay.
  static std::vector<std::string> NormalizeNonNull(const std::vector<std::string>& paths);
  // Whether `relativePath` is one of the includes or lies below one (case-sensitive).
  static bool IsIncluded(std::string_view relativePath, const std::vector<std::string>& includes);

  struct DbSelection {
    ManifestDbSelection Selection;
    bool AnySelected = false;
  };
  // The manifest selection of normalized includes: "." anywhere selects the whole snapshot;
  // otherwise "a" selects the file a and the folder a, "a/" only the folder a.
  static DbSelection BuildDbSelection(const std::optional<std::vector<std::string>>& includes);
  // What each normalized include must name in the snapshot to restore anything: "a" an entry of
  // any kind at a, "a/" a folder a. Includes that clean to nothing are left out.
  static std::vector<RequestedPathCheck::Request> Requests(const std::vector<std::string>& includes);
};

}  // namespace kovra

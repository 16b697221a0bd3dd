#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/cas/manifestdb/ManifestDbSelection.h"

namespace kovra {

// Tells which entries of a selection picked at least one file during a walk, so that a path the
// user named and the snapshot does not hold is reported rather than passing as "0 files". Paths
// compare exactly, or ignoring ASCII case for snapshots that are not case-sensitive. One thread.
class ValidateSelectionCoverage {
 public:
  ValidateSelectionCoverage(const ManifestDbSelection& selection, bool caseSensitive);

  // A file the walk selected.
  void NoteFile(std::string_view relativePath);
  // The selection's file paths and directories that no noted file matched, in selection order.
  std::vector<std::string> UnmatchedFiles() const;
  std::vector<std::string> UnmatchedDirs() const;

 private:
  std::string Key(std::string_view path) const;

  bool caseSensitive_;
  std::vector<std::string> files_;
  std::vector<std::string> dirs_;
  std::unordered_map<std::string, bool> fileMatched_;
  std::unordered_map<std::string, bool> dirMatched_;
};

}  // namespace kovra

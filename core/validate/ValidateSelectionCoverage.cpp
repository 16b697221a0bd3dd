#include "core/validate/ValidateSelectionCoverage.h"

#include "core/common/AsciiText.h"

namespace kovra {

ValidateSelectionCoverage::ValidateSelectionCoverage(const ManifestDbSelection& selection,
                                                     bool caseSensitive)
    : caseSensitive_(caseSensitive) {
  if (selection.Files) files_ = *selection.Files;
  if (selection.Dirs) dirs_ = *selection.Dirs;
  for (const auto& file : files_) fileMatched_.emplace(Key(file), false);
  for (const auto& dir : dirs_) dirMatched_.emplace(Key(dir), false);
}

void ValidateSelectionCoverage::NoteFile(std::string_view relativePath) {
  const std::string key = Key(relativePath);
  if (const auto it = fileMatched_.find(key); it != fileMatched_.end()) it->second = true;
  if (dirMatched_.empty()) return;
  // The file itself and each of its folders, longest first: "a/b/c", "a/b", "a".
  for (std::size_t end = key.size(); end != std::string::npos && end > 0;
       end = key.rfind('/', end - 1)) {
    if (const auto it = dirMatched_.find(key.substr(0, end)); it != dirMatched_.end()) {
      it->second = true;
    }
  }
}

std::vector<std::string> ValidateSelectionCoverage::UnmatchedFiles() const {
  std::vector<std::string> unmatched;
  for (const auto& file : files_) {
    if (!fileMatched_.at(Key(file))) unmatched.push_back(file);
  }
  return unmatched;
}

std::vector<std::string> ValidateSelectionCoverage::UnmatchedDirs() const {
  std::vector<std::string> unmatched;
  for (const auto& dir : dirs_) {
    if (!dirMatched_.at(Key(dir))) unmatched.push_back(dir);
  }
  return unmatched;
}

std::string ValidateSelectionCoverage::Key(std::string_view path) const {
  return caseSensitive_ ? std::string(path) : AsciiText::ToUpper(path);
}

}  // namespace kovra

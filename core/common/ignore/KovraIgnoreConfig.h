#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/ignore/IPathIgnoreFilter.h"

namespace kovra {

// The workspace's kovraignore.json as read, and its compilation into a filter. The file is read
// leniently (comments, trailing commas, keys in any ASCII case); a missing, empty or broken file
// means that nothing is ignored and is never an error. Stateless; any thread.
struct KovraIgnoreConfig {
  // Each list is absent when its key is missing or does not hold an array; the strings are kept
  // as written, in file order.
  std::optional<std::vector<std::string>> Exclude;
  std::optional<std::vector<std::string>> ExcludeFiles;
  std::optional<std::vector<std::string>> ExcludeDirs;
  std::optional<std::vector<std::string>> Include;
  std::optional<std::vector<std::string>> IncludeFiles;
  std::optional<std::vector<std::string>> IncludeDirs;

  bool operator==(const KovraIgnoreConfig&) const = default;

  // Compiles W/kovraignore.json. Throws ArgumentNullError ("workspaceRoot") for a blank W and
  // RefusedFileError for a file that is a link, not a regular file or oversized; a missing,
  // unreadable or broken file gives AllowAllPathIgnoreFilter::Instance().
  static std::shared_ptr<const IPathIgnoreFilter> Load(std::string_view workspaceRoot);
  // The lists of a file's text; no result for blank text, broken JSON or a top level that is
  // not an object.
  static std::optional<KovraIgnoreConfig> TryParse(std::string_view text);
  // The filter of the lists; the shared allow-all filter when they hold no pattern.
  static std::shared_ptr<const IPathIgnoreFilter> Compile(const KovraIgnoreConfig& config);
};

}  // namespace kovra

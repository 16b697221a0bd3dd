#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kovra {

// What changed from the older snapshot (the secondary) to the newer one (the primary), counted in
// files and links (folders are not counted: an added folder shows as the files it brings). Each
// path list holds the first AutonoteService::kPathsPerKind paths of its kind that the comparison
// met, sorted; the count is always complete. An immutable value.
struct AutonoteChanges {
  std::int64_t Added = 0;    // only in the primary
  std::int64_t Changed = 0;  // in both, with other content
  std::int64_t Deleted = 0;  // only in the secondary
  std::vector<std::string> AddedPaths;
  std::vector<std::string> ChangedPaths;
  std::vector<std::string> DeletedPaths;

  bool operator==(const AutonoteChanges&) const = default;
};

}  // namespace kovra

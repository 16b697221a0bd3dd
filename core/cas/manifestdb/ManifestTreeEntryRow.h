#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/cas/manifestdb/ManifestTreeEntryKind.h"

namespace kovra {

// One entry met by a tree walk, with its path from the walk's root. Members that do not belong
// to the entry's kind are absent (texts) or 0 (numbers).
struct ManifestTreeEntryRow {
  ManifestTreeEntryKind Kind = ManifestTreeEntryKind::File;
  std::string RelativePath;
  std::optional<std::string> ContentHash;  // files
  std::int64_t Bytes = 0;                  // files
  std::int64_t LastWriteUtcTicks = 0;      // files
  std::optional<std::string> TreeHash;     // directories: the child tree, as stored (may be empty)
  std::optional<std::string> LinkKind;     // symbolic links
  std::optional<std::string> LinkTarget;   // symbolic links

  bool operator==(const ManifestTreeEntryRow&) const = default;
};

}  // namespace kovra

#pragma once

#include <cstdint>
#include <string_view>

#include "core/cas/manifestdb/ManifestTreeEntryKind.h"

namespace kovra {

// One entry met by a tree walk, seen in the walk's own buffers: every view is valid only until
// the walk is pulled again, so a reader that keeps anything copies it. Members that do not
// belong to the entry's kind are empty (texts) or 0 (numbers).
struct ManifestTreeEntryView {
  ManifestTreeEntryKind Kind = ManifestTreeEntryKind::File;
  std::string_view RelativePath;
  // Files: the content hash; directories: the child tree, as stored (may be empty).
  std::string_view Hash;
  std::int64_t Bytes = 0;              // files
  std::int64_t LastWriteUtcTicks = 0;  // files
  std::string_view LinkKind;           // symbolic links
  std::string_view LinkTarget;         // symbolic links
};

}  // namespace kovra

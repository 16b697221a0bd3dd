#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/cas/manifestdb/DiffEntryKind.h"

namespace kovra {

// One file or symbolic link of a snapshot as the comparison engine reads it. The path is as
// stored, not cleaned. `LastWriteUtcTicks` is present for files read from tree payloads only.
struct ManifestDiffEntryRow {
  std::string RelativePath;
  DiffEntryKind Kind = DiffEntryKind::RegularFile;
  std::optional<std::string> ContentHash;  // "" for symbolic links
  std::int64_t Bytes = 0;
  std::optional<std::int64_t> LastWriteUtcTicks;
  std::optional<std::string> LinkKind;
  std::optional<std::string> LinkTarget;

  bool operator==(const ManifestDiffEntryRow&) const = default;
};

}  // namespace kovra

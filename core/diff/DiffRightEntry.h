#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/cas/manifestdb/DiffEntryKind.h"
#include "core/diff/DiffFile.h"

namespace kovra {

// What the comparison keeps of one right-side entry; the path is the index key. A value.
struct DiffRightEntry {
  std::optional<std::string> ContentHash;
  std::optional<std::string> LinkKind;
  std::optional<std::string> LinkTarget;
  DiffEntryKind Kind = DiffEntryKind::RegularFile;
  std::optional<std::int64_t> Size;
  std::optional<std::int64_t> MtimeTicks;

  bool operator==(const DiffRightEntry&) const = default;

  static DiffRightEntry FromDiffFile(const DiffFile& file) {
    return DiffRightEntry{file.ContentHash, file.LinkKind, file.LinkTarget,
                          file.Kind,        file.Size,     file.LastWriteUtcTicks};
  }
  // Takes the strings of a record that is not needed any more.
  static DiffRightEntry FromDiffFile(DiffFile&& file) {
    return DiffRightEntry{std::move(file.ContentHash), std::move(file.LinkKind),
                          std::move(file.LinkTarget),  file.Kind,
                          file.Size,                   file.LastWriteUtcTicks};
  }
};

}  // namespace kovra

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/cas/manifestdb/DiffEntryKind.h"

namespace kovra {

// One entry of one side of a tree comparison. Producers put "D" into ContentHash for every
// directory and "L|<link kind>|<target>" for every symbolic link, so that those compare by
// their hashes like files do. An immutable value.
struct DiffFile {
  std::string Path;                    // relative to the side's root, "/"-separated
  std::optional<std::string> HashAlg;  // carried ("blake3" from the working folder), never compared
  std::optional<std::string> ContentHash;
  std::optional<std::int64_t> Size;                // files only
  std::optional<std::int64_t> LastWriteUtcTicks;   // 100 ns ticks since 0001-01-01 UTC
  DiffEntryKind Kind = DiffEntryKind::RegularFile;
  std::optional<std::string> LinkKind;    // links: "file", "directory" or "unknown"
  std::optional<std::string> LinkTarget;  // links

  bool operator==(const DiffFile&) const = default;
};

}  // namespace kovra

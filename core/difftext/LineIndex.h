#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/difftext/ConfinedFile.h"

namespace kovra {

// One line of a scanned file: where its bytes start, how many there are (the terminator not
// included) and their FNV-1a 64 hash. Lines compare by hash alone.
struct LineInfo {
  std::int64_t Offset = 0;
  std::int64_t Length = 0;
  std::uint64_t Hash = 0;

  bool operator==(const LineInfo&) const = default;
};

// The lines of one file, line 0 first, and the file to read their texts back from.
struct LineIndex {
  ConfinedFile File;
  std::vector<LineInfo> Lines;

  std::int32_t Count() const noexcept { return static_cast<std::int32_t>(Lines.size()); }
};

struct LineIndexBuildResult {
  std::optional<LineIndex> Index;  // absent when binary or over the line limit
  bool IsBinary = false;           // a NUL byte was found
  bool TooManyLines = false;
  // Lines indexed; for a binary file the lines completed before the NUL byte; over the limit,
  // the limit plus one.
  std::int64_t LineCount = 0;
};

}  // namespace kovra

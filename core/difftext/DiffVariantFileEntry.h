#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/difftext/DiffVariantRef.h"

namespace kovra {

// What one side holds at the compared path. Only regular files are ever found in a snapshot; in
// the working folder a directory or anything else that is not a regular file (a link, a fifo, a
// device) is reported as found, so the comparison can say why it refuses. An immutable value.
struct DiffVariantFileEntry {
  DiffVariantRef Ref;
  // The path as asked for; for a file found in a snapshot, the path as stored there (a
  // case-insensitive snapshot may spell it differently).
  std::string LogicalPath;
  bool Exists = false;
  bool IsDirectory = false;  // working folder only
  bool IsSpecial = false;    // working folder only
  std::int64_t Bytes = 0;
  std::optional<std::string> ContentHash;  // snapshots only; working files are hashed by callers
  std::optional<std::string> WorkingPath;  // the full path in the working folder, for messages

  bool operator==(const DiffVariantFileEntry&) const = default;
};

}  // namespace kovra

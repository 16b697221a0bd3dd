#pragma once

#include <string_view>

#include "core/common/ignore/IgnorePathKind.h"

namespace kovra {

// Decides whether an entry of the working folder is left out of saves and comparisons.
// Implementations are immutable and may be asked from any number of threads at once.
class IPathIgnoreFilter {
 public:
  virtual ~IPathIgnoreFilter() = default;
  // `logicalPath` is workspace-relative, "/"-separated, without a leading "/", and taken byte
  // for byte: a "\" read from the file system is part of a name, not a separator.
  virtual bool IsIgnored(std::string_view logicalPath, IgnorePathKind kind) const = 0;
};

}  // namespace kovra

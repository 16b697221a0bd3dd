#pragma once

namespace kovra {

// Which rules a filter applies to a path. The values are part of the filter's contract: 0 and
// File take the file rules, every other value the folder rules.
enum class IgnorePathKind : int {
  File = 1,
  Directory = 2,
};

}  // namespace kovra

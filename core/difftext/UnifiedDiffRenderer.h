#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/common/IProgressSink.h"
#include "core/difftext/DiffTextProgress.h"
#include "core/difftext/LineDiffEngine.h"
#include "core/difftext/LineIndex.h"

namespace kovra {

struct UnifiedDiffOptions {
  std::int32_t ContextLines = 3;
  std::int32_t MaxHunks = 200;           // <= 0: no limit
  std::int32_t MaxOutputLines = 20'000;  // <= 0: no limit; the label lines count
  std::string LeftLabel = "left";
  std::string RightLabel = "right";
};

struct UnifiedDiffRenderResult {
  std::string Text;
  bool OutputTruncated = false;  // either limit cut the text
  bool MaxHunksReached = false;
  bool MaxOutputLinesReached = false;
};

// Writes the engine's segments as a unified difference: "--- " and "+++ " label lines, then hunks
// "@@ -l,n +r,m @@" of " " context, "-" left-only and "+" right-only lines. Starts are 1-based, or
// the 0-based start itself when a count is 0; counts are always written. Line texts are read back
// from the two indexed files by offset and length through a window of 256 KiB per file (one read
// serves the lines of many hunks; a longer line gets a window of its own), decoded as
// UTF-8 (invalid bytes become U+FFFD), without terminators and without a marker for a missing
// final newline. When a limit stops the output a trailer line says which one and how to lift it.
// Every line ends with "\n".
//
// One flow; progress through a throttle of its own to `sink` (may be null). Failures:
// the FileErrors type of a file that cannot be opened or read (a file that became shorter only
// gives shorter texts), OperationCanceledError. No partial result is returned.
class UnifiedDiffRenderer {
 public:
  static UnifiedDiffRenderResult Render(const LineIndex& left, const LineIndex& right,
                                        const std::vector<DiffSegment>& segments,
                                        const UnifiedDiffOptions& options,
                                        IProgressSink<DiffTextProgress>* sink,
                                        std::stop_token stop = {});
};

}  // namespace kovra

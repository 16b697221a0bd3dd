#pragma once

#include <cstdint>
#include <limits>
#include <stop_token>

#include "core/common/IProgressSink.h"
#include "core/difftext/DiffTextProgress.h"
#include "core/difftext/LineIndex.h"
#include "core/difftext/LineScanner.h"

namespace kovra {

// Scans one file once, in 1 MiB reads (LineScanner), into a LineIndex: per line its offset,
// length and FNV-1a 64 hash, never its text. A line ends at LF, at CR, or at CR followed by LF (one terminator, also
// across two reads); terminators are not part of a line, so CRLF and LF lines are equal and a
// missing final newline makes no difference; an empty file has no lines. The scan stops at the
// first NUL byte (binary) or the first line past the limit, whichever comes first.
//
// Runs on the caller's thread; progress goes through a throttle of its own to `sink`
// (may be null). Failures: the file's FileErrors type, OperationCanceledError (tested before
// every read). The file is closed before the call returns.
class LineIndexBuilder {
 public:
  static constexpr std::uint64_t kFnvOffsetBasis = 14695981039346656037ull;
  static constexpr std::uint64_t kFnvPrime = 1099511628211ull;
  // Line numbers are 32-bit throughout the comparison: no file may have more lines.
  static constexpr std::int64_t kMaxIndexableLines = std::numeric_limits<std::int32_t>::max();

  // `maxLines` <= 0 means no limit other than kMaxIndexableLines. `phase` is IndexingLeft or
  // IndexingRight.
  static LineIndexBuildResult Build(const ConfinedFile& file, std::int64_t maxLines,
                                    DiffTextProgressPhase phase,
                                    IProgressSink<DiffTextProgress>* sink,
                                    std::stop_token stop = {});

  // The result of a scan the caller ran over the bytes it wrote into `file` (which must hold
  // exactly those bytes, the whole file scanned), with the progress values Build reports first and
  // last: the file is not read again.
  static LineIndexBuildResult FromScan(LineScanner&& scanner, const ConfinedFile& file,
                                       DiffTextProgressPhase phase,
                                       IProgressSink<DiffTextProgress>* sink);
};

}  // namespace kovra

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

#include "core/common/Generator.h"
#include "core/common/IProgressSink.h"
#include "core/diff/DiffFile.h"
#include "core/diff/DiffLeftRun.h"
#include "core/diff/DiffOptions.h"
#include "core/diff/DiffPathSink.h"
#include "core/diff/DiffProgress.h"
#include "core/diff/DiffReadAhead.h"
#include "core/diff/DiffResult.h"
#include "core/diff/DiffRightEntry.h"

namespace kovra {

// The general tree comparison of two sides given as streams of DiffFile. The right side is read
// to its end first into an index keyed by path (byte for byte as the side gives it); then the left
// side is streamed against it once (read ahead by a bounded number of records), and what the
// index still holds is right-only. While the right side loads into memory, the left records read
// ahead by then are held and each right record that has a held path is matched at once instead
// of entering the index (DiffHeldLeft); the outcome is the same as if it had waited there. The index lives in memory while the machine has
// memory to spare and moves, once and for good, into a spill database (SqliteRightIndex) when
// the available memory falls under the spool policy's threshold.
// Lists without a limit go to temporary files (DiskBackedStringList).
//
// Diff runs on the caller's thread and pulls the streams there (the working-folder stream runs
// its own workers, and the left side is read ahead on a thread of its own); with an in-memory
// index and options.LookupThreads above 1, workers help look the left side up in it (see
// DiffLeftLookup). The progress sink is called on the caller's thread. It returns only after every
// temporary file of the run except the result's lists is gone: on any failure or cancellation
// (OperationCanceledError) the spill file and every list file are deleted and the first error is
// what comes out. The caller owns the result's lists. No state between calls.
class DiffService {
 public:
  // Reads the available memory in bytes, 0 when it cannot be told.
  using MemoryProbe = std::function<std::int64_t()>;

  // The default probe reads what memory this process may still take: the machine's available
  // memory, lowered by the process's own limits, under which a large right side would otherwise
  // be refused memory long before the machine runs short.
  DiffService();
  explicit DiffService(MemoryProbe memoryProbe);

  DiffResult Diff(Generator<DiffFile> left, Generator<DiffFile> right, const DiffOptions& options,
                  IProgressSink<DiffProgress>* progress, std::stop_token stop) const;
  // As above, with the left side given as views of its records, each valid until the next one
  // is pulled: they are copied straight into the runs the side is held in.
  DiffResult Diff(Generator<DiffLeftRecord> left, Generator<DiffFile> right,
                  const DiffOptions& options, IProgressSink<DiffProgress>* progress,
                  std::stop_token stop) const;

  // Files and directories: equal trimmed hashes ignoring case, else equal sizes when both are
  // present. Links: equal trimmed hashes exactly, else equal link kinds (ignoring case) and
  // targets. Different kinds never match.
  static bool IsSameContent(const DiffLeftRecord& left, const DiffRightEntry& right);
  static bool IsSameContent(const DiffFile& left, const DiffRightEntry& right) {
    return IsSameContent(DiffLeftRecord::Of(left), right);
  }
  // Both regular files with both times present and different ticks.
  static bool IsMtimeChanged(const DiffLeftRecord& left, const DiffRightEntry& right);
  // No sink without lists; a disk-backed list for unlimited lists when asked; else memory.
  static std::shared_ptr<DiffPathSink> CreatePathSink(const DiffOptions& options);

 private:
  DiffResult Compare(DiffReadAhead& leftAhead, Generator<DiffFile> right,
                     const DiffOptions& options, IProgressSink<DiffProgress>* progress,
                     std::stop_token stop) const;

  MemoryProbe memoryProbe_;
};

}  // namespace kovra

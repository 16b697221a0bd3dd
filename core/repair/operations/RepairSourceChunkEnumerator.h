#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/common/IProgressSink.h"
#include "core/repair/codec/RepairSnapshotRef.h"
#include "core/repair/codec/RepairSourceChunkSet.h"
#include "core/repair/operations/RepairProgress.h"

namespace kovra {

class ManifestDbReader;

// Gathers the distinct chunk files of a snapshot for repair. Here: the path hints each chunk
// carries and the progress rule of the walk. Stateless; safe from any thread.
class RepairSourceChunkEnumerator {
 public:
  // What one file path says about the chunks it uses. An immutable value.
  struct FileHint {
    std::string PrimaryPathHint;   // the path with "/" separators
    std::string PathCategoryHint;  // its first segment; empty at the root or for a leading "/"
    std::string ExtensionHint;     // extension of the last segment with its dot, trimmed, lower
                                   // case; empty when there is none

    bool operator==(const FileHint&) const = default;
  };

  // The hints of `path` (absent counts as empty); "\" is read as "/".
  static FileHint BuildFileHint(std::optional<std::string_view> path);

  // The distinct chunk files of `snapshot`: every file of its tree, each content once (named by
  // the first file met with it), each chunk id once (compared exactly) with its raw length and
  // the hint of the first content that uses it; sorted by id in ordinal order. InvalidDataError
  // "Manifest DB contains inconsistent chunk length for '<id>': <a> vs <b>." when one id comes
  // with two lengths; OperationCanceledError before each file, content and chunk row; reader
  // failures pass through. Progress under stage EnumeratingSourceChunks.
  static RepairSourceChunkSet Enumerate(ManifestDbReader& reader, const RepairSnapshotRef& snapshot,
                                        IProgressSink<RepairProgress>* progress,
                                        std::stop_token stop = {});

  // Reports stage EnumeratingSourceChunks when `current` is a multiple of 256 (0 included) or
  // equals a positive `total`; nothing without a sink.
  static void ReportIfNeeded(IProgressSink<RepairProgress>* progress, std::int64_t current,
                             std::int64_t total, std::string_view message);
};

}  // namespace kovra

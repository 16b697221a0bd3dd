#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "core/cas/manifestdb/ManifestDbSelection.h"
#include "core/common/Generator.h"
#include "core/diff/DiffFile.h"
#include "core/diff/DiffLeftRun.h"
#include "core/diff/DiffOptions.h"

namespace kovra {

// The snapshot side of the general tree comparison: every directory ("D"), regular file (its
// content hash, size and last-write ticks) and symbolic link ("L|<kind>|<target>") of one
// snapshot in manifest.db as a DiffFile, paths as stored, filtered by the options' prefix.
// Snapshots with tree payloads are read in one depth-first walk (a directory's entries in stored
// order) on the thread that pulls the stream, each record made straight from the decoded entry;
// older databases from their per-file tables, directories first. Only reads; opens its
// read-only connections on the first pull and releases them when the stream ends, fails or is
// destroyed. One thread pulls the stream.
//
// Failures surface on the first pull: ArgumentNullError ("manifestDbPath"),
// ArgumentOutOfRangeError ("snapshotSeq") for a negative seq, the reader's errors (missing
// database, snapshot or root tree, damaged payloads), OperationCanceledError.
class DiffSnapshotLoader {
 public:
  static Generator<DiffFile> LoadAsDiffFiles(std::string manifestDbPath, std::int64_t snapshotSeq,
                                             bool caseSensitive, DiffOptions options,
                                             std::stop_token stop);
  // The same records as views, each valid until the next one is pulled: a caller that copies
  // them into runs (DiffService's left side) pays no allocation per record.
  static Generator<DiffLeftRecord> LoadAsLeftRecords(std::string manifestDbPath,
                                                     std::int64_t snapshotSeq, bool caseSensitive,
                                                     DiffOptions options, std::stop_token stop);

  // Whether snapshot `snapshotSeq` compares names with letter case: its case_sensitive flag, or,
  // on databases from before that column, whether it was not saved on Windows. The reader's
  // errors pass through (a missing database or snapshot).
  static bool ReadCaseSensitive(const std::string& manifestDbPath, std::int64_t snapshotSeq,
                                std::stop_token stop);

  // A selection of the one prefix directory that narrows the walk, or none: none without a
  // prefix, when comparing ignoring case in a case-sensitive snapshot (the reader would match
  // exactly), or when nothing is left after trailing "/" characters are removed.
  static std::optional<ManifestDbSelection> TryCreateSafePrefixSelection(
      const std::optional<std::string>& prefix, bool ignoreCase, bool caseSensitive);
};

}  // namespace kovra

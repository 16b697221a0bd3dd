#pragma once

#include <cstdint>
#include <stop_token>
#include <string>

#include "core/common/IProgressSink.h"
#include "core/diff/DiffOptions.h"
#include "core/diff/DiffProgress.h"
#include "core/diff/DiffResult.h"

namespace kovra {

// Compares two snapshots of one manifest.db by walking their trees in step, directory by
// directory, and skipping every pair of subtrees whose tree hashes are equal: the work follows
// the changed part of the trees, not their size. Gives the same counts and path sets as the
// general pipeline (DiffService) for the cases it accepts: paths match exactly or, ignoring case,
// by their simple upper-case forms; a file on one side and a folder on the other is one changed
// path and the folder's contents are only on its side. Unchanged is the left snapshot's entry
// count (files, links, folders) less its left-only and changed paths.
//
// Runs on the caller's thread with its own read-only connection, released on every way out;
// writes nothing. Refuses what it cannot do with InvalidOperationError before any payload is
// read: a prefix, --detail, unlimited lists, or ignoring case on a case-sensitive snapshot.
// Also: ArgumentNullError ("manifestDbPath"), ArgumentOutOfRangeError ("leftSeq", "rightSeq")
// below 1, missing or unfinished snapshots and missing root trees (InvalidOperationError),
// damaged or missing payloads (InvalidDataError), OperationCanceledError.
class DiffSnapshotFastComparer {
 public:
  static DiffResult DiffSnapshotsFast(const std::string& manifestDbPath, std::int64_t leftSeq,
                                      std::int64_t rightSeq, const DiffOptions& options,
                                      IProgressSink<DiffProgress>* progress, std::stop_token stop);
};

}  // namespace kovra

#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>

#include "core/autonote/AutonoteChanges.h"
#include "core/autonote/AutonoteFormat.h"

namespace kovra {

// The work of `kovra autonote`: what changed between two snapshots of one manifest.db, and the
// write of an automatic note into a snapshot's note.md. Stateless; any thread; nothing is
// written to standard output or error.
class AutonoteService {
 public:
  // The most paths a note lists per kind.
  static constexpr std::size_t kPathsPerKind = 200;

  // Compares snapshot `secondarySeq` (the older side) with `primarySeq` through the tree
  // comparison of `kovra diff` (DiffService over DiffSnapshotLoader), folders left out. With
  // `listPaths` each kind keeps its first kPathsPerKind paths, sorted; every further path lives
  // only in a temporary file below `tempDirectory`, gone when this returns. Throws the reader's
  // errors (missing database or snapshot, damaged trees), the comparison's IoError and
  // OperationCanceledError.
  static AutonoteChanges Compare(const std::string& manifestDbPath, std::int64_t secondarySeq,
                                 std::int64_t primarySeq, bool listPaths,
                                 const std::string& tempDirectory, std::stop_token stop);

  // Places `section` (AutonoteSection::Format) into the note at `notePath` by `mode` and writes
  // the whole note through NoteService: readers see the old or the new note, never a mix. A
  // missing note is created. A note that used CRLF line breaks keeps them. Throws NoteService's
  // failures (RefusedFileError for a note that is a link or too large, IoError) and
  // OperationCanceledError before anything is written.
  static void WriteSection(const std::string& notePath, const std::string& section,
                           AutonoteWriteMode mode, std::stop_token stop);
};

}  // namespace kovra

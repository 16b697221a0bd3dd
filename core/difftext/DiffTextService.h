#pragma once

#include <optional>
#include <stop_token>

#include "core/common/IProgressSink.h"
#include "core/difftext/DiffTextProgress.h"
#include "core/difftext/DiffTextRequest.h"
#include "core/difftext/DiffTextResult.h"
#include "core/difftext/DiffVariantFileEntry.h"

namespace kovra {

// Compares one workspace-relative file between two sides line by line: resolves the sides and the
// path (DiffVariantRefResolver, DiffVariantFileResolver), refuses missing, non-regular, oversized,
// binary and over-long files, answers two snapshots that record the same content hash without
// reading a byte, copies snapshot sides out of the chunk store (every chunk checked against its
// id; ChunkReadAhead loads the next chunk on a thread of its own meanwhile) into
// R/tmp/diff-text/<32 hexadecimal digits>/left.tmp and right.tmp, reads working files in
// place beneath the workspace without following links, indexes both (LineIndexBuilder; a
// snapshot side from its chunks as they are written, so its file is read again only for the
// lines the rendering prints), compares (LineDiffEngine) and renders (UnifiedDiffRenderer). The
// temporary folder is created only when a snapshot side has to be read and is removed however the
// comparison ends.
//
// Never writes to the console: progress goes to `sink` (may be null; called on the caller's
// thread, each component through a throttle of its own). Stateless; any thread.
//
// The path is taken byte for byte as given (ScopedLogicalPath::NormalizeExactNames): a blank at
// either end or a "\" is part of a name.
//
// Failures: the path's normaliser errors (empty, rooted, "..", NUL) as InvalidOperationError
// before anything else; every DiffVariantUserException becomes an Error result "Error: ...";
// selector failures (SnapshotSelectorError), damaged or missing chunk files, database
// and file-system errors, ThreadStartError and OperationCanceledError propagate.
class DiffTextService {
 public:
  static DiffTextResult Diff(const DiffTextRequest& request, IProgressSink<DiffTextProgress>* sink,
                             std::stop_token stop = {});

  // The refusal for a pair of entries that are not both regular files, or none.
  static std::optional<DiffTextResult> CheckMissingOrUnsupported(const DiffVariantFileEntry& left,
                                                                 const DiffVariantFileEntry& right,
                                                                 const std::string& path);
};

}  // namespace kovra

#pragma once

#include <stop_token>

#include "core/common/IProgressSink.h"
#include "core/difftext/DiffFileProgress.h"
#include "core/difftext/DiffFileRequest.h"
#include "core/difftext/DiffFileResult.h"

namespace kovra {

// Answers whether one path holds the same file on two sides: the same exactly when the sizes and
// the BLAKE3 content hashes are equal. A snapshot side takes both from its records without
// reading a byte; a working-folder side is read now in 1 MiB pieces, beneath the workspace and
// never through a link, and hashed. Never compares bytes and never writes.
//
// Progress goes to `sink` (may be null) on the caller's thread; the hashing of a working file
// is throttled.
// The path is taken byte for byte as given (ScopedLogicalPath::NormalizeExactNames): a blank at
// either end or a "\" is part of a name. Stateless; any thread. Failures: the path's normaliser
// errors (empty, rooted, "..", NUL) as InvalidOperationError; every DiffVariantUserException
// becomes an Error result "Error: ..."; selector failures (SnapshotSelectorError), an unreadable
// working file, database errors and OperationCanceledError propagate.
class DiffFileService {
 public:
  static DiffFileResult Diff(const DiffFileRequest& request, IProgressSink<DiffFileProgress>* sink,
                             std::stop_token stop = {});
};

}  // namespace kovra

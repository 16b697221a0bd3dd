#pragma once

#include <memory>
#include <stop_token>

#include "core/common/Generator.h"
#include "core/common/IHashCalculator.h"
#include "core/common/scan/IWorkingFolderFileSource.h"
#include "core/diff/DiffFile.h"
#include "core/diff/DiffOptions.h"

namespace kovra {

// The working-folder side of a tree comparison: the scan's folders ("D"), links
// ("L|<kind>|<target>") and regular files (hard links included) as DiffFile records, each file
// with the BLAKE3 hash of its content. Special files give no record. Paths are the scan's logical
// paths byte for byte; the options' prefix filters them before anything is opened.
//
// Every regular file is read and hashed, whatever its length and last-write time say: tools that
// restore times (cp -p, rsync -t, tar) leave an edited file looking untouched. A file the walk
// left unexamined (WorkingFolderFileSource::FileLooks::Reader) gets the size and time of the file
// its worker opened.
//
// Threads: on the first pull the stream starts, in one WorkerGroup named "diff", N hashing workers
// (feeding an output channel) and the scan's threads, feeding a work channel of runs of entries:
// one producer pulling the source's stream, or, where the source can be walked by several
// threads (IWorkingFolderFileSource::WalkInParallel), a few that list its folders side by side.
// The pulling thread only receives. Records come in the order workers finish them.
//
// A file that is gone when its worker opens it (deleted, or a folder on its path deleted or
// replaced, since the scan saw it) gives no record: it is absent from the working side, as it is
// from a save.
//
// Stopping: the first failure anywhere (an unreadable file: IoError "Failed to read file for diff
// hashing: '<physical>' (logical: '<logical>')" with the cause nested; a scan error; a thread that
// cannot be started: IoError "Failed to start a worker thread of the diff pipeline: ...";
// OperationCanceledError) stops the producer and every worker and ends the stream after the
// records already delivered. Destroying the stream early stops and joins all of its threads
// before the destructor returns. Argument errors (ArgumentNullError "source", "hashCalculator";
// ArgumentOutOfRangeError "maxDegreeOfParallelism must be > 0.") surface on the first pull.
class DiffAdapterForWorkingFolder {
 public:
  static Generator<DiffFile> ToDiffFiles(std::shared_ptr<const IWorkingFolderFileSource> source,
                                         std::shared_ptr<const IHashCalculator> hashCalculator,
                                         int maxDegreeOfParallelism, DiffOptions options,
                                         std::stop_token stop);
};

}  // namespace kovra

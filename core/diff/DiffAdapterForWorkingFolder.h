#pragma once

#include <memory>
#include <stop_token>

#include "core/cas/filemeta/IBatchFileMetaCache.h"
#include "core/common/Generator.h"
#include "core/common/IHashCalculator.h"
#include "core/common/scan/IWorkingFolderFileSource.h"
#include "core/diff/DiffFile.h"
#include "core/diff/DiffOptions.h"

namespace kovra {

// The working-folder side of a tree comparison: the scan's folders ("D"), links
// ("L|<kind>|<target>") and regular files (hard links included) as DiffFile records, each file
// with the BLAKE3 hash of its content. Special files give no record. Paths are cleaned and
// filtered by the options' prefix before anything is opened.
//
// Threads: on the first pull the stream starts one producer (the scan, feeding a work channel of
// 32 x N items) and N hashing workers (feeding an output channel of 4 x N records); the pulling
// thread only receives. Records come in the order workers finish them. When a file-metadata
// cache is given, a file whose cached length and last-write ticks equal the scanned ones takes
// the cached content hash instead of being read (the rule a save trusts for skipping files);
// lookups are batched per worker and a failing cache only means hashing.
//
// Stopping: the first failure anywhere (an unreadable file: IoError "Failed to read file for diff
// hashing: '<physical>' (logical: '<logical>')" with the cause nested; a scan error;
// OperationCanceledError) stops the producer and every worker and ends the stream after the
// records already delivered. Destroying the stream early stops and joins all of its threads
// before the destructor returns. Argument errors (ArgumentNullError "source", "hashCalculator";
// ArgumentOutOfRangeError "maxDegreeOfParallelism must be > 0.") surface on the first pull.
class DiffAdapterForWorkingFolder {
 public:
  static Generator<DiffFile> ToDiffFiles(std::shared_ptr<const IWorkingFolderFileSource> source,
                                         std::shared_ptr<const IHashCalculator> hashCalculator,
                                         int maxDegreeOfParallelism, DiffOptions options,
                                         std::shared_ptr<IBatchFileMetaCache> fileMetaCache,
                                         std::stop_token stop);
};

}  // namespace kovra

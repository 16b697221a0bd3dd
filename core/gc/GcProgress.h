#pragma once

#include <cstdint>

#include "core/common/IProgressSink.h"

namespace kovra {

// One snapshot of a garbage collection's progress. Phases: 0 starting, 1 scanning manifests,
// 2 scanning the chunk store, 3 analysing, 4 deleting chunk files, 5 maintaining the
// file-metadata cache, 6 done.
struct GcProgress {
  std::int32_t Phase = 0;
  std::int64_t ManifestsScanned = 0;
  std::int64_t ReachableChunks = 0;
  std::int64_t ManifestBytesDone = 0;
  std::int64_t ManifestBytesTotal = 0;
  std::int64_t CasObjectsScanned = 0;
  std::int64_t CasBytesScanned = 0;
  std::int64_t GarbageObjects = 0;
  std::int64_t GarbageBytes = 0;
  std::int64_t DeletedObjects = 0;
  std::int64_t DeletedBytes = 0;

  bool operator==(const GcProgress&) const = default;
};

}  // namespace kovra

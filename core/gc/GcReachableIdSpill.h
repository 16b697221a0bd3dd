#pragma once

#include <cstdint>
#include <stop_token>
#include <string>

namespace kovra {

class GcProgressHub;
class GcSpillRun;
class IGcManifestSource;
class ManifestDbReader;
class ReachableShardWriter;
struct GcOptions;

// Phase 1 of a collection: writes every tree hash reachable from every complete snapshot into
// the run's tree bucket files and every chunk id of their file contents into the chunk bucket
// files, holding nothing per id in memory (content hashes are spilled first, then read back one
// bucket at a time and resolved in batches of 8192). Before that it refuses to collect from a
// manifest.db of an unknown schema version (InvalidDataError) and from one with neither a
// complete snapshot nor a deleted one. Runs on the caller's thread;
// the hub may be null. Failures: InvalidOperationError for the refusal, the errors of the
// manifest source and reader, spill-file errors, OperationCanceledError.
class GcReachableIdSpill {
 public:
  static constexpr std::size_t kResolveBatchSize = 8192;

  // Returns the number of manifest databases finished.
  static std::int64_t Spill(const GcOptions& options, GcSpillRun& run, GcProgressHub* hub,
                            IGcManifestSource& manifests, std::stop_token stop);

  // Resolves one content bucket file into chunk ids written to `chunkIds`; returns the new
  // running count of chunk ids.
  static std::int64_t ResolveContentBucketToChunks(ManifestDbReader& reader,
                                                   const std::string& contentBucketPath,
                                                   const GcSpillRun& run,
                                                   ReachableShardWriter& chunkIds,
                                                   GcProgressHub* hub, std::int64_t chunkCount,
                                                   std::stop_token stop);
};

}  // namespace kovra

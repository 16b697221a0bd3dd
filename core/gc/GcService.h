#pragma once

#include <memory>
#include <stop_token>

#include "core/gc/GcOptions.h"
#include "core/gc/GcProgress.h"
#include "core/gc/GcReport.h"

namespace kovra {

class GcProgressHub;
class GcSpillRun;
class IGcCacheDbMaintenance;
class IGcCasStore;
class IGcManifestSource;

// One garbage collection of a workspace: finds the chunk files, `trees` rows and tree files no
// complete snapshot reaches and counts them (dry run) or deletes them, in bounded memory (the
// reachable ids live in the per-run spill folder R/tmp/gc/<run>, one bucket in memory at a time).
// Around that it clears R/tmp (real runs; a pending space rename is recovered first, restore
// stashes are kept and reported), handles *.zst.bad files, and purges and maintains the
// file-metadata cache.
//
// Order that keeps later saves safe: the cache rows naming the garbage chunks are purged BEFORE
// the first chunk file is deleted; when the purge fails, nothing is deleted and the run fails.
// So a run that fails or is cancelled during the deletion leaves no cache row naming a missing
// chunk.
//
// The caller holds the repository lock. Run blocks the calling thread; the deletion adds one
// producer and MaxDegreeOfParallelism worker threads, the progress hub one thread. Nothing is
// printed. Failures: ArgumentError / ArgumentNullError / ArgumentOutOfRangeError for bad options
// (nothing touched); InvalidOperationError for the refusal of a manifest.db without evidence
// and for a cache that cannot be purged; FileNotFoundError for a missing manifest.db;
// SqliteError, IoError, InvalidDataError; OperationCanceledError. The spill folder is removed
// on every path; after a cancellation (also one that comes while a complete run removes it) only
// as much of it as goes in a fraction of a second (the next real run clears the rest with R/tmp).
//
// Cancellation: every loop of every phase looks at `stop`, and the long SQLite statements of the
// tree sweep and of the cache purge and maintenance are interrupted by it, so a cancelled run
// ends within a second whatever the load; any failure a stopped step reports is turned into the
// OperationCanceledError. What a cancelled run already deleted is consistent: only unreachable
// rows and files, the cache purged of every chunk before the first goes; the next run finishes.
class GcService {
 public:
  // Throws ArgumentNullError naming "manifestSource", "casStore" or "cacheDb".
  GcService(std::shared_ptr<IGcManifestSource> manifestSource, std::shared_ptr<IGcCasStore> casStore,
            std::shared_ptr<IGcCacheDbMaintenance> cacheDb);

  // `progress` may be null (nothing is reported); it is called from the hub's thread.
  GcReport Run(const GcOptions& options, IProgressSink<GcProgress>* progress,
               std::stop_token stop);

 private:
  // Finishes or undoes an interrupted space rename before anything in R/tmp goes; throws
  // InvalidOperationError ("GC refused: ...") while its journal stays.
  void RecoverSpaceRename(const GcOptions& options, std::stop_token stop);
  // The phases 1 to 6 on the spill run, filling `report`.
  void Collect(const GcOptions& options, GcSpillRun& run, GcProgressHub* hub, std::stop_token stop,
               GcReport& report);

  std::shared_ptr<IGcManifestSource> manifestSource_;
  std::shared_ptr<IGcCasStore> casStore_;
  std::shared_ptr<IGcCacheDbMaintenance> cacheDb_;
};

}  // namespace kovra

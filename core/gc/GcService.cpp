#include "core/gc/GcService.h"

#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/fs/DurableFiles.h"
#include "core/gc/GcCasSpill.h"
#include "core/gc/GcFileCleanup.h"
#include "core/gc/GcGarbageDeletion.h"
#include "core/gc/GcProgressHub.h"
#include "core/gc/GcReachableIdSpill.h"
#include "core/gc/GcSpillRun.h"
#include "core/gc/GcTreeSweeps.h"
#include "core/gc/IGcCacheDbMaintenance.h"
#include "core/gc/IGcManifestSource.h"
#include "core/save/InterruptedSaveRecovery.h"
#include "core/space/SpaceService.h"

namespace kovra {

namespace {
// How long a cancelled run spends removing its spill folder before it leaves the rest to the next
// run: the cancelled command has to end within a second.
constexpr std::chrono::milliseconds kCanceledCleanupBudget{300};
}  // namespace

GcService::GcService(std::shared_ptr<IGcManifestSource> manifestSource,
                     std::shared_ptr<IGcCasStore> casStore,
                     std::shared_ptr<IGcCacheDbMaintenance> cacheDb)
    : manifestSource_(std::move(manifestSource)),
      casStore_(std::move(casStore)),
      cacheDb_(std::move(cacheDb)) {
  if (!manifestSource_) throw ArgumentNullError("The manifest source is required.", "manifestSource");
  if (!casStore_) throw ArgumentNullError("The chunk store is required.", "casStore");
  if (!cacheDb_) throw ArgumentNullError("The cache maintainer is required.", "cacheDb");
}

void GcService::RecoverSpaceRename(const GcOptions& options, std::stop_token stop) {
  const std::string journal = KovraPaths::Combine(KovraPaths::GetTempRoot(options.WorkspaceRoot),
                                                  GcFileCleanup::kSpaceRenameJournalName);
  if (DurableFiles::Exists(journal)) {
    // The journal is the only record of how far an interrupted space rename got; finish or undo
    // that rename before anything in R/tmp goes, and collect nothing while that fails.
    try {
      SpaceService(options.WorkspaceRoot).RecoverPendingRename(stop);
    } catch (const OperationCanceledError&) {
      throw;
    } catch (const std::exception& error) {
      throw InvalidOperationError(fmt::format(
          "GC refused: an interrupted space rename recorded in '{}' could not be recovered ({}). "
          "Run 'kovra space rename' again to finish it, then run 'kovra gc'.",
          journal, error.what()));
    }
    if (DurableFiles::Exists(journal)) {
      throw InvalidOperationError(fmt::format(
          "GC refused: an interrupted space rename is still recorded in '{}'. Run 'kovra space "
          "rename' again to finish it, then run 'kovra gc'.",
          journal));
    }
  }
}

GcReport GcService::Run(const GcOptions& options, IProgressSink<GcProgress>* progress,
                        std::stop_token stop) {
  if (AsciiText::IsBlank(options.WorkspaceRoot)) {
    throw ArgumentError("WorkspaceRoot is required.", "options");
  }
  if (options.MaxDegreeOfParallelism < 1) {
    throw ArgumentOutOfRangeError("MaxDegreeOfParallelism must be at least 1.",
                                  "MaxDegreeOfParallelism");
  }
  if (options.BucketPrefixLength < 1 || options.BucketPrefixLength > 4) {
    throw ArgumentOutOfRangeError("BucketPrefixLength must be between 1 and 4.",
                                  "BucketPrefixLength");
  }
  const auto started = std::chrono::steady_clock::now();
  GcReport report;
  const bool remove = !options.DryRun;
  const int workers = options.MaxDegreeOfParallelism;
  if (remove && options.CleanTemp) RecoverSpaceRename(options, stop);
  if (remove) {
    // What killed saves and fuses left: their staged objects, which the chunk listing below never
    // sees, and their snapshot folders without a complete row. Before R/tmp is cleared: it holds
    // the markers that name those runs' folders.
    InterruptedSaveRecovery::SweepStoreTemporaries(options.WorkspaceRoot, stop);
    ThrowIfCancellationRequested(stop);
    InterruptedSaveRecovery::RemoveAbandonedSnapshotFolders(options.WorkspaceRoot);
  }
  if (remove && options.CleanTemp) {
    report.KeptTempEntries =
        GcFileCleanup::TryClearTempRootBestEffort(options.WorkspaceRoot, stop, workers);
    // The clearing only ends early when stopped; the run must not go on as if it had finished.
    ThrowIfCancellationRequested(stop);
  }

  std::optional<GcProgressHub> hub;
  if (progress != nullptr) {
    hub.emplace(*progress);
    hub->Signal();
  }
  GcProgressHub* h = hub ? &*hub : nullptr;
  GcSpillRun run = GcSpillRun::Create(options.WorkspaceRoot, options.BucketPrefixLength);
  try {
    Collect(options, run, h, stop, report);
  } catch (...) {
    if (h != nullptr) h->Finish();
    if (stop.stop_requested()) {
      // What a stopped step reports (an interrupted statement, a refused write) is only the echo
      // of the cancellation. Whatever was deleted is consistent: the cache rows were purged
      // before the first chunk went, and the next run finishes the rest.
      run.DisposeWithin(workers, kCanceledCleanupBudget);
      throw OperationCanceledError();
    }
    run.Dispose(workers);
    throw;
  }
  report.Elapsed = std::chrono::steady_clock::now() - started;
  if (h != nullptr) h->Finish();
  // The collection is complete; a cancel that comes while its scratch goes only leaves the rest
  // of the spill folder for the next run, rather than keep the caller waiting for it.
  run.Dispose(workers, stop);
  return report;
}

void GcService::Collect(const GcOptions& options, GcSpillRun& run, GcProgressHub* h,
                        std::stop_token stop, GcReport& report) {
  const bool remove = !options.DryRun;
  const auto setPhase = [h](int phase) {
    if (h != nullptr) h->SetPhase(phase);
  };
  const auto set = [h](GcProgressHub::Counter counter, std::int64_t value) {
    if (h != nullptr) h->Set(counter, value);
  };

  setPhase(1);
  set(GcProgressHub::ManifestsScanned, 0);
  if (h != nullptr) h->SetManifestScanCounters(0, 0, 0);
  const std::int64_t manifests =
      GcReachableIdSpill::Spill(options, run, h, *manifestSource_, stop);

  if (options.CleanCas) {
    const auto trees = GcTreeSweeps::SweepManifestTreeGarbage(options.WorkspaceRoot, run, remove,
                                                              *manifestSource_, stop);
    report.ManifestTreeGarbageRows = trees.GarbageRows;
    report.ManifestTreeDeletedRows = trees.DeletedRows;

    setPhase(2);
    set(GcProgressHub::ManifestsScanned, manifests);
    const auto cas = GcCasSpill::SpillCasEntries(options, run, h, *casStore_, stop);
    report.CasTotalObjects = cas.Objects;
    report.CasTotalBytes = cas.Bytes;

    setPhase(3);
    set(GcProgressHub::CasObjectsScanned, cas.Objects);
    set(GcProgressHub::CasBytesScanned, cas.Bytes);
    const auto garbage = GcCasSpill::ComputeGarbage(run, remove, stop);
    report.CasGarbageObjects = garbage.Objects;
    report.CasGarbageBytes = garbage.Bytes;
    set(GcProgressHub::GarbageObjects, garbage.Objects);
    set(GcProgressHub::GarbageBytes, garbage.Bytes);
    if (h != nullptr) h->Signal();

    if (remove && report.CasGarbageObjects > 0) {
      GcGarbageDeletion::WriteDeletedIds(run, stop);
      ThrowIfCancellationRequested(stop);
      if (!cacheDb_->PurgeDeletedCasFromFile(options.WorkspaceRoot, run.DeletedIdsPath(), stop)) {
        // A purge ended by the cancellation is rolled back like a failed one: nothing deleted.
        ThrowIfCancellationRequested(stop);
        throw InvalidOperationError(fmt::format(
            "GC stopped before deleting chunk files: the file-metadata cache '{}' could not be "
            "purged of the {} chunks to delete. Nothing was deleted from the chunk store; run "
            "'kovra gc' again once the cache database is writable.",
            KovraPaths::GetFileMetaDbPath(options.WorkspaceRoot), report.CasGarbageObjects));
      }
      ThrowIfCancellationRequested(stop);
      setPhase(4);
      set(GcProgressHub::DeletedObjects, 0);
      set(GcProgressHub::DeletedBytes, 0);
      const auto deleted = GcGarbageDeletion::Delete(options.WorkspaceRoot, run, *casStore_,
                                                     options.MaxDegreeOfParallelism, h, stop);
      report.CasDeletedObjects = deleted.Objects;
      report.CasDeletedBytes = deleted.Bytes;
      set(GcProgressHub::DeletedObjects, deleted.Objects);
      set(GcProgressHub::DeletedBytes, deleted.Bytes);
      if (h != nullptr) h->Signal();
    }

    const auto treeFiles =
        GcTreeSweeps::SweepTreeStoreGarbage(options.WorkspaceRoot, run, remove, stop);
    report.TreeStoreGarbageFiles = treeFiles.GarbageFiles;
    report.TreeStoreDeletedFiles = treeFiles.DeletedFiles;

    const auto bad = GcFileCleanup::ScanAndPurgeBadCasFiles(options.WorkspaceRoot, remove, stop);
    report.CasBadFilesFound = bad.Found;
    report.CasBadBytesFound = bad.FoundBytes;
    report.CasBadFilesDeleted = bad.Deleted;
    report.CasBadBytesDeleted = bad.DeletedBytes;
    ThrowIfCancellationRequested(stop);
  }

  if (options.CleanCacheDb) {
    setPhase(5);
    const auto [optimized, vacuumed] =
        cacheDb_->Maintain(options.WorkspaceRoot, options.VacuumCacheDb, stop);
    // The maintenance swallows its own failures, an interrupted statement among them.
    ThrowIfCancellationRequested(stop);
    report.CacheDbOptimized = optimized;
    report.CacheDbVacuumed = vacuumed;
  }

  set(GcProgressHub::ManifestsScanned, manifests);
  set(GcProgressHub::CasObjectsScanned, report.CasTotalObjects);
  set(GcProgressHub::CasBytesScanned, report.CasTotalBytes);
  set(GcProgressHub::GarbageObjects, report.CasGarbageObjects);
  set(GcProgressHub::GarbageBytes, report.CasGarbageBytes);
  set(GcProgressHub::DeletedObjects, report.CasDeletedObjects);
  set(GcProgressHub::DeletedBytes, report.CasDeletedBytes);
  setPhase(6);
}

}  // namespace kovra

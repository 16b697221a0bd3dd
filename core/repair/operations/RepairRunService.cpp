#include "core/repair/operations/RepairRunService.h"

#include <fmt/format.h>

#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraUuid.h"
#include "core/common/UtcTicks.h"
#include "core/common/fs/ConfinedDirectory.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/FileReadStream.h"
#include "core/common/fs/SafeFs.h"
#include "core/repair/database/RepairDb.h"
#include "core/repair/database/RepairMutationRollbackScope.h"
#include "core/repair/operations/RepairChunkIdSet.h"
#include "core/repair/operations/RepairEstimateService.h"
#include "core/repair/operations/RepairNormalCasInspector.h"
#include "core/repair/operations/RepairProgressReport.h"
#include "core/repair/operations/RepairReconstructionService.h"
#include "core/repair/operations/RepairSnapshotResolver.h"
#include "core/repair/operations/RepairSourceChunkEnumerator.h"
#include "core/repair/stores/CompressedCasObjectStore.h"
#include "core/repair/stores/RepairPathGuard.h"

namespace kovra {
namespace {

constexpr std::int64_t kChunkStep = 16;
constexpr std::string_view kAlgorithmId = "snapshot_local_rdp_repair_v1";
constexpr std::string_view kReconstructedFolder = "reconstructed-compressed";
constexpr std::string_view kQuarantineFolder = "quarantine";

using PendingRepairChunk = RepairRunService::PendingRepairChunk;

std::vector<std::uint8_t> ReadWhole(const std::string& path) {
  FileReadStream file(path);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.Size()));
  bytes.resize(file.ReadFully(bytes));
  return bytes;
}

void WriteNew(const std::string& path, std::span<const std::uint8_t> bytes) {
  UniqueFd fd = DurableFiles::CreateNew(path);
  DurableFiles::WriteAll(fd.Get(), bytes, path);
  DurableFiles::Close(fd, path);
}

class RunFlow {
 public:
  RunFlow(const RepairRunRequest& request, IProgressSink<RepairProgress>* sink,
          std::stop_token stop)
      : request_(request), sink_(sink), stop_(std::move(stop)) {}

  RepairRunResult Run() {
    Report(RepairProgressStage::Starting,
           request_.DryRun ? "starting repair dry-run" : "starting repair run");
    const std::string manifestPath = KovraPaths::GetManifestDbPath(request_.WorkspaceRoot);
    if (!DurableFiles::Exists(manifestPath)) {
      throw FileNotFoundError(
          fmt::format("ManifestDB not found. Missing file: '{}'.", manifestPath));
    }
    ManifestDbReader reader(manifestPath);
    Report(RepairProgressStage::ResolvingSnapshot, "resolving snapshot");
    snapshot_ = RepairSnapshotResolver::Resolve(reader, request_.WorkspaceRoot, request_.Space,
                                                request_.Selector, stop_);
    Report(RepairProgressStage::CheckingRepairMetadata, "selecting RepairSet");
    if (!RepairDb::Exists(request_.WorkspaceRoot)) return NotFound();
    RepairDb db(request_.WorkspaceRoot, request_.DryRun ? RepairDbOpenMode::ExistingReadOnly
                                                        : RepairDbOpenMode::ExistingReadWrite);
    const auto set = db.FindLatestCompleteRepairSet(snapshot_.Space, snapshot_.SnapshotId, stop_);
    if (!set) return NotFound();
    if (set->AlgorithmId != kAlgorithmId || set->AlgorithmVersion != 1) {
      throw InvalidDataError(fmt::format(
          "RepairSet {} algorithm is not supported by this repair run implementation.", set->Id));
    }

    Report(RepairProgressStage::EnumeratingSourceChunks, "enumerating source chunks");
    const RepairSourceChunkSet source =
        RepairSourceChunkEnumerator::Enumerate(reader, snapshot_, sink_, stop_);
    const auto chunkCount = static_cast<std::int64_t>(source.Chunks.size());
    Report(RepairProgressStage::EnumeratingSourceChunks, "source chunks enumerated", chunkCount,
           chunkCount, source.SourceTotalBytes, source.SourceTotalBytes);
    std::vector<RepairNormalCasChunkCheck> damaged;
    for (auto& check : RepairNormalCasInspector(KovraPaths::GetCasStoreRoot(request_.WorkspaceRoot))
                           .Inspect(source.Chunks, sink_, stop_)) {
      if (check.IsDamaged()) damaged.push_back(std::move(check));
    }
    RepairChunkIdSet damagedIds;
    for (const auto& check : damaged) damagedIds.Insert(check.SourceChunk.SourceChunkHash);
    const auto damagedCount = static_cast<std::int64_t>(damaged.size());
    Report(RepairProgressStage::ReconstructingDamagedChunks,
           fmt::format("damaged chunks found: {}", damagedCount), 0, damagedCount);

    const RepairReconstructionService reconstruction(request_.WorkspaceRoot, db);
    try {
      if (!request_.DryRun && damagedCount > 0) CreateRunFolder();
      for (const auto& check : damaged) Rebuild(db, *set, reconstruction, check, damagedIds);
      if (!request_.DryRun && !pending_.empty() && !AnyUnrecoverable()) {
        Replace(db, *set);
        Report(RepairProgressStage::Completed, "repair run complete",
               static_cast<std::int64_t>(pending_.size()), damagedCount, 0, 0, true);
        return Result(*set, damagedCount);
      }
    } catch (...) {
      if (!replacing_ && !runRoot_.empty()) RepairRunService::TryDeleteDirectory(runRoot_);
      throw;
    }
    for (const auto& chunk : pending_) {
      results_.push_back({chunk.SourceChunk.SourceChunkHash, chunk.SourceChunk.SourceChunkLength,
                          chunk.OldState, true, false, std::nullopt});
    }
    if (AnyUnrecoverable() && !runRoot_.empty()) {
      RepairRunService::TryDeleteDirectory(runRoot_);
      runRoot_.clear();
      runId_.clear();
    }
    Report(RepairProgressStage::Completed,
           request_.DryRun ? "repair dry-run complete" : "repair run complete", processed_,
           damagedCount, 0, 0, true);
    return Result(*set, damagedCount);
  }

 private:
  RepairRunResult NotFound() {
    Report(RepairProgressStage::Completed, "RepairSet not found", 0, 0, 0, 0, true);
    return RepairRunService::CreateResult(std::nullopt, snapshot_, request_.DryRun, 0, {}, {}, {});
  }

  RepairRunResult Result(const RepairSetRow& set, std::int64_t damagedCount) {
    return RepairRunService::CreateResult(set, snapshot_, request_.DryRun, damagedCount,
                                          std::move(results_), runId_, runRoot_);
  }

  // R/tmp/repair-run/<run id> with its two subfolders, never reached through a link.
  void CreateRunFolder() {
    runId_ = RepairRunService::NewRunId(UtcTicks::Now());
    const std::string kovraRoot = KovraPaths::GetKovraRoot(request_.WorkspaceRoot);
    const std::string runRoot =
        KovraPaths::Combine(KovraPaths::GetRepairRunTempRoot(request_.WorkspaceRoot), runId_);
    const ConfinedDirectory repository(kovraRoot, ConfinedDirectory::LinkMeaning::Damage);
    const std::string relative = runRoot.substr(kovraRoot.size() + 1);
    repository.OpenDirectory(relative, true);
    runRoot_ = runRoot;
    repository.OpenDirectory(relative + "/" + std::string(kReconstructedFolder), true);
    repository.OpenDirectory(relative + "/" + std::string(kQuarantineFolder), true);
    reconstructedRoot_ = KovraPaths::Combine(runRoot_, kReconstructedFolder);
    quarantineRoot_ = KovraPaths::Combine(runRoot_, kQuarantineFolder);
  }

  void Rebuild(const RepairDb& db, const RepairSetRow& set,
               const RepairReconstructionService& reconstruction,
               const RepairNormalCasChunkCheck& check, const RepairChunkIdSet& damagedIds) {
    ThrowIfCancellationRequested(stop_);
    const RepairSourceChunk& chunk = check.SourceChunk;
    const auto total = static_cast<std::int64_t>(damagedIds.Size());
    Report(RepairProgressStage::ReconstructingDamagedChunks, "looking up repair coverage",
           processed_, total);
    const auto target = db.FindRdpSetChunk(set.Id, chunk.SourceChunkHash, stop_);
    if (!target) {
      Unrecoverable(check, "source chunk is not covered by selected RepairSet");
      return;
    }
    Report(RepairProgressStage::ReconstructingDamagedChunks, "reconstructing damaged chunks",
           processed_, total);
    std::vector<std::uint8_t> bytes;
    try {
      bytes = reconstruction.ReconstructCompressedObject(set, *target, damagedIds, stop_);
      objects_.ValidateCompressedObject(chunk.SourceChunkHash, bytes, chunk.SourceChunkLength);
    } catch (const std::exception& e) {
      if (stop_.stop_requested() && dynamic_cast<const OperationCanceledError*>(&e)) throw;
      Unrecoverable(check, e.what());
      return;
    }
    if (request_.DryRun) {
      results_.push_back(
          {chunk.SourceChunkHash, chunk.SourceChunkLength, check.State, true, false, std::nullopt});
    } else {
      if (reconstructedRoot_.empty()) {
        throw InvalidOperationError("Repair run temp directory was not initialized.");
      }
      const std::string path =
          objects_.Layout().FlatPathIn(reconstructedRoot_, chunk.SourceChunkHash);
      RepairPathGuard::EnsureInsideDirectory(
          path, reconstructedRoot_,
          "reconstructed compressed chunk path is outside repair-run temp directory");
      ThrowIfCancellationRequested(stop_);
      WriteNew(path, bytes);
      pending_.push_back({chunk, check.State, path});
    }
    ++processed_;
    if (processed_ % kChunkStep == 0 || processed_ == total) {
      Report(RepairProgressStage::ReconstructingDamagedChunks, "reconstructing damaged chunks",
             processed_, total);
    }
  }

  void Unrecoverable(const RepairNormalCasChunkCheck& check, std::string reason) {
    results_.push_back({check.SourceChunk.SourceChunkHash, check.SourceChunk.SourceChunkLength,
                        check.State, false, false, std::move(reason)});
    ++processed_;
  }

  bool AnyUnrecoverable() const {
    for (const auto& result : results_) {
      if (!result.Recoverable) return true;
    }
    return false;
  }

  // All or nothing: every rebuilt file replaces its chunk file, then the log is written; a
  // failure puts every replaced file back. Cancellation is no longer observed once it started.
  void Replace(RepairDb& db, const RepairSetRow& set) {
    ThrowIfCancellationRequested(stop_);
    if (quarantineRoot_.empty()) {
      throw InvalidOperationError("Repair run quarantine directory was not initialized.");
    }
    replacing_ = true;
    const auto total = static_cast<std::int64_t>(pending_.size());
    std::int64_t applied = 0;
    std::vector<RepairRunLogEntry> log;
    RepairMutationRollbackScope scope;
    try {
      for (const PendingRepairChunk& chunk : pending_) {
        Report(RepairProgressStage::WritingRepairedChunks, "writing repaired chunks", applied,
               total);
        const auto bytes = ReadWhole(chunk.ReconstructedPath);
        const auto backup = objects_.RepairCompressedObjectWithBackup(
            chunk.SourceChunk.SourceChunkHash, bytes, chunk.SourceChunk.SourceChunkLength,
            quarantineRoot_);
        scope.RegisterRollback([this, backup] { objects_.RestoreCompressedObjectBackup(backup); });
        results_.push_back({chunk.SourceChunk.SourceChunkHash, chunk.SourceChunk.SourceChunkLength,
                            chunk.OldState, true, true, std::nullopt});
        log.push_back({set.Id, snapshot_.SnapshotId, chunk.SourceChunk.SourceChunkHash,
                       chunk.SourceChunk.SourceChunkLength, chunk.OldState, "repaired",
                       std::nullopt, UtcTicks::Now()});
        ++applied;
        if (applied % kChunkStep == 0 || applied == total) {
          Report(RepairProgressStage::WritingRepairedChunks, "writing repaired chunks", applied,
                 total);
        }
      }
      db.InsertRunLogsAtomic(log);
      scope.Commit();
    } catch (...) {
      const std::exception_ptr failure = std::current_exception();
      RepairRunService::AbortOrThrowCombined(scope, failure);
      try {
        throw;
      } catch (const IoError& e) {
        std::throw_with_nested(InvalidOperationError(std::string("SafetyBlocked: ") + e.what()));
      } catch (const AccessDeniedError& e) {
        std::throw_with_nested(InvalidOperationError(std::string("SafetyBlocked: ") + e.what()));
      }
    }
  }

  void Report(RepairProgressStage stage, std::string_view message, std::int64_t current = 0,
              std::int64_t total = 0, std::int64_t currentBytes = 0, std::int64_t totalBytes = 0,
              bool isFinal = false) {
    RepairProgressReport::Send(sink_, stage, message, current, total, currentBytes, totalBytes,
                               isFinal);
  }

  const RepairRunRequest& request_;
  IProgressSink<RepairProgress>* sink_;
  std::stop_token stop_;
  CompressedCasObjectStore objects_{request_.WorkspaceRoot};
  RepairSnapshotRef snapshot_;
  std::vector<RepairRunChunkResult> results_;
  std::vector<PendingRepairChunk> pending_;
  std::int64_t processed_ = 0;
  bool replacing_ = false;
  std::string runId_;
  std::string runRoot_;
  std::string reconstructedRoot_;
  std::string quarantineRoot_;
};

}  // namespace

RepairRunResult RepairRunService::Run(const RepairRunRequest& request,
                                      IProgressSink<RepairProgress>* progress,
                                      std::stop_token stop) {
  RepairEstimateService::ValidateRequest(request.WorkspaceRoot, request.Space, request.Selector);
  ThrowIfCancellationRequested(stop);
  return RunFlow(request, progress, std::move(stop)).Run();
}

std::string RepairRunService::NewRunId(std::int64_t utcTicks) {
  const UtcDateTime time = UtcTicks::ToDateTime(utcTicks);
  return fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}{:07}-{}", time.year, time.month, time.day,
                     time.hour, time.minute, time.second, time.fractionTicks,
                     KovraUuid::NewGuidHex().substr(0, 8));
}

RepairRunResult RepairRunService::CreateResult(std::optional<RepairSetRow> repairSet,
                                               RepairSnapshotRef snapshot, bool dryRun,
                                               std::int64_t damagedCount,
                                               std::vector<RepairRunChunkResult> results,
                                               std::string runId, std::string runTempRoot) {
  RepairRunResult result;
  result.RepairSet = std::move(repairSet);
  result.Snapshot = std::move(snapshot);
  result.DryRun = dryRun;
  result.DamagedNormalChunks = damagedCount;
  for (const RepairRunChunkResult& chunk : results) {
    if (chunk.Recoverable) {
      ++result.RecoverableChunks;
    } else {
      ++result.UnrecoverableChunks;
    }
    if (chunk.Repaired) ++result.RepairedChunks;
  }
  result.Results = std::move(results);
  result.RunId = std::move(runId);
  result.RunTempRoot = std::move(runTempRoot);
  return result;
}

void RepairRunService::TryDeleteDirectory(std::string_view path) noexcept {
  try {
    SafeFs::DeleteTreeNoFollowSymlink(path);
  } catch (...) {
    // Clean-up of a temporary folder never hides the run's outcome.
  }
}

void RepairRunService::AbortOrThrowCombined(RepairMutationRollbackScope& scope,
                                            std::exception_ptr failure) {
  try {
    scope.Abort();
  } catch (...) {
    throw AggregateError("Repair mutation failed and rollback also failed.",
                         {failure, std::current_exception()});
  }
}

}  // namespace kovra

#include "core/repair/operations/RepairPruneService.h"

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/fs/DurableFiles.h"
#include "core/repair/database/RepairDb.h"
#include "core/repair/operations/RepairClearService.h"
#include "core/repair/operations/RepairProgressReport.h"
#include "core/repair/stores/RawRepairShardStore.h"

namespace kovra {
namespace {

constexpr std::int64_t kRowStep = 128;
constexpr std::int64_t kPruneFileStep = 256;
constexpr std::string_view kPruneComplete = "complete";

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return AsciiText::ToUpper(a) < AsciiText::ToUpper(b);
}

class PruneRun {
 public:
  PruneRun(const RepairPruneRequest& request, IProgressSink<RepairProgress>* sink,
           std::stop_token stop)
      : request_(request),
        sink_(sink),
        stop_(std::move(stop)),
        hasSpace_(!AsciiText::IsBlank(request.Space)),
        store_(request.WorkspaceRoot) {
    result_.DryRun = request.DryRun;
  }

  RepairPruneResult Run() {
    Report(request_.DryRun ? "starting repair prune dry-run" : "starting repair prune");
    if (RepairDb::Exists(request_.WorkspaceRoot)) {
      RunWithDb();
    } else {
      RunWithoutDb();
    }
    const auto orphans = result_.OrphanRepairChunkCount();
    RepairProgressReport::Send(
        sink_, RepairProgressStage::Completed,
        request_.DryRun ? "repair prune dry-run complete" : "repair prune complete", orphans,
        orphans, 0, 0, true);
    return result_;
  }

 private:
  void RunWithDb() {
    RepairDb db(request_.WorkspaceRoot, request_.DryRun ? RepairDbOpenMode::ExistingReadOnly
                                                        : RepairDbOpenMode::ExistingReadWrite);
    Report("loading RepairSets");
    const auto summaries = db.ListRepairSetSummaries(std::nullopt, stop_);
    const auto inScope = [&](const RepairSetSummary& summary) {
      return !hasSpace_ || summary.Space == request_.Space;
    };
    for (const auto& summary : summaries) {
      if (inScope(summary) && summary.Status != kPruneComplete) {
        result_.IncompleteSets.push_back(summary);
      }
    }

    Report("checking snapshot existence");
    bool manifestExists = false;
    const auto existing = RepairPruneService::LoadExistingSnapshotKeys(
        request_.WorkspaceRoot, sink_, manifestExists, stop_);
    const auto snapshotExists = [&](const RepairSetSummary& summary) {
      return !manifestExists || existing.contains(RepairPruneService::SnapshotKey(
                                    summary.Space, summary.SourceSnapshotId));
    };
    for (const auto& summary : summaries) {
      if (inScope(summary) && !snapshotExists(summary)) {
        result_.DeletedSnapshotSets.push_back(summary);
      }
    }
    std::set<std::int64_t> doomedSets;
    for (const auto& summary : result_.IncompleteSets) doomedSets.insert(summary.Id);
    for (const auto& summary : result_.DeletedSnapshotSets) doomedSets.insert(summary.Id);

    std::vector<std::int64_t> liveSets;
    for (const auto& summary : summaries) {
      if (summary.Status == kPruneComplete && snapshotExists(summary) &&
          !doomedSets.contains(summary.Id)) {
        liveSets.push_back(summary.Id);
      }
    }
    Report("building live repair reference graph");
    std::set<std::int64_t> liveGroups;
    std::int64_t done = 0;
    for (const std::int64_t setId : liveSets) {
      ThrowIfCancellationRequested(stop_);
      for (const auto& link : db.ListRepairSetGroups(setId, stop_)) liveGroups.insert(link.GroupId);
      Step("loading live RepairSet groups", ++done, static_cast<std::int64_t>(liveSets.size()));
    }
    std::set<std::string> liveShards;  // upper case
    done = 0;
    for (const std::int64_t groupId : liveGroups) {
      ThrowIfCancellationRequested(stop_);
      for (const auto& shard : db.ListRepairShardsByGroup(groupId, stop_)) {
        if (!AsciiText::IsBlank(shard.ShardHash)) {
          liveShards.insert(AsciiText::ToUpper(shard.ShardHash));
        }
      }
      Step("loading live repair shard references", ++done,
           static_cast<std::int64_t>(liveGroups.size()));
    }

    std::set<std::int64_t> candidates;
    if (hasSpace_) {
      done = 0;
      for (const std::int64_t setId : doomedSets) {
        ThrowIfCancellationRequested(stop_);
        for (const auto& link : db.ListRepairSetGroups(setId, stop_)) {
          candidates.insert(link.GroupId);
        }
        Step("loading candidate RepairGroups", ++done,
             static_cast<std::int64_t>(doomedSets.size()));
      }
    } else {
      const auto all = db.ListAllRdpGroupIds(stop_);
      candidates.insert(all.begin(), all.end());
    }
    for (const std::int64_t groupId : candidates) {
      if (!liveGroups.contains(groupId)) result_.OrphanRepairGroupIds.push_back(groupId);
    }

    Report("scanning repair shard files");
    std::set<std::string> listed;  // upper case
    const auto addOrphan = [&](const std::string& hash) {
      if (liveShards.contains(AsciiText::ToUpper(hash)) ||
          !listed.insert(AsciiText::ToUpper(hash)).second) {
        return;
      }
      result_.OrphanRepairChunks.push_back(hash);
      result_.OrphanRepairBytes += LengthOrZero(hash);
    };
    if (hasSpace_) {
      done = 0;
      const auto total = result_.OrphanRepairGroupCount();
      for (const std::int64_t groupId : result_.OrphanRepairGroupIds) {
        ThrowIfCancellationRequested(stop_);
        for (const auto& shard : db.ListRepairShardsByGroup(groupId, stop_)) {
          if (!AsciiText::IsBlank(shard.ShardHash)) addOrphan(shard.ShardHash);
        }
        RepairClearService::ReportProgress(sink_, RepairProgressStage::Pruning, ++done, total,
                                           result_.OrphanRepairBytes, 0,
                                           "loading orphan repair shards", kRowStep);
      }
    } else {
      const auto files = store_.ListShardHashes();
      const auto total = static_cast<std::int64_t>(files.size());
      done = 0;
      for (const std::string& hash : files) {
        ThrowIfCancellationRequested(stop_);
        addOrphan(hash);
        if (++done % kPruneFileStep == 0 || done == total) {
          Report("scanning repair shard files", done, total);
        }
      }
    }
    std::stable_sort(result_.OrphanRepairChunks.begin(), result_.OrphanRepairChunks.end(),
                     LessIgnoringCase);
    if (request_.DryRun) return;

    const std::vector<std::int64_t> setIds(doomedSets.begin(), doomedSets.end());
    ThrowIfCancellationRequested(stop_);
    result_.DeletedRepairShardFiles = StageAndDelete("prune", [&] {
      Report("deleting repair metadata");
      const auto deleted =
          db.DeleteRepairSetsAndGroupsAtomic(setIds, result_.OrphanRepairGroupIds, true);
      result_.DeletedRepairSetRows = deleted.DeletedSets;
      result_.DeletedRepairGroupRows = deleted.DeletedGroups;
    });
  }

  void RunWithoutDb() {
    if (hasSpace_) return;
    result_.OrphanRepairChunks = store_.ListShardHashes();
    std::stable_sort(result_.OrphanRepairChunks.begin(), result_.OrphanRepairChunks.end(),
                     LessIgnoringCase);
    const auto total = result_.OrphanRepairChunkCount();
    std::int64_t done = 0;
    for (const std::string& hash : result_.OrphanRepairChunks) {
      result_.OrphanRepairBytes += LengthOrZero(hash);
      RepairClearService::ReportProgress(sink_, RepairProgressStage::Pruning, ++done, total,
                                         result_.OrphanRepairBytes, 0,
                                         "checking orphan repair shard files", kPruneFileStep);
    }
    if (request_.DryRun) return;
    ThrowIfCancellationRequested(stop_);
    result_.DeletedRepairShardFiles = StageAndDelete("prune-no-db", nullptr);
  }

  // A shard file that cannot be measured counts with no bytes.
  std::int64_t LengthOrZero(const std::string& hash) const {
    try {
      return store_.GetShardLength(hash);
    } catch (const std::exception&) {
      return 0;
    }
  }

  std::int64_t StageAndDelete(std::string_view op, const std::function<void()>& deleteMetadata) {
    return RepairClearService::StageAndDeleteShards(
        store_, request_.WorkspaceRoot, op, result_.OrphanRepairChunks, deleteMetadata, sink_,
        "staging orphan repair shards", stop_);
  }

  void Report(std::string_view message, std::int64_t current = 0, std::int64_t total = 0) {
    RepairProgressReport::Send(sink_, RepairProgressStage::Pruning, message, current, total);
  }

  void Step(std::string_view message, std::int64_t current, std::int64_t total) {
    RepairClearService::ReportProgress(sink_, RepairProgressStage::Pruning, current, total, 0, 0,
                                       message, kRowStep);
  }

  const RepairPruneRequest& request_;
  IProgressSink<RepairProgress>* sink_;
  std::stop_token stop_;
  bool hasSpace_;
  RawRepairShardStore store_;
  RepairPruneResult result_;
};

}  // namespace

RepairPruneResult RepairPruneService::Prune(const RepairPruneRequest& request,
                                            IProgressSink<RepairProgress>* progress,
                                            std::stop_token stop) {
  if (AsciiText::IsBlank(request.WorkspaceRoot)) {
    throw ArgumentError("Workspace root must not be null or empty.", "request");
  }
  ThrowIfCancellationRequested(stop);
  return PruneRun(request, progress, std::move(stop)).Run();
}

std::set<std::string> RepairPruneService::LoadExistingSnapshotKeys(
    std::string_view workspaceRoot, IProgressSink<RepairProgress>* progress, bool& manifestExists,
    std::stop_token stop) {
  std::set<std::string> keys;
  const std::string manifestPath = KovraPaths::GetManifestDbPath(workspaceRoot);
  manifestExists = DurableFiles::Exists(manifestPath);
  if (!manifestExists) return keys;
  ManifestDbReader reader(manifestPath);
  const auto snapshots = reader.ListSnapshotsLite(std::nullopt, false, std::nullopt, stop);
  const auto total = static_cast<std::int64_t>(snapshots.size());
  std::int64_t done = 0;
  for (const auto& snapshot : snapshots) {
    keys.insert(SnapshotKey(snapshot.Space, snapshot.SnapshotId));
    RepairClearService::ReportProgress(progress, RepairProgressStage::Pruning, ++done, total, 0, 0,
                                       "loading existing snapshots", kRowStep);
  }
  return keys;
}

std::string RepairPruneService::SnapshotKey(std::string_view space, std::string_view snapshotId) {
  std::string key(space);
  key += '\x1f';
  key += snapshotId;
  return key;
}

}  // namespace kovra
